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

#include <boost/context/detail/fcontext.hpp>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define BRANNIC_FIBER_ANNOTATIONS 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define BRANNIC_TSAN_FIBERS 1
#endif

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
  // Yield and Resume are inline: a return right after a stack switch is always mispredicted,
  // so the switch happens in the caller's own frame.
  inline void Yield(ExecutionContextToken* token);
  void Yield(ExecutionContextToken* token, Closure continuation);
  // On the owner thread: continues the flow until it yields again or ends. A token from an
  // earlier use of the context aborts the process.
  inline void Resume(ExecutionContextToken* token);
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
  inline void JumpIn();
  inline void SwitchOut(ExecutionContextToken* token);
  void FinishOrContinue();
  void Recycle();
  inline void CheckThread(const char* function, int line);
  void ReportThread(const char* function, int line);
  [[noreturn]] static void AbortStaleToken();
  static void Body(void* transfer_context, void* data);

  ExecutionContextPool* pool_;
  uint8_t* stack_ = nullptr;
  size_t stack_size_;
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
  // The owner's thread pointer: the same thread as owner_thread_, compared on every switch
  // without a call.
  const void* owner_tp_ = nullptr;
  // Stack bookkeeping of the address sanitizer across switches.
  void* fake_stack_ = nullptr;
  const void* resumer_stack_bottom_ = nullptr;
  size_t resumer_stack_size_ = 0;
  // The thread sanitizer's call stacks: the body's own, and the one it was entered from.
  void* fiber_ = nullptr;
  void* resumer_fiber_ = nullptr;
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

namespace execution_context_internal {

inline void StartSwitch(void** fake_stack, const void* bottom, size_t size) {
#ifdef BRANNIC_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
}

inline void FinishSwitch(void* fake_stack, const void** bottom, size_t* size) {
#ifdef BRANNIC_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
}

// The thread sanitizer keeps a call stack per fiber. Switched unannounced, every frame a body
// left at a yield or at its end stayed on the thread's own stack, so the stacks it records grew
// without end, and with them its memory.
inline void* CurrentFiber() {
#ifdef BRANNIC_TSAN_FIBERS
  return __tsan_get_current_fiber();
#else
  return nullptr;
#endif
}

inline void SwitchToFiber(void* fiber) {
#ifdef BRANNIC_TSAN_FIBERS
  __tsan_switch_to_fiber(fiber, 0);
#else
  (void)fiber;
#endif
}

}  // namespace execution_context_internal

// Runs on every switch, so the common case is one compare with the thread pointer.
inline void ExecutionContext::CheckThread(const char* function, int line) {
  if (owner_thread_ != nullptr && __builtin_thread_pointer() != owner_tp_)
    ReportThread(function, line);
}

// Switches from the resumer's stack into the context and keeps where it stopped.
inline void ExecutionContext::JumpIn() {
  namespace internal = execution_context_internal;
  boost::context::detail::fcontext_t target = own_;
  own_ = nullptr;
  void* fake_stack = nullptr;
  resumer_fiber_ = internal::CurrentFiber();
  internal::StartSwitch(&fake_stack, stack_, stack_size_);
  internal::SwitchToFiber(fiber_);
  boost::context::detail::transfer_t back = boost::context::detail::jump_fcontext(target, this);
  internal::FinishSwitch(fake_stack, nullptr, nullptr);
  own_ = back.fctx;
}

// Jumps back to the resumer; returns when resumed.
inline void ExecutionContext::SwitchOut(ExecutionContextToken* token) {
  namespace internal = execution_context_internal;
  token->generation = generation_;
  boost::context::detail::fcontext_t resumer = resumer_;
  resumer_ = nullptr;
  internal::StartSwitch(&fake_stack_, resumer_stack_bottom_, resumer_stack_size_);
  internal::SwitchToFiber(resumer_fiber_);
  boost::context::detail::transfer_t back = boost::context::detail::jump_fcontext(resumer, this);
  internal::FinishSwitch(fake_stack_, &resumer_stack_bottom_, &resumer_stack_size_);
  resumer_ = back.fctx;
}

inline void ExecutionContext::Yield(ExecutionContextToken* token) {
  CheckThread("Yield", __LINE__);
  if (cancelled_) return;
  const bool completed = token->completed;
  token->yielded = true;
  if (!completed) SwitchOut(token);
}

inline void ExecutionContext::Resume(ExecutionContextToken* token) {
  const bool yielded = token->yielded;
  token->completed = true;
  if (!yielded) return;
  if (token->generation != generation_) AbortStaleToken();
  CheckThread("Resume", __LINE__);
  JumpIn();
  if (finished_ || continuation_) FinishOrContinue();
}

}  // namespace brannic
