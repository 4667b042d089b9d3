// A scratch folder to write stations' logs into and run the report over.
#pragma once

#include "base/utf16.h"
#include "report/report.h"
#include "table/columns.h"
#include "table/csv.h"

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// The CSV's first bytes for a table.
inline std::string CsvHead(const TableShape& table) {
    return std::string(kCsvByteOrderMark) + CsvHeader(table);
}

struct ReportRun {
    int exitCode;
    std::string csv;
    std::string messages;
};

class ReportTest : public ScratchFolderTest {
  protected:
    // A log file of `lines`, in the file's order (a log's newest first,
    // waiting lines oldest first), each ended by a line feed.
    void WriteLog(const std::filesystem::path& path,
                  const std::vector<std::u16string>& lines) const {
        std::u16string text;
        for (const auto& line : lines) {
            text += line + u"\n";
        }
        std::filesystem::create_directories(path.parent_path());
        WriteFileBytes(path, Utf16LeBytes(text));
    }
    ReportRun Run(std::vector<std::u16string> args) const {
        std::ostringstream out, err;
        const int code = RunReport(args, out, err);
        return {code, out.str(), err.str()};
    }
    std::u16string Folder(const char* sub = "") const { return (folder_ / sub).u16string(); }
};
