// Writes the verdict sounds and the icon into the folder given (resources/).
#include "tools/resource_art.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Truncates any existing file, then returns false if opening or writing left the stream failed, as
// happens when the folder does not exist.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources <resources folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The && chain stops at the first failed write, so later files are skipped and main returns 1,
    // while bad arguments return 2.
    const bool ok = WriteFile(folder + "/ok.wav", EncodeWave(MakeOkSamples())) &&
                    WriteFile(folder + "/error.wav", EncodeWave(MakeErrorSamples())) &&
                    WriteFile(folder + "/quorvel.ico", MakeIconFile());
    return ok ? 0 : 1;
}
