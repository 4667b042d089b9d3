// The board page written to a file, for a browser that reloads it or a
// share that serves it: put in the file's place whole, so that no reader
// ever finds half a page.
#pragma once

#include "board/views/page.h"

#include <filesystem>

bool WritePage(const std::filesystem::path& file, const PageParts& page);
