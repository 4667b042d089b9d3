#include "common/app_state.h"
#include "common/module_path.h"

#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildModuleFilePath, JoinsTheNameToTheExecutablesFolder) {
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"C:\\Tools\\Quorvel.exe", u"C:\\Tools\\log.txt"},
        {u"C:\\Quorvel.exe", u"C:\\log.txt"},
        {u"\\\\server\\share\\q\\Quorvel.exe", u"\\\\server\\share\\q\\log.txt"},
        {u"/opt/q/Quorvel", u"/opt/q/log.txt"},
    };
    for (const auto& [exe, expected] : rows) {
        ResetFakeWorld(exe);
        EXPECT_EQ(BuildModuleFilePath(u"log.txt"), std::u16string(expected));
    }
}

TEST(BuildModuleFilePath, DeepFoldersHaveNoLengthLimit) {
    std::u16string folder = u"C:";
    while (folder.size() < 1000) {
        folder += u"\\a rather long folder name";
    }
    ResetFakeWorld(folder + u"\\Quorvel.exe");
    EXPECT_EQ(BuildModuleFilePath(u"setting.ini"), folder + u"\\setting.ini");
}

TEST(BuildModuleFilePath, NoPathOrNoFolderGivesNone) {
    ResetFakeWorld(u"Quorvel.exe");
    EXPECT_FALSE(BuildModuleFilePath(u"log.txt"));
    g_fake.executablePath.reset();
    EXPECT_FALSE(BuildModuleFilePath(u"log.txt"));
}

} // namespace
