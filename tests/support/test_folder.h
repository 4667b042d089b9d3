// A fresh folder that plays the executable's folder for one test: log and
// settings land in it, and it is removed afterwards.
#pragma once

#include "tests/support/fake_platform.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class ExeFolderTest : public ScratchFolderTest {
  protected:
    void SetUp() override;

    std::filesystem::path Beside(const char* name) const { return folder_ / name; }
    std::filesystem::path LogPath() const { return Beside("log.txt"); }
};
