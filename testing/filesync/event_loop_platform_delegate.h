// A platform delegate that is a real single-thread event loop, for tests that drive the whole
// client: any thread may Execute a closure; the thread that initialized the delegate runs them in
// order of due time (posting order among equals) when the test lets the loop run. Time comes from
// an injectable clock: with a FakeClock the test moves it (AdvanceBy), with the system clock
// RunUntil waits for posts and due times, never for a guessed while.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

#include "client/common/store_delegates.h"
#include "syncbase/clock.h"
#include "testing/filesync/fake_clock.h"

namespace brannic::testing {

class EventLoopPlatformDelegate : public PlatformDelegate {
 public:
  // The system clock; the constructing thread runs the loop until Initialize names another.
  EventLoopPlatformDelegate();
  // A clock the test moves with AdvanceBy.
  explicit EventLoopPlatformDelegate(FakeClock* clock);
  // Closures still queued are destroyed unrun.
  ~EventLoopPlatformDelegate() override;

  // The calling thread becomes the loop's thread.
  Status Initialize(const options::InitializeOptions& options) override;
  void Execute(uint32_t delay_ms, Closure closure) override;
  bool IsOnline() override;
  void ListenForNetworkStatusChange(NetworkListener listener) override;

  // Changes connectivity now; each listener hears it from a closure of the loop.
  void SetOnline(bool online);

  // Requires: the loop's thread (each of the following).
  // Runs every closure due now, and those they make due now; returns how many ran.
  size_t RunUntilIdle();
  // Runs closures as they fall due until `done()` holds, waiting for posts and due times; false
  // when `timeout_ms` pass first. Requires: the system clock.
  bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms);
  // Moves the fake clock forward by `ms`, stopping at each due time to run what is due then.
  // Requires: a FakeClock.
  void AdvanceBy(int64_t ms);

  // Closures waiting to run, due or not.
  size_t pending();
  uint64_t loop_thread_id();

 private:
  struct Entry {
    int64_t due_nanos;
    uint64_t sequence;
    Closure closure;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due_nanos != b.due_nanos ? a.due_nanos > b.due_nanos : a.sequence > b.sequence;
    }
  };

  // Takes the earliest closure when it is due by `now_nanos`.
  bool TakeDue(int64_t now_nanos, Closure* closure);
  void CheckLoopThread(const char* function);

  Clock* clock_;
  FakeClock* fake_clock_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
  uint64_t next_sequence_ = 0;
  uint64_t loop_thread_;
  bool online_ = true;
  std::vector<NetworkListener> listeners_;
};

}  // namespace brannic::testing
