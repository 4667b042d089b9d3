// QuorvelReport.exe: the batch report and the floor board as a Windows
// console program.
#include "os/win32_text.h"
#include "report/report.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace {

std::atomic<bool> g_stop{false};

// Ctrl+C, Ctrl+Break and closing the console stop a running board between
// two pages.
BOOL WINAPI RequestStop(DWORD) {
    g_stop = true;
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // The CSV's bytes as they are: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    std::ios::sync_with_stdio(false); // buffered: one write per block, not per row
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(FromWide(argv[i], std::wcslen(argv[i])));
    }
    SetConsoleCtrlHandler(RequestStop, TRUE);
    return RunReport(args, std::cout, std::cerr, [] { return g_stop.load(); });
}
