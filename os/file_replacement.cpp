// Writing beside a file and renaming over it, over the file operations.
#include "os/file_replacement.h"

FileReplacement::~FileReplacement() {
    if (file_ != kNoFile) {
        CloseFileId(file_); // closed first, so it can be removed on every system
        RemoveFileAt(temp_);
    }
}

bool FileReplacement::Begin(std::u16string_view target) {
    target_ = target;
    temp_ = target_ + u".new";
    file_ = CreateWriteShared(temp_);
    return file_ != kNoFile;
}

bool FileReplacement::Commit() {
    if (file_ == kNoFile) {
        return false;
    }
    CloseFileId(file_);
    file_ = kNoFile;
    if (!RenameOver(temp_, target_)) {
        RemoveFileAt(temp_);
        return false;
    }
    return true;
}
