/*
 * Round-trips whole files through writeFile and readFile in a directory named after the process
 * id, then checks that failures are reported as false.
 */
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "wemble/FileUtil.h"

namespace wemble {
namespace {

TEST(FileUtilTest, WritesAndReadsWholeFiles) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("wemble-file-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "index.json").string();

  std::string data(100000, 'x');
  // The NUL at index 5 would cut the content short if either side treated it as a C string.
  data[5] = '\0';
  ASSERT_TRUE(writeFile(data, path.c_str()));
  ASSERT_TRUE(writeFile("short", path.c_str()));  // replaces, never appends
  std::string read = "stale";
  ASSERT_TRUE(readFile(path.c_str(), read));
  EXPECT_EQ(read, "short");
  ASSERT_TRUE(writeFile(data, path.c_str()));
  ASSERT_TRUE(readFile(path.c_str(), read));
  EXPECT_EQ(read, data);
  // A single directory entry shows that the writes left no temporary file beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_FALSE(readFile((dir / "missing").c_str(), read));
  // A failed read must empty the output, not leave the earlier content in it.
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(readFile(dir.c_str(), read));
  EXPECT_FALSE(writeFile("x", (dir / "no" / "such" / "dir").c_str()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace wemble
