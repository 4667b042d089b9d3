// quorvel-report: the batch report on a machine that collects the logs.
#include "common/utf16.h"
#include "report/report.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(Utf8ToUtf16(argv[i]));
    }
    std::ios::sync_with_stdio(false);
    return RunReport(args, std::cout, std::cerr);
}
