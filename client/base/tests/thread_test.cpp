/*
 * Exercises the task loop of Thread, together with CoalescingTask, BoundTaskRunner and the holder
 * that picks a runner for blocking IO. Work on real threads reports through a Journal or atomics,
 * and the test polls with WaitFor. Where due times matter a FakeClock replaces real time; moving
 * it does not wake the loop, so a test either posts an empty task afterwards or advances while a
 * task holds the loop. Holding is done with a mutex the test locks first and the task then tries
 * to take.
 */
#include "client/base/thread.h"

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/blocking_io.h"
#include "client/base/tests/test_support.h"
#include "client/base/trace.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"

namespace brannic {
namespace {

using testing::WaitFor;

constexpr char kLogPath[] = "client/base/tests/thread_test";

// Records what ran, in order, from any thread.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  // Returns a copy made under the lock, so the caller can compare it while the thread keeps
  // adding.
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Relies on the lock taken in entries(); locking here as well would take a non-recursive mutex
  // twice.
  size_t size() { return entries().size(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

Location Here() { return Location("ThreadTest", kLogPath, 1); }

// Reads the kernel's name for the calling thread, so it has to be called from inside a posted
// task. It depends on Linux's /proc, and gives an empty string if the file cannot be opened.
std::string OsThreadName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadTest, RunsOnANamedThreadAndKnowsItself) {
  Thread thread("AsyncLocalStore", nullptr);
  EXPECT_EQ(thread.name(), "AsyncLocalStore");
  // The test's own thread was not started by Thread, so it has no current one.
  EXPECT_EQ(Thread::Current(), nullptr);
  std::string name;
  Thread* current = nullptr;
  std::atomic<bool> done{false};
  thread.PostTask(Here(), [&] {
    name = OsThreadName();
    current = Thread::Current();
    // Must be the last step: the atomic store is what makes the plain writes to name and current
    // visible to the waiting test.
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  EXPECT_EQ(name, "AsyncLocalStore");
  EXPECT_EQ(current, &thread);
}

TEST(ThreadTest, LongNamesAreCutToTheSystemLimit) {
  // Linux keeps 15 characters of a thread name besides the terminating zero. This one has 21, and
  // its first 15 are exactly "AsyncLocalStore".
  Thread thread("AsyncLocalStore Query", nullptr);
  std::string name;
  std::atomic<bool> done{false};
  thread.PostTask(Here(), [&] {
    name = OsThreadName();
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  EXPECT_EQ(name, "AsyncLocalStore");
}

TEST(ThreadTest, ImmediateTasksRunInPostingOrderBeforeDelayedOnes) {
  testing::FakeClock clock;
  Journal journal;
  Thread thread("order", nullptr, &clock);
  std::mutex gate;
  gate.lock();
  // Hold the loop so that everything below is queued before it runs.
  thread.PostTask(Here(), [&] { std::lock_guard<std::mutex> wait(gate); });
  // Posted ahead of the immediate tasks, so running last can only come from its delay, not from
  // its place in the queue.
  thread.PostDelayedTask(1, Here(), [&] { journal.Add("delayed"); });
  thread.PostTask(Here(), [&] { journal.Add("first"); });
  thread.PostTask(Here(), [&] { journal.Add("second"); });
  gate.unlock();
  // The fake clock has not moved, so the delayed task is not due and the count rests at 2.
  ASSERT_TRUE(WaitFor([&] { return journal.size() == 2; }));
  clock.AdvanceMillis(1);
  thread.PostTask(Here(), [] {});  // wakes the loop to look at the clock again
  ASSERT_TRUE(WaitFor([&] { return journal.size() == 3; }));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first", "second", "delayed"}));
}

TEST(ThreadTest, DelayedTasksRunInDueOrder) {
  testing::FakeClock clock;
  Journal journal;
  Thread thread("due", nullptr, &clock);
  thread.PostDelayedTask(60, Here(), [&] { journal.Add("60"); });
  thread.PostDelayedTask(30, Here(), [&] { journal.Add("30"); });
  thread.PostDelayedTask(5, Here(), [&] { journal.Add("5"); });
  // Makes all three due in one step. They were posted as 60, 30, 5, so the loop has to order them
  // by due time.
  clock.AdvanceMillis(60);
  thread.PostTask(Here(), [] {});  // wakes the loop to look at the clock again
  ASSERT_TRUE(WaitFor([&] { return journal.size() == 3; }));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"5", "30", "60"}));
}

// A task posted while a due one runs, due before the others still waiting, runs before them;
// tasks due at the same moment run in the order they were posted.
TEST(ThreadTest, ATaskPostedWhileDueOnesRunTakesItsPlaceInDueOrder) {
  testing::FakeClock clock;
  Journal journal;
  Thread thread("due later", nullptr, &clock);
  std::mutex gate;
  gate.lock();
  thread.PostDelayedTask(10, Here(), [&] {
    // Recorded before blocking on the gate: once the journal has one entry, the test knows this
    // task is occupying the loop.
    journal.Add("10");
    std::lock_guard<std::mutex> wait(gate);
  });
  thread.PostDelayedTask(30, Here(), [&] { journal.Add("30"); });
  thread.PostDelayedTask(30, Here(), [&] { journal.Add("30 again"); });
  clock.AdvanceMillis(10);
  thread.PostTask(Here(), [] {});
  ASSERT_TRUE(WaitFor([&] { return journal.size() == 1; }));
  // The first task holds the loop; this one is due at +15, before the two at +30.
  thread.PostDelayedTask(5, Here(), [&] { journal.Add("15"); });
  // Moves the clock from 10 to 30 while the loop is held. On release the tasks due at 15 and 30
  // are all due together, and only their order is left to decide.
  clock.AdvanceMillis(20);
  gate.unlock();
  ASSERT_TRUE(WaitFor([&] { return journal.size() == 4; }));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"10", "15", "30", "30 again"}));
}

TEST(ThreadTest, ClosuresMayPostToTheirOwnRunner) {
  Journal journal;
  Thread thread("self post", nullptr);
  std::shared_ptr<TaskRunner> runner = thread.task_runner();
  runner->PostTask(Here(), [&] {
    journal.Add("outer");
    // Posts from the runner's own thread in the middle of a task; a queue lock held while tasks
    // run would deadlock here.
    runner->PostTask(Here(), [&] { journal.Add("inner"); });
  });
  ASSERT_TRUE(WaitFor([&] { return journal.size() == 2; }));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"outer", "inner"}));
}

TEST(ThreadTest, StopDrainsImmediateWorkThenRunsTheExitClosure) {
  Journal journal;
  auto thread = std::make_unique<Thread>("drain", nullptr);
  std::mutex gate;
  gate.lock();
  thread->PostTask(Here(), [&] { std::lock_guard<std::mutex> wait(gate); });
  for (int i = 0; i < 3; ++i) {
    thread->PostTask(Here(), [&journal, i] { journal.Add("task " + std::to_string(i)); });
  }
  // Uses the real clock, so Stop must neither wait for this task nor run it early.
  thread->PostDelayedTask(60000, Here(), [&] { journal.Add("in a minute"); });
  thread->SetOnExit([&] { journal.Add("exit"); });
  // Stop waits for the loop, and the loop waits for the gate that this thread holds. Calling Stop
  // here directly would never reach the unlock.
  std::thread stopper([&] { thread->Stop(); });
  gate.unlock();
  stopper.join();
  auto entries = journal.entries();
  // Three numbered tasks and the exit closure.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries.back(), "exit");
  std::vector<std::string> tasks;
  for (const auto& entry : entries) {
    if (entry.rfind("task", 0) == 0) tasks.push_back(entry);
    EXPECT_NE(entry, "in a minute");
  }
  EXPECT_EQ(tasks, (std::vector<std::string>{"task 0", "task 1", "task 2"}));

  // After Stop: posting is silently dropped, and Stop again returns at once.
  thread->PostTask(Here(), [&] { journal.Add("after stop"); });
  thread->Stop();
  thread.reset();
  // Compared with the copy taken after the first Stop: the late post, the second Stop and the
  // destructor add nothing, so the exit closure ran once.
  EXPECT_EQ(journal.entries(), entries);
}

TEST(ThreadTest, RunnerOutlivesItsThread) {
  std::shared_ptr<TaskRunner> runner;
  {
    Thread thread("short", nullptr);
    runner = thread.task_runner();
  }
  // Work posted to a runner whose thread is gone is dropped at once: nothing keeps the closure
  // (and what it holds) for a thread that will never run it.
  std::atomic<bool> ran{false};
  auto held = std::make_shared<int>(0);
  runner->PostTask(Here(), [&ran, held] { ran = true; });
  runner->PostDelayedTask(10, [&ran, held] { ran = true; });
  // Each closure captured its own copy of held. A count of 1 right after the posts means both
  // closures are already destroyed, not waiting in a queue.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(ran.load());
}

TEST(ThreadTest, SettingTheWallClockBackDoesNotStallDelayedWork) {
  testing::FakeClock clock;
  Thread thread("clock", nullptr, &clock);
  std::atomic<bool> ran{false};
  thread.PostDelayedTask(1000, Here(), [&] { ran = true; });
  // The LL suffix keeps the product in 64 bits; 3,600,000,000 does not fit a 32-bit int. Due times
  // must follow the clock's steady side, or the task would now be an hour away.
  clock.SetWallMicros(clock.WallMicros() - 3600LL * 1000000);  // an hour back
  clock.AdvanceMillis(1000);
  thread.PostTask(Here(), [] {});  // wakes the loop to look at the clock again
  ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
}

TEST(ThreadTest, DelayedWorkWaitsForItsDueTime) {
  testing::FakeClock clock;
  Thread thread("not due", nullptr, &clock);
  std::atomic<int> runs{0};
  std::atomic<int> wakes{0};
  thread.PostDelayedTask(1000, Here(), [&] { ++runs; });
  // One millisecond short of the due time.
  clock.AdvanceMillis(999);
  // The counted task shows that the loop was awake with the clock at 999 before runs is checked;
  // without it a zero could just mean that the loop was asleep.
  thread.PostTask(Here(), [&] { ++wakes; });
  ASSERT_TRUE(WaitFor([&] { return wakes.load() == 1; }));
  EXPECT_EQ(runs.load(), 0);
  clock.AdvanceMillis(1);
  thread.PostTask(Here(), [&] { ++wakes; });
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 1; }));
}

TEST(ThreadTest, EveryPostedTaskRunsInsideARunTaskSpan) {
  auto sink = std::make_shared<testing::CapturingTraceSink>();
  TraceRecorder recorder(sink, 0, false);
  Journal journal;
  {
    // The scope ends before the events are read. The journal entry is made inside the span, so its
    // END may still be on the way when WaitFor returns; destroying the thread lets the loop finish
    // first.
    Thread thread("traced", &recorder);
    thread.PostTask(Location("PostSomething", kLogPath, 12), [&] { journal.Add("ran"); });
    ASSERT_TRUE(WaitFor([&] { return journal.size() == 1; }));
  }
  std::vector<TraceEvent> events = sink->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].phase(), TraceEvent::NEW_THREAD);
  EXPECT_EQ(events[0].name(), "Brannic");
  EXPECT_EQ(events[1].phase(), TraceEvent::NEW_THREAD);
  EXPECT_EQ(events[1].name(), "traced");
  EXPECT_EQ(events[2].phase(), TraceEvent::BEGIN);
  EXPECT_EQ(events[2].name(), "RunTask");
  // The span carries the place the task was posted from, not a place in the loop.
  EXPECT_EQ(events[2].location().function_name(), "PostSomething");
  EXPECT_EQ(events[2].location().line_number(), 12);
  EXPECT_EQ(events[3].phase(), TraceEvent::END);
  EXPECT_EQ(events[3].id(), events[2].id());
}

using testing::ManualTaskRunner;

TEST(CoalescingTaskTest, RunsOncePerBurstAndAgainWhenScheduledFromItsRun) {
  ManualTaskRunner runner;
  CoalescingTask task(&runner);
  int runs = 0;
  // The first call posts; the other two find the task pending and are absorbed, so the three calls
  // give one post and one run.
  for (int i = 0; i < 3; ++i) task.Schedule(25, Here(), [&] { ++runs; });
  ASSERT_EQ(runner.posted.size(), 1u);
  EXPECT_EQ(runner.posted[0].first, 25u);
  EXPECT_TRUE(task.pending());
  runner.RunAll();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(task.pending());

  task.Schedule(0, Here(), [&] {
    ++runs;
    // Schedules from inside its own run, which works only if pending is cleared before the closure
    // is called. From 1, the outer run makes runs 2, and the inner one makes it 3.
    if (runs < 3) task.Schedule(0, Here(), [&] { ++runs; });
  });
  runner.RunAll();
  // RunAll leaves work posted during its run for the next call, so the inner task is still queued
  // here.
  ASSERT_EQ(runner.posted.size(), 1u);
  runner.RunAll();
  EXPECT_EQ(runs, 3);
}

TEST(BoundTaskRunnerTest, PostsWithItsDelayAndTheRunnersWrapping) {
  ManualTaskRunner runner;
  BoundTaskRunner bound{&runner, 40};
  bool ran = false;
  bound.PostTask(Here(), [&] { ran = true; });
  ASSERT_EQ(runner.posted.size(), 1u);
  EXPECT_EQ(runner.posted[0].first, 40u);
  runner.cancel_flag()->store(true);
  runner.RunAll();
  EXPECT_FALSE(ran);  // a cancelled runner's queued tasks do nothing
}

// Counts its calls and returns whatever result the test has set.
class RecordingInitializer : public PlatformInitializer {
 public:
  Status Initialize(const options::InitializeOptions&) override {
    ++calls;
    return result;
  }
  int calls = 0;
  Status result = SUCCESS;
};

TEST(BlockingIoRunnerHolderTest, DedicatedThreadWhenAskedElseTheDefaultRunner) {
  auto initializer = std::make_shared<RecordingInitializer>();
  // A result other than the default shows that the holder passes the initializer's answer through.
  initializer->result = GENERIC_ERROR;
  BlockingIoRunnerHolder holder(initializer, nullptr);
  auto default_thread = std::make_unique<Thread>("default", nullptr);
  std::shared_ptr<TaskRunner> default_runner = default_thread->task_runner();

  options::InitializeOptions plain;
  EXPECT_EQ(holder.Initialize(plain, default_runner), GENERIC_ERROR);
  EXPECT_EQ(initializer->calls, 1);
  // The default runner is in place although the initializer reported an error.
  EXPECT_EQ(GetBlockingIoTaskRunner(holder), default_runner);

  options::InitializeOptions dedicated;
  // With this flag set the holder starts a thread of its own; the plain options above left it on
  // the default runner.
  dedicated.set_opaque_flag_9(true);
  holder.Initialize(dedicated, default_runner);
  std::shared_ptr<TaskRunner> io_runner = GetBlockingIoTaskRunner(holder);
  ASSERT_NE(io_runner, default_runner);
  std::string name;
  std::atomic<bool> done{false};
  io_runner->PostTask(Here(), [&] {
    // Asks the Thread object rather than the system: the name has 16 characters, one more than
    // Linux keeps.
    name = Thread::Current()->name();
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  EXPECT_EQ(name, "Blocking Disk IO");

  holder.StopBlockingIoThread();
  EXPECT_EQ(GetBlockingIoTaskRunner(holder), default_runner);
  // The holder does not keep the default runner alive. Once the thread and the test's own pointer
  // are gone, it has nothing left to hand out.
  default_thread.reset();
  default_runner.reset();
  EXPECT_EQ(GetBlockingIoTaskRunner(holder), nullptr);
}

}  // namespace
}  // namespace brannic
