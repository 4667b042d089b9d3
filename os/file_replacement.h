// A file's new content, written beside it and put in its place whole once
// complete: no reader ever finds half of it under the file's name, and a
// file already there stays as it was until then. A new content that is not
// put in place is removed.
#pragma once

#include "os/file_io.h"

#include <string>
#include <string_view>

class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the new content's file beside `target`: its name and ".new".
    bool Begin(std::u16string_view target);
    // That file, open for writing at any offset; kNoFile before Begin.
    FileId file() const { return file_; }
    // Closes it and renames it over the target.
    bool Commit();

  private:
    std::u16string target_;
    std::u16string temp_;
    FileId file_ = kNoFile;
};
