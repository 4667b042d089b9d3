// The main window's title, which says so while lines of the log cannot be
// written at all and wait in memory (a full disk, a folder that refuses
// them): they are lost if the program is closed then.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `title` alone while nothing waits, else, for 3 lines:
// "Quorvel - log cannot be written: 3 lines waiting".
std::u16string TitleWithWaitingLines(std::u16string_view title, std::size_t waiting);
