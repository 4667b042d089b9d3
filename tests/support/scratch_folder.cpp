#include "tests/support/scratch_folder.h"

#include <atomic>
#include <string>

namespace {
std::atomic<int> g_folderSerial{0};
}

void ScratchFolderTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("quorvel-") + info->test_suite_name() + "-" + info->name() +
                       "-" + std::to_string(g_folderSerial++);
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    folder_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

void ScratchFolderTest::TearDown() {
    // A test may have taken the write permission away.
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
}
