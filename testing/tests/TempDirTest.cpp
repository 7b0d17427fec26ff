/*
 * Checks that a TempDir makes a new, empty folder and deletes it with its contents on destruction,
 * by copying the path out of an inner scope and looking for it once that scope has ended.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/files/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, EachFolderIsFreshAndGoesWithEverythingInIt) {
  std::string kept;
  {
    testsupport::TempDir dir("tempdirtest");
    // Both live at once under one name, so a path built from the name alone would collide.
    testsupport::TempDir other("tempdirtest");
    EXPECT_NE(dir.path(), other.path());
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(fs::path(dir.path()).filename().string().rfind("tempdirtest-", 0), 0u);
    EXPECT_EQ(dir.file("a.txt"), dir.path() + "/a.txt");
    fs::create_directories(dir.file("nested/deeper"));
    // The temporary stream closes at the end of its statement, so the file is written and closed
    // before the folder goes.
    std::ofstream(dir.file("nested/deeper/b.bin"), std::ios::binary) << "bytes";
    std::ofstream(dir.file("a.txt")) << "text";
    kept = dir.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

// A name with a quote would break a shell command; the folder is removed without one.
TEST(TempDirTest, NamesAShellWouldReadAreRemovedToo) {
  std::string kept;
  {
    testsupport::TempDir dir("tempdirtest");
    std::ofstream(dir.file("it's; rm -rf x")) << "text";
    kept = dir.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
