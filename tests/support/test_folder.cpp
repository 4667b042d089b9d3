#include "tests/support/test_folder.h"

void ExeFolderTest::SetUp() {
    ScratchFolderTest::SetUp();
    ResetFakeWorld((folder_ / "Quorvel.exe").u16string());
}
