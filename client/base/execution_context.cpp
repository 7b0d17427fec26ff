/*
 * Runs bodies on stacks of their own and switches between them and the thread that drives them.
 * Run picks a context, Start prepares its stack and jumps in, and Body calls the entry. Once
 * control is back on the resumer's stack, FinishOrContinue recycles a finished context or runs a
 * continuation. own_ is where the body stopped and resumer_ the way back; each serves for one
 * jump.
 */
#include "client/base/execution_context.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>

#include "client/base/ostra/malloc_hook.h"
#include "client/base/thread_checker.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace brannic {

namespace fctx = boost::context::detail;

using execution_context_internal::FinishSwitch;
using execution_context_internal::StartSwitch;

namespace {

constexpr char kLogPath[] = "client/base/execution_context";
// Includes the guard page: with 4096-byte pages, 126976 bytes remain usable.
constexpr size_t kStackSize = 131072;

}  // namespace

ExecutionContext::ExecutionContext(ExecutionContextPool* pool)
    : pool_(pool), stack_size_(pool->stack_size_) {
  size_t size = pool->stack_size_;
  void* stack =
      ostra::HookedMmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) std::abort();
  // The lowest page turns an overflow into a fault instead of silent corruption.
  if (mprotect(stack, pool->page_size_, PROT_NONE) != 0) std::abort();
  stack_ = static_cast<uint8_t*>(stack);
}

ExecutionContext::~ExecutionContext() {
  // A suspended body still has live objects on its stack. With cancelled_ set, its pending Yield
  // and later ones return at once, so it runs to its end and destroys them. JumpIn is called
  // directly, so the context doesn't enter the free list.
  if (started_ && !finished_) {
    cancelled_ = true;
    JumpIn();
    if (!finished_) std::abort();
  }
#ifdef BRANNIC_TSAN_FIBERS
  if (fiber_ != nullptr) __tsan_destroy_fiber(fiber_);
#endif
#ifdef BRANNIC_FIBER_ANNOTATIONS
  // The frames a body left on this stack stay poisoned in the shadow; a thread stack mapped here
  // later would be reported for them.
  __asan_unpoison_memory_region(stack_ + pool_->page_size_, stack_size_ - pool_->page_size_);
#endif
  ostra::HookedMunmap(stack_, stack_size_);
}

void ExecutionContext::ReportThread(const char* function, int line) {
  uint64_t current = GetCurrentThreadId();
  if (current != *owner_thread_) {
    ReportWrongThread(Location(function, kLogPath, line), current, *owner_thread_);
  }
}

void ExecutionContext::Body(void* transfer_context, void* data) {
  auto* context = static_cast<ExecutionContext*>(data);
  FinishSwitch(nullptr, &context->resumer_stack_bottom_, &context->resumer_stack_size_);
  context->resumer_ = transfer_context;
  {
    const uint64_t thread_id = GetCurrentThreadId();
    // Points to a local on this stack, so it is cleared before the scope ends.
    context->owner_thread_ = &thread_id;
    context->owner_tp_ = __builtin_thread_pointer();
    {
      // Kept in an inner scope so the entry and its captures are destroyed here; the final jump
      // never returns, so nothing is unwound after it.
      std::function<void()> entry = std::move(context->entry_);
      context->entry_ = nullptr;
      entry();
    }
    context->CheckThread("RunInternal", __LINE__);
    context->owner_thread_ = nullptr;
  }
  // Read only now, because every resume stores a new way back.
  fctx::fcontext_t resumer = context->resumer_;
  context->resumer_ = nullptr;
  context->finished_ = true;
  // A null first argument tells the address sanitizer that this stack's frames are finished with.
  StartSwitch(nullptr, context->resumer_stack_bottom_, context->resumer_stack_size_);
  execution_context_internal::SwitchToFiber(context->resumer_fiber_);
  fctx::jump_fcontext(resumer, context);
  std::abort();  // a finished context is never jumped into again
}

void ExecutionContext::Start(std::function<void()> entry) {
#ifdef BRANNIC_FIBER_ANNOTATIONS
  // A finished body never returned, so the sanitizer still marks its old frames.
  __asan_unpoison_memory_region(stack_ + pool_->page_size_, stack_size_ - pool_->page_size_);
#endif
#ifdef BRANNIC_TSAN_FIBERS
  // A finished body never returned: its frames stay on its fiber, so each body gets a new one.
  if (fiber_ != nullptr) __tsan_destroy_fiber(fiber_);
  fiber_ = __tsan_create_fiber(0);
#endif
  entry_ = std::move(entry);
  started_ = true;
  own_ = fctx::make_fcontext(stack_ + stack_size_, stack_size_,
                             [](fctx::transfer_t transfer) { Body(transfer.fctx, transfer.data); });
  JumpIn();
  // After a plain yield neither holds, and the context just waits for Resume.
  if (finished_ || continuation_) FinishOrContinue();
}

// Cancelled, it drops the continuation; already completed, it runs it right here on the context.
// Otherwise the continuation waits until the switch is done, when it may itself call Resume.
void ExecutionContext::Yield(ExecutionContextToken* token, Closure continuation) {
  CheckThread("Yield", __LINE__);
  if (cancelled_) return;
  bool completed = token->completed;
  token->yielded = true;
  if (completed) {
    if (continuation) continuation();
    return;
  }
  if (continuation) continuation_ = std::move(continuation);
  SwitchOut(token);
}

void ExecutionContext::AbortStaleToken() { std::abort(); }

void ExecutionContext::FinishOrContinue() {
  if (finished_) {
    // Taken out before Recycle clears it, and called last, because the callback may start a new
    // body on this very context.
    Closure finish = std::move(finish_callback_);
    Recycle();
    pool_->free_.push_back(this);
    if (finish) finish();
    return;
  }
  // Moved out before the call: the continuation may resume the flow, which can then yield with
  // another one.
  Closure continuation = std::move(continuation_);
  continuation_ = nullptr;
  continuation();
}

void ExecutionContext::Recycle() {
  resumer_ = own_ = nullptr;
  finished_ = started_ = false;
  entry_ = nullptr;
  finish_callback_ = nullptr;
  continuation_ = nullptr;
  // Makes old tokens detectable: one that yielded at generation 1 aborts if resumed when the
  // context is at 2.
  ++generation_;
  cancelled_ = false;
  owner_thread_ = nullptr;
  owner_tp_ = nullptr;
  fake_stack_ = nullptr;
}

// Rounds the stack down to whole pages, as mprotect works on pages: 131072 is 32 pages of 4096 or
// 8 of 16384.
ExecutionContextPool::ExecutionContextPool()
    : page_size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
      stack_size_(kStackSize / page_size_ * page_size_) {}

ExecutionContextPool::~ExecutionContextPool() { Clear(); }

void ExecutionContextPool::Run(std::function<void(ExecutionContext*)> body) {
  ExecutionContext* context;
  if (free_.empty()) {
    all_.push_back(std::unique_ptr<ExecutionContext>(new ExecutionContext(this)));
    context = all_.back().get();
  } else {
    context = free_.front();
    free_.pop_front();
  }
  context->Start([body = std::move(body), context] { body(context); });
}

void ExecutionContextPool::Clear() {
  free_.clear();
  // Destroying contexts runs cancelled bodies to their end, so it works on a local list that a
  // call back into the pool can't change.
  std::vector<std::unique_ptr<ExecutionContext>> all = std::move(all_);
  all_.clear();
  all.clear();
}

}  // namespace brannic
