// A program of one library, linked whole with only what it declares it
// stands on: a call from it to a folder above fails to link. The station's
// platform operations come from the command-line tools' front end
// (tests/system/stress/platform_posix.cpp).
int main() {
    return 0;
}
