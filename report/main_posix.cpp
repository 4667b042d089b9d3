// quorvel-report: the batch report and the floor board on a machine that
// collects the logs.
#include "base/utf16.h"
#include "report/report.h"

#include <csignal>
#include <iostream>

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void RequestStop(int) {
    g_stop = 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(NativeNameToUtf16(argv[i])); // paths as their bytes, whatever they hold
    }
    // A running board finishes the page it is writing, then stops.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, RequestStop);
    }
    std::ios::sync_with_stdio(false);
    return RunReport(
        args, std::cout, std::cerr, [] { return g_stop != 0; }, "quorvel-report", true);
}
