// The report program's arguments: what they ask for, checked as a whole
// before anything is read, and the usage text that a bad one is answered
// with.
#pragma once

#include "board/board_loop.h"
#include "questions/report_query.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct Arguments {
    std::optional<std::filesystem::path> out;
    std::optional<std::filesystem::path> board;
    std::optional<ListenAddress> listen;
    std::optional<std::filesystem::path> webConfig;
    int every = 0;
    int idleMinutes = 0;
    ReportQuery query; // the report's period, totals and codes to find
    // The history store the questions are answered from, and the board keeps.
    std::optional<std::filesystem::path> history;
    std::vector<std::filesystem::path> paths;
};

// The usage, naming the program `program`.
std::string Usage(std::string_view program);
// What --help says beside the usage: each option, as the manual page has it.
std::string_view OptionsHelp();

// The arguments, or none after the message and the usage on `err` when
// they make no sense.
std::optional<Arguments> ParseArguments(const std::vector<std::u16string>& args,
                                        std::string_view program, std::ostream& err);
