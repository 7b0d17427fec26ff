/*
 * Checks saved traces end to end: scopes run, save writes a file, and the cases read it back as
 * parsed JSON or raw text. Each body runs in a child process, normally ended by exitWithResult, so
 * merge numbers start at 0 and a changed clock, umask or stdout is gone with the case. A failed
 * ASSERT returns from the body's lambda before exitWithResult, and EXPECT_EXIT then fails in the
 * parent because the statement did not exit. The last case leaves through exit(0) instead, to run
 * static destructors.
 */
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "profiler/Clock.h"
#include "profiler/Profile.h"
#include "testing/files/TempDir.h"
#include "testing/recorders/LogRecorder.h"

namespace {

// The profiler's state is per process, so every case runs in a freshly started copy of this
// binary (death-test style "threadsafe" re-executes it) and passes when that copy exits with 0.
#define IN_FRESH_PROCESS(...)                     \
  GTEST_FLAG_SET(death_test_style, "threadsafe"); \
  EXPECT_EXIT(([&] {                              \
                __VA_ARGS__;                      \
                exitWithResult();                 \
              }()),                               \
              ::testing::ExitedWithCode(0), "")

// Ends the child: the failures it saw go to stderr, where the parent shows them.
[[noreturn]] void exitWithResult() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    // The parts can also hold recorded successes and skips, so only failures are printed.
    if (part.failed())
      fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.summary());
  }
  // _exit does not flush stdio, so whatever is still buffered has to go out here.
  fflush(stderr);
  // _exit also skips static destructors, so the exit code tells of the checks alone and not of the
  // profiler's teardown.
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// The time fakeClock returns, in seconds. It is a global because a plain function has no state of
// its own, and atomic so that a scope on another thread could read it too.
std::atomic<double> fakeSeconds{0};
double fakeClock() { return fakeSeconds.load(); }

class ScratchDir {
 public:
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Names come in readdir's order, which is unspecified: a comparison with more than one expected
  // name would have to sort them first.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.path().c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

 private:
  testsupport::TempDir dir_{"traceprofiler"};
};

// A file that cannot be opened gives an empty string rather than an error; parseTrace then reports
// it, as empty text is not a JSON array.
std::string readText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Uses EXPECT because ASSERT needs a function returning void. After a failure the caller may get a
// null value, whose size is 0.
Json::Value parseTrace(const std::string& path) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(readText(path));
  EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
  EXPECT_TRUE(root.isArray());
  return root;
}

Json::Value saveAndParse(const ScratchDir& dir, const std::string& name = "trace.json") {
  global_profiling_log.save(dir.file(name));
  return parseTrace(dir.file(name));
}

// join returns only after the thread's exit handlers have run, so the thread has already merged
// its log by then. Calls made one after another therefore get their merge numbers in call order.
void runScopeOnNewThread(const std::string& name) {
  std::thread([&] { Profile scope(name); }).join();
}

// Size 0 alone would also fit a null value; the isArray check in parseTrace is what proves that an
// array was written.
TEST(ProfileTest, NoScopesSaveAnEmptyArray) {
  IN_FRESH_PROCESS({
    ScratchDir dir;
    EXPECT_EQ(saveAndParse(dir).size(), 0u);
  });
}

// The fake clock is set before the scope starts, so both ends are exact: 0 s and 0.0025 s, hence
// ts 0 and dur 2500 microseconds. The text search stops at "2500." because the decimals after the
// point may carry rounding from the multiplication.
TEST(ProfileTest, CompleteEventMembersInOrderAndKinds) {
  IN_FRESH_PROCESS({
    traceprofiler::setClockForTesting(&fakeClock);
    fakeSeconds = 0.0;
    {
      Profile draw("draw");
      fakeSeconds = 0.0025;
    }
    ScratchDir dir;
    const Json::Value trace = saveAndParse(dir);
    ASSERT_EQ(trace.size(), 1u);
    const Json::Value& event = trace[0];
    EXPECT_EQ(event.getMemberNames(),
              (std::vector<std::string>{"cat", "dur", "name", "ph", "pid", "tid", "ts"}));
    EXPECT_EQ(event["name"].asString(), "draw");
    EXPECT_EQ(event["cat"].asString(), "");
    EXPECT_EQ(event["ph"].asString(), "X");
    EXPECT_NEAR(event["dur"].asDouble(), 2500.0, 1e-6);
    EXPECT_TRUE(event["dur"].isDouble());
    EXPECT_TRUE(event["pid"].isIntegral());
    EXPECT_EQ(event["pid"].asInt(), 0);
    EXPECT_EQ(event["tid"].asInt(), 0);
    const std::string text = readText(dir.file("trace.json"));
    // Member order is part of the format; jsoncpp sorts names, so look at the text.
    const size_t name = text.find("\"name\""), cat = text.find("\"cat\""), ph = text.find("\"ph\""),
                 ts = text.find("\"ts\""), dur = text.find("\"dur\""), pid = text.find("\"pid\""),
                 tid = text.find("\"tid\"");
    EXPECT_TRUE(name < cat && cat < ph && ph < ts && ts < dur && dur < pid && pid < tid) << text;
    EXPECT_NE(text.find("\"ts\": 0.0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"dur\": 2500."), std::string::npos) << text;
  });
}

// Joining each short thread before starting the next fixes the exit order, and with it the numbers
// 0 and 1. The third thread is kept alive across the save, so that the save and not the thread's
// exit merges its record.
TEST(ProfileTest, MergeNumbersFollowThreadExitOrder) {
  IN_FRESH_PROCESS({
    runScopeOnNewThread("first");
    runScopeOnNewThread("second");
    std::mutex mutex;
    std::condition_variable changed;
    bool timed = false, saved = false;
    std::thread running([&] {
      { Profile scope("third"); }
      // Its scope has ended, but the thread must not: if it exited before the save, its own merge
      // would come third and "third" would get number 2 instead of 4.
      std::unique_lock<std::mutex> lock(mutex);
      timed = true;
      changed.notify_all();
      // Waiting releases the mutex, which lets the main thread see `timed`; the predicate guards
      // against waking before `saved` is set.
      changed.wait(lock, [&] { return saved; });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return timed; });
    }
    ScratchDir dir;
    const Json::Value trace = saveAndParse(dir);
    {
      std::lock_guard<std::mutex> lock(mutex);
      saved = true;
      changed.notify_all();
    }
    running.join();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0]["name"].asString(), "first");
    EXPECT_EQ(trace[0]["tid"].asInt(), 0);
    EXPECT_EQ(trace[1]["name"].asString(), "second");
    EXPECT_EQ(trace[1]["tid"].asInt(), 1);
    EXPECT_EQ(trace[2]["name"].asString(), "third");
    // Save merges every log, the two emptied ones too (numbers 2 and 3), before the third's.
    EXPECT_EQ(trace[2]["tid"].asInt(), 4);
  });
}

// Merging moves records out of a thread's log but the merged list keeps them, so an unchanged
// second save must equal the first, numbers included. Counting the merges of emptied logs, "main"
// gets number 2 and "later" number 6; the check asks only for a larger one.
TEST(ProfileTest, SecondSaveRepeatsTheArrayThenAppends) {
  IN_FRESH_PROCESS({
    runScopeOnNewThread("a");
    { Profile scope("main"); }
    ScratchDir dir;
    const Json::Value first = saveAndParse(dir, "1.json");
    const Json::Value second = saveAndParse(dir, "2.json");
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 2u);
    { Profile scope("later"); }
    const Json::Value third = saveAndParse(dir, "3.json");
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third[0], first[0]);
    EXPECT_EQ(third[1], first[1]);
    EXPECT_EQ(third[2]["name"].asString(), "later");
    // Each save merges the main thread's log again: a new number for each merge.
    EXPECT_GT(third[2]["tid"].asInt(), first[1]["tid"].asInt());
  });
}

TEST(ProfileTest, NamesAreEscaped) {
  IN_FRESH_PROCESS({
    const std::string name = std::string("say \"hi\"\\\n\t\x01 end");
    { Profile scope(name); }
    ScratchDir dir;
    const Json::Value trace = saveAndParse(dir);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0]["name"].asString(), name);
    const std::string text = readText(dir.file("trace.json"));
    EXPECT_NE(text.find("say \\\"hi\\\"\\\\\\n\\t\\u0001 end"), std::string::npos) << text;
  });
}

// Saves race with six threads ending 2000 scopes each. The last save runs after all of them are
// joined and must hold 12000 records: fewer means a merge lost some, more means one was taken
// twice.
TEST(ProfileTest, SavesWhileThreadsEndScopesLoseNothing) {
  IN_FRESH_PROCESS({
    constexpr int kWorkers = 6;
    constexpr int kScopesPerWorker = 2000;
    ScratchDir dir;
    std::atomic<bool> done{false};
    std::thread saver([&] {
      while (!done) {
        global_profiling_log.save(dir.file("busy.json"));
        // The parsed value is dropped; the checks inside parseTrace are the point, since a file
        // seen half written would fail them.
        parseTrace(dir.file("busy.json"));
      }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([] {
        // The declaration is the whole loop body, so each pass constructs and destroys its own
        // scope and adds one record.
        for (int i = 0; i < kScopesPerWorker; ++i) Profile scope("work");
      });
    }
    for (std::thread& worker : workers) worker.join();
    done = true;
    saver.join();
    EXPECT_EQ(saveAndParse(dir).size(), static_cast<unsigned>(kWorkers * kScopesPerWorker));
  });
}

// Two failures at different stages, a missing directory and a target that cannot be replaced, come
// before a save that works. The directory listing must match exactly, so a leftover temporary file
// would fail it, and the last trace shows that neither failure used up the record.
TEST(ProfileTest, FailedSaveIsLoggedKeepsRecordsAndLeavesNoFile) {
  IN_FRESH_PROCESS({
    { Profile scope("kept"); }
    ScratchDir dir;
    testsupport::LogRecorder log;
    global_profiling_log.save(dir.file("missing/trace.json"));
    EXPECT_TRUE(log.contains("traceprofiler", "could not save the trace to"));

    // A directory in the way: the rename fails and the temporary file is removed.
    mkdir(dir.file("in-the-way").c_str(), 0755);
    global_profiling_log.save(dir.file("in-the-way"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in-the-way"});

    const Json::Value trace = saveAndParse(dir);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0]["name"].asString(), "kept");
  });
}

// With umask 022 an ordinary new file gets 0666 less 022, which is 0644; setting the mask here
// frees the result from the caller's. The mask 07777 strips the file type from st_mode. The link's
// target is relative to the link's own directory, and lstat looks at the link itself, to show that
// it was not replaced by a file.
TEST(ProfileTest, SavedTraceTakesAnOrdinaryModeAndFollowsLinks) {
  IN_FRESH_PROCESS({
    { Profile scope("moded"); }
    ScratchDir dir;
    umask(022);
    struct stat st;
    global_profiling_log.save(dir.file("new.json"));
    ASSERT_EQ(stat(dir.file("new.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A trace that exists keeps its mode, as a truncating open would leave it.
    chmod(dir.file("new.json").c_str(), 0640);
    global_profiling_log.save(dir.file("new.json"));
    ASSERT_EQ(stat(dir.file("new.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link, relative and dangling at first: the file appears where it points.
    mkdir(dir.file("traces").c_str(), 0755);
    ASSERT_EQ(symlink("traces/real.json", dir.file("link.json").c_str()), 0);
    global_profiling_log.save(dir.file("link.json"));
    ASSERT_EQ(lstat(dir.file("link.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const Json::Value trace = parseTrace(dir.file("traces/real.json"));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0]["name"].asString(), "moded");
  });
}

// What a rename would replace or split is written where it is: a FIFO reaches its reader,
// /dev/stdout its pipe, and every name of a hard-linked trace sees the new one.
TEST(ProfileTest, FifosPipesAndHardLinkedTracesAreWrittenInPlace) {
  // Both read loops end at end of file, which comes only once no write end is open. That is why
  // pipeFds[1] is closed right after dup2 and descriptor 1 is restored before the pipe is read;
  // otherwise the second loop would block forever. For the hard link, a count still at 2 and equal
  // text under both names show that the file was not swapped for a new one.
  IN_FRESH_PROCESS({
    { Profile scope("placed"); }
    ScratchDir dir;
    testsupport::LogRecorder log;
    const std::string fifo = dir.file("trace.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so the save's open for writing finds a reader; the trace fits
    // in the pipe.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    global_profiling_log.save(fifo);
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof(chunk))) > 0;) received.append(chunk, n);
    close(reader);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(received.find("\"placed\""), std::string::npos) << received;

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int savedStdout = dup(1);
    dup2(pipeFds[1], 1);
    close(pipeFds[1]);
    global_profiling_log.save("/dev/stdout");
    dup2(savedStdout, 1);
    close(savedStdout);
    std::string piped;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) piped.append(buffer, n);
    close(pipeFds[0]);
    EXPECT_NE(piped.find("\"placed\""), std::string::npos) << piped;

    const std::string first = dir.file("a.json"), second = dir.file("b.json");
    { std::ofstream(first) << "old"; }
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    global_profiling_log.save(first);
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(parseTrace(second).size(), 1u);
    EXPECT_EQ(readText(first), readText(second));
    EXPECT_FALSE(log.contains("traceprofiler", "could not save the trace to"));
  });
}

// The four threads never stop and are detached, so nothing joins them before teardown. The case
// passes if the process still exits with 0, without a crash or an abort.
TEST(ProfileTest, ExitWhileThreadsAreTimingIsClean) {
  IN_FRESH_PROCESS({
    for (int w = 0; w < 4; ++w) {
      std::thread([] {
        for (;;) Profile scope("forever");
      }).detach();
    }
    while (true) {
      // About a thousand yields give the threads a chance to get into their loops; it is a head
      // start, not a guarantee that each has timed a scope.
      std::this_thread::yield();
      static int spins = 0;
      if (++spins > 1000) break;
    }
    exit(0);  // static destruction runs while the threads keep ending scopes
  });
}

}  // namespace
