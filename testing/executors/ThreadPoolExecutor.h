// A wemble::Executor over a fixed pool of threads, for tests that need tasks to run truly at
// the same time as the test's own thread (races, objects destroyed while their tasks run).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <wemble/Executor.h>

namespace testsupport {

class ThreadPoolExecutor : public wemble::Executor {
 public:
  explicit ThreadPoolExecutor(int threads);
  // Runs what is still queued, then joins the threads.
  ~ThreadPoolExecutor() override;

  // Thread-safe.
  void add(Func func) override;
  // Blocks until every task added so far has finished.
  void drain();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Func> queue_;
  int running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace testsupport
