// A fresh folder for one test, named after it and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

class ScratchFolderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path folder_;
};
