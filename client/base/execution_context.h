// Cooperative execution contexts: stackful coroutines with mmap'ed stacks (a guard page below
// each), so sync flows can be written as straight-line code that waits for asynchronous results.
// All switching of one pool happens on one thread; contexts are reused through a free list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"

namespace brannic {

class ExecutionContextPool;

// One wait: Yield and Resume may come in either order; whichever comes second continues.
struct FILESYNC_EXPORT ExecutionContextToken {
  bool yielded = false;
  bool completed = false;
  uint64_t generation = 0;
};

class FILESYNC_EXPORT ExecutionContext {
 public:
  ~ExecutionContext();
  ExecutionContext(const ExecutionContext&) = delete;
  ExecutionContext& operator=(const ExecutionContext&) = delete;

  // On the context: suspends until Resume(token); returns at once when cancelled or when Resume
  // already happened. `continuation` runs outside the context right after the switch.
  void Yield(ExecutionContextToken* token, Closure continuation = nullptr);
  // On the owner thread: continues the flow until it yields again or ends. A token from an
  // earlier use of the context aborts the process.
  void Resume(ExecutionContextToken* token);
  // Runs after the body has ended and the context is back in the free list.
  void SetFinishCallback(Closure callback) { finish_callback_ = std::move(callback); }

  // Set when the pool destroys the context before its body has ended.
  bool cancelled() const { return cancelled_; }
  uint64_t generation() const { return generation_; }

 private:
  friend class ExecutionContextPool;
  struct Switcher;

  explicit ExecutionContext(ExecutionContextPool* pool);
  void Start(std::function<void()> entry);
  void JumpIn();
  void AfterSwitch();
  void Recycle();
  void CheckThread(const char* function, int line);
  static void Body(void* transfer_context, void* data);

  ExecutionContextPool* pool_;
  uint8_t* stack_ = nullptr;
  void* resumer_ = nullptr;
  void* own_ = nullptr;
  bool finished_ = false;
  bool started_ = false;
  bool cancelled_ = false;
  std::function<void()> entry_;
  Closure finish_callback_;
  Closure continuation_;
  uint64_t generation_ = 1;
  const uint64_t* owner_thread_ = nullptr;
  // Stack bookkeeping of the address sanitizer across switches.
  void* fake_stack_ = nullptr;
  const void* resumer_stack_bottom_ = nullptr;
  size_t resumer_stack_size_ = 0;
};

class FILESYNC_EXPORT ExecutionContextPool {
 public:
  ExecutionContextPool();
  // Cancels unfinished contexts (their pending Yield returns) and frees every stack.
  ~ExecutionContextPool();
  ExecutionContextPool(const ExecutionContextPool&) = delete;
  ExecutionContextPool& operator=(const ExecutionContextPool&) = delete;

  // Runs `body` on an idle (or new) context; returns when it first yields or ends.
  void Run(std::function<void(ExecutionContext*)> body);
  void Clear();

  size_t stack_size() const { return stack_size_; }
  size_t page_size() const { return page_size_; }
  size_t context_count() const { return all_.size(); }
  size_t idle_count() const { return free_.size(); }

 private:
  friend class ExecutionContext;

  size_t page_size_;
  size_t stack_size_;
  std::vector<std::unique_ptr<ExecutionContext>> all_;
  std::deque<ExecutionContext*> free_;
};

}  // namespace brannic
