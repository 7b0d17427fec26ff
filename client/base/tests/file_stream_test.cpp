/*
 * Tests file streams and the path helpers around them against a real temporary directory. Streams
 * are opened, written at explicit offsets and closed, and the result is then read back through
 * independent means such as ifstream, pread or stat. Failures come from real conditions: a missing
 * directory, an existing name, a dangling link or a full device. The limit on open files is tested
 * in a child process, because it lowers a process-wide setting.
 */
#include "client/base/file_stream.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::ScopedLogCapture;

class FileStreamTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  // Reads through the standard library instead of FileStream, so an error in the class under test
  // cannot hide itself.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is in the file when
    // the helper returns.
    std::ofstream(path, std::ios::binary) << content;
  }
  static DataBufferList Chunks(std::initializer_list<std::string> pieces) {
    DataBufferList list;
    for (const std::string& piece : pieces) list.PushBack(DataBuffer(piece.data(), piece.size()));
    return list;
  }

  // Must stay above dir_, which is initialised from it; members are constructed in the order of
  // their declaration.
  brannic::testing::TempDir folder_;
  std::string dir_ = folder_.path();
};

TEST_F(FileStreamTest, WritesChunksInOrderAtAnOffsetAndKeepsTheList) {
  FileStream stream(Path("content"));
  ASSERT_EQ(stream.Open(FileStream::kReadWrite), SUCCESS);
  // The empty piece in the middle must neither end the write early nor shift what follows.
  DataBufferList list = Chunks({"abc", "", "defg"});
  ASSERT_EQ(stream.Write(list, 0), SUCCESS);
  EXPECT_EQ(list.TotalSize(), 7);
  // Offset 2 replaces "cd" in "abcdefg", giving "abXYefg". The empty list after it must leave the
  // file as it is.
  ASSERT_EQ(stream.Write(Chunks({"XY"}), 2), SUCCESS);
  ASSERT_EQ(stream.Write(DataBufferList(), 5), SUCCESS);
  EXPECT_EQ(stream.Close(), SUCCESS);
  EXPECT_EQ(stream.Close(), SUCCESS);  // a second close does nothing
  EXPECT_EQ(Read(Path("content")), "abXYefg");
}

TEST_F(FileStreamTest, WritesBeyondTwoGibibytes) {
  FileStream stream(Path("sparse"));
  ASSERT_EQ(stream.Open(FileStream::kReadWrite), SUCCESS);
  // 2147495993, just past the signed 32-bit range, so an offset cut to 32 bits would land
  // elsewhere. The skipped part is a hole, so the file needs little disk space on file systems
  // that support sparse files.
  const int64_t offset = (int64_t{1} << 31) + 12345;
  ASSERT_EQ(stream.Write(Chunks({"tail"}), offset), SUCCESS);
  ASSERT_EQ(stream.Close(), SUCCESS);
  FileInfo info;
  ASSERT_EQ(GetFileInfo(Path("sparse"), &info), SUCCESS);
  EXPECT_EQ(info.size, offset + 4);
  int fd = open(Path("sparse").c_str(), O_RDONLY);
  char tail[4];
  ASSERT_EQ(pread(fd, tail, 4, offset), 4);
  close(fd);
  EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST_F(FileStreamTest, OpenModesAndMissingFiles) {
  ScopedLogCapture capture;
  FileStream missing(Path("missing"));
  EXPECT_EQ(missing.Open(FileStream::kReadOnly), UNAVAILABLE_RESOURCE);
  EXPECT_FALSE(missing.is_open());
  EXPECT_TRUE(capture.sink().lines().empty());  // a missing file is not worth a log line

  WriteFile(Path("existing"), "keep me");
  FileStream exclusive(Path("existing"));
  // kReadWriteCreate insists on making the file itself: an existing one is refused and its content
  // kept.
  EXPECT_EQ(exclusive.Open(FileStream::kReadWriteCreate), FILE_EXISTS);
  EXPECT_EQ(Read(Path("existing")), "keep me");

  FileStream fresh(Path("fresh"));
  ASSERT_EQ(fresh.Open(FileStream::kReadWriteCreate), SUCCESS);
  ASSERT_EQ(fresh.Write(Chunks({"new"}), 0), SUCCESS);
  ASSERT_EQ(fresh.Close(), SUCCESS);
  EXPECT_EQ(Read(Path("fresh")), "new");
  struct stat status {};
  ASSERT_EQ(stat(Path("fresh").c_str(), &status), 0);
  // A new file is readable and writable by its owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  FileStream in_missing_dir(Path("no/such/dir"));
  EXPECT_EQ(in_missing_dir.Open(FileStream::kReadWrite), UNAVAILABLE_RESOURCE);
}

// Counts open descriptors by asking for the flags of each number, which fails for a number not in
// use. Numbers from 4096 up are not looked at, so the results are meant to be compared with a
// baseline.
int OpenDescriptorCount() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// Opening an open stream again neither leaks its descriptor nor keeps its place in the budget.
TEST_F(FileStreamTest, OpeningAnOpenStreamAgainClosesTheFirstDescriptor) {
  WriteFile(Path("reopened"), "first");
  const int baseline = OpenDescriptorCount();
  FileStream stream(Path("reopened"));
  ASSERT_EQ(stream.Open(FileStream::kReadOnly), SUCCESS);
  // A leak of one descriptor per reopen would show as 50 extra in the count below.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(stream.Open(FileStream::kReadWrite), SUCCESS);
  EXPECT_EQ(OpenDescriptorCount(), baseline + 1);
  ASSERT_EQ(stream.Write(Chunks({"again"}), 0), SUCCESS);  // the last open is the one in use
  ASSERT_EQ(stream.Close(), SUCCESS);
  EXPECT_EQ(OpenDescriptorCount(), baseline);
  EXPECT_EQ(Read(Path("reopened")), "again");

  // A reopen that fails leaves the stream closed, and counted as closed.
  ASSERT_EQ(stream.Open(FileStream::kReadWrite), SUCCESS);
  // The file exists, so this open is refused, but by then the descriptor from the open before it
  // has been closed.
  EXPECT_EQ(stream.Open(FileStream::kReadWriteCreate), FILE_EXISTS);
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(OpenDescriptorCount(), baseline);
}

TEST_F(FileStreamTest, ExclusiveCreationNeverOpensWhatSomeoneElseMade) {
  // A dangling link passes a check for existence, but an exclusive create refuses it.
  std::string target = Path("target");
  // The link is made while its target does not exist. An open that followed it would create the
  // target, which the access check below rules out.
  ASSERT_EQ(symlink(target.c_str(), Path("link").c_str()), 0);
  FileStream stream(Path("link"));
  EXPECT_EQ(stream.Open(FileStream::kReadWriteCreate), FILE_EXISTS);
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST_F(FileStreamTest, ConcurrentExclusiveCreationsHaveOneWinner) {
  // A race may not show in one attempt, so it is repeated with a new name each round.
  for (int round = 0; round < 20; ++round) {
    std::string path = Path("race" + std::to_string(round));
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        FileStream stream(path);
        // The winner's file stays in place when its stream goes away, so a thread that arrives
        // late is still refused.
        if (stream.Open(FileStream::kReadWriteCreate) == SUCCESS) ++winners;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(winners.load(), 1);
  }
}

TEST_F(FileStreamTest, FailuresMapToStatusesAndLogTwice) {
  ScopedLogCapture capture;
  // On Linux this device opens normally and fails writes with ENOSPC, which gives a full disk
  // without filling one.
  FileStream full("/dev/full");
  ASSERT_EQ(full.Open(FileStream::kReadWrite), SUCCESS);
  EXPECT_EQ(full.Write(Chunks({"x"}), 0), kNoSpaceLeft);
  EXPECT_TRUE(capture.sink().Contains("file_stream_posix:"));
  EXPECT_TRUE(capture.sink().Contains("Could not write 1 bytes to file /dev/full: " +
                                      ErrnoToString(ENOSPC)));
  // The same failure is logged a second time, with a status in place of the errno text; this
  // status has no name and prints as invalid.
  EXPECT_TRUE(
      capture.sink().Contains("Could not write 1 bytes to file /dev/full: <invalid Status>"));

  FileStream directory(dir_);
  EXPECT_EQ(directory.Open(FileStream::kReadWrite), kStreamIoError);  // EISDIR is generic
  EXPECT_TRUE(capture.sink().Contains("Could not open file " + dir_));

  FileStream closed(Path("never opened"));
  // With no open descriptor the write already fails at positioning, so the log speaks of seeking
  // and not of writing.
  EXPECT_EQ(closed.Write(Chunks({"x"}), 0), kStreamIoError);
  EXPECT_TRUE(capture.sink().Contains("Could not seek to offset 0 in file"));
}

TEST_F(FileStreamTest, FileSystemHelpers) {
  ASSERT_EQ(MakeDirectory(Path("sub")), SUCCESS);
  EXPECT_EQ(MakeDirectory(Path("sub")), FILE_EXISTS);
  FileInfo info;
  ASSERT_EQ(GetFileInfo(Path("sub"), &info), SUCCESS);
  EXPECT_EQ(info.path, Path("sub"));
  EXPECT_EQ(info.kind, FileInfo::kDirectory);
  EXPECT_EQ(info.size, 0);

  WriteFile(Path("file"), "12345");
  // Despite its name, the call succeeds on an existing file and does not truncate it: the size is
  // still 5.
  ASSERT_EQ(CreateEmptyFile(Path("file")), SUCCESS);  // keeps the content
  ASSERT_EQ(GetFileInfo(Path("file"), &info), SUCCESS);
  EXPECT_EQ(info.kind, FileInfo::kRegular);
  EXPECT_EQ(info.size, 5);
  // The time is in milliseconds but has whole-second precision. The lower bound on the next line
  // also catches a value left in seconds, which would be 1000 times too small.
  EXPECT_EQ(info.last_modification_msec % 1000, 0);
  EXPECT_GT(info.last_modification_msec, 1600000000000);

  ASSERT_EQ(RenameFile(Path("file"), Path("renamed")), SUCCESS);
  EXPECT_EQ(GetFileInfo(Path("file"), &info), UNAVAILABLE_RESOURCE);
  ASSERT_EQ(DeleteFile(Path("renamed")), SUCCESS);
  EXPECT_EQ(DeleteFile(Path("renamed")), UNAVAILABLE_RESOURCE);
  // A character device is neither a regular file nor a directory, so it falls into the remaining
  // kind.
  ASSERT_EQ(GetFileInfo("/dev/null", &info), SUCCESS);
  EXPECT_EQ(info.kind, FileInfo::kOther);

  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  // The separator is added without looking at the end of the first part, so a trailing slash is
  // doubled.
  EXPECT_EQ(JoinPath("a/", "b"), "a//b");
  FILE* file = OpenCFile(Path("c"), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(OpenCFile(Path("none/c"), "r"), nullptr);
}

TEST(ErrnoToStatusTest, MapsTheTable) {
  // Pairs of errno and the expected status number, written as plain integers so that a renumbered
  // status is noticed. EIO and EACCES share the value 3.
  const std::pair<int, int> cases[] = {{0, 1},          {EPERM, 26},    {ENOENT, 11}, {EEXIST, 15},
                                       {EINVAL, 14},    {EMFILE, 21},   {ENOSPC, 38}, {ENODATA, 27},
                                       {EOPNOTSUPP, 5}, {ECANCELED, 8}, {EIO, 3},     {EACCES, 3}};
  for (auto [error, status] : cases) EXPECT_EQ(ErrnoToStatus(error), status) << error;
  EXPECT_EQ(ErrnoToString(ENOENT), std::string(strerror(ENOENT)));
}

// Runs in a child process: the budget is computed once per process, from the limit in force.
int OpenUntilTheBudgetRefuses(const std::string& dir) {
  // Sets the soft and the hard limit to 64. Three quarters of that is 48, which leaves 16
  // descriptors for what the process has open besides these streams. Each failing step returns its
  // own code, so the child's exit code tells which one it was.
  rlimit limit{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
  // Owns the streams so that they stay open, and go on counting against the budget, until the
  // function returns.
  std::vector<std::unique_ptr<FileStream>> streams;
  for (int i = 0; i < 48; ++i) {
    streams.push_back(std::make_unique<FileStream>(JoinPath(dir, "f" + std::to_string(i))));
    if (streams.back()->Open(FileStream::kReadWrite) != SUCCESS) return 11;
  }
  FileStream one_more(JoinPath(dir, "extra"));
  if (one_more.Open(FileStream::kReadWrite) != TOO_MANY_OPEN_FILES) return 12;
  if (access(JoinPath(dir, "extra").c_str(), F_OK) == 0) return 13;  // refused before the kernel
  // Closing one stream gives its place back, so the open refused a moment ago now succeeds.
  if (streams.back()->Close() != SUCCESS) return 14;
  if (one_more.Open(FileStream::kReadWrite) != SUCCESS) return 15;
  return 0;
}

void RunBudgetChild(const std::string& dir) {
  int code = OpenUntilTheBudgetRefuses(dir);
  // The child leaves through _exit, past the fixture's destructor.
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  // An error in the cleanup is reported just when the test itself passed, so that it cannot mask
  // an earlier code.
  if (error && code == 0) code = 16;
  _exit(code);
}

TEST_F(FileStreamTest, OpenFileBudgetIsThreeQuartersOfTheSoftLimit) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // In the threadsafe style the child starts the test binary afresh and runs this test from its
  // beginning. It thus has its own temporary directory, and neither the lowered limit nor the
  // budget computed from it reaches the other tests.
  EXPECT_EXIT(RunBudgetChild(dir_), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brannic
