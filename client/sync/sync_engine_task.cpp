/*
 * Runs a wrapped task in a pooled execution context and repeats it while it ends with one of two
 * unavailable statuses. Run starts the body, RunInternal holds the retry loop, and both an attempt
 * and the pause before the next one suspend on a Wait of their own. A closure ends that wait
 * through Deliver, while a cancelled context ends it with INTERRUPTED, after which late closures
 * do nothing. Each retry replaces task_ with a new clone, so the forwarding methods speak for the
 * current copy.
 */
#include "client/sync/sync_engine_task.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/base/logging.h"
#include "client/base/timer.h"
#include "client/common/network_change_notifier.h"

namespace brannic {
namespace {

// BRANNIC_SYNC_CHECK refers to this name directly, so a file that uses the macro has to define it.
constexpr char kLogPath[] = "sync/sync_engine_task";

// Pins the delay to the unsigned 32-bit range instead of letting the cast wrap: -5 becomes 0 and
// 5000000000 becomes 4294967295.
uint32_t ClampDelay(int64_t delay_ms) {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(delay_ms, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// One suspension of the wrapper's context. Shared with the closures that end it, which may run
// after the context is gone: they resume only while the wait is still open.
struct SyncEngineTask::Wait {
  ExecutionContext* context = nullptr;
  ExecutionContextToken token;
  bool open = true;
  Status status = INTERRUPTED;
  // The wrapped task's result, when it arrived before the wait ended.
  bool has_result = false;
  SyncTaskResult result;

  // Closing the wait before resuming turns a second delivery into a no-op, and the early return
  // keeps a late closure from touching a context pointer that may no longer be valid.
  void Deliver(Status delivered) {
    if (!open) return;
    open = false;
    status = delivered;
    context->Resume(&token);
  }
};

SyncEngineTask::Settings SyncEngineTask::Settings::ForFetch(
    const options::InitializeOptions& options) {
  const options::ExponentialBackoffOptions& backoff = options.fetch_backoff_options();
  // max_retries is not taken from the options and keeps its default of 50.
  Settings settings;
  settings.retry_when_online = options.opaque_flag_55();
  settings.backoff_multiplier = backoff.multiplier();
  settings.initial_delay_ms = backoff.initial_delay_ms();
  settings.max_delay_ms = backoff.max_delay_ms();
  return settings;
}

// `task` must not be null. Its name is copied before task_ takes ownership, which holds because
// name_ is declared ahead of task_; the copy keeps name() valid across retries.
SyncEngineTask::SyncEngineTask(std::unique_ptr<SyncTask> task, Settings settings,
                               NetworkChangeNotifier* network_notifier, TaskRunner* task_runner,
                               ExecutionContextPool* context_pool, MetricsDelegate* metrics,
                               Clock* clock)
    : name_(task->name()),
      task_(std::move(task)),
      settings_(settings),
      network_notifier_(network_notifier),
      task_runner_(task_runner),
      context_pool_(context_pool),
      metrics_(metrics),
      clock_(clock) {}

SyncEngineTask::~SyncEngineTask() = default;

void SyncEngineTask::SetStateChangeCallback(Closure callback) {
  state_change_callback_ = callback;
  task_->SetStateChangeCallback(std::move(callback));
}

// Another wrapper is opened first, so the wrapped task compares itself with a real task. The cast
// relies on this class being the only one whose IsRetryWrapper returns true.
bool SyncEngineTask::Merge(const SyncTask& other) {
  if (other.IsRetryWrapper()) {
    return task_->Merge(static_cast<const SyncEngineTask&>(other).wrapped());
  }
  return task_->Merge(other);
}

bool SyncEngineTask::MergeWhenRunning(const SyncTask& other) {
  return task_->MergeWhenRunning(other);
}

bool SyncEngineTask::CanRunConcurrentlyWith(const SyncTask& other, State other_state) const {
  return task_->CanRunConcurrentlyWith(other, other_state);
}

ContentContextImpl* SyncEngineTask::content_context() const { return task_->content_context(); }

bool SyncEngineTask::HasCopyOperation() const { return task_->HasCopyOperation(); }

bool SyncEngineTask::CreatesTeamFenwel() const { return task_->CreatesTeamFenwel(); }

void SyncEngineTask::AppendTraceArguments(TraceArguments* arguments) const {
  task_->AppendTraceArguments(arguments);
}

void SyncEngineTask::Run(Done done) {
  context_pool_->Run([this, done = std::move(done)](ExecutionContext* context) {
    SyncTaskResult result(INTERRUPTED);
    const Status status = RunInternal(&result, context);
    // The loop's status wins: if a pause is interrupted after a failed attempt, `result` still
    // holds that attempt's status while RunInternal returned INTERRUPTED.
    result.status = status;
    last_status_ = status;
    FinishTask(context, std::move(result), done);
  });
}

Status SyncEngineTask::AwaitResume(const std::shared_ptr<Wait>& wait, ExecutionContext* context) {
  context->Yield(&wait->token);
  if (wait->open) {
    // Only a cancelled context returns from its yield before the resume.
    wait->open = false;
    return INTERRUPTED;
  }
  return wait->status;
}

Status SyncEngineTask::RunAttempt(SyncTaskResult* result, ExecutionContext* context) {
  auto wait = std::make_shared<Wait>();
  wait->context = context;
  task_->Run([wait](SyncTaskResult attempt) {
    if (!wait->open) return;
    wait->has_result = true;
    // Stored before Deliver, which closes the wait and resumes the context that reads the result.
    wait->result = std::move(attempt);
    wait->Deliver(wait->result.status);
  });
  const Status status = AwaitResume(wait, context);
  // With no result delivered, the caller's object is left as it was.
  if (wait->has_result) *result = std::move(wait->result);
  return status;
}

Status SyncEngineTask::RunInternal(SyncTaskResult* result, ExecutionContext* context) {
  ExponentialBackoff backoff(settings_.initial_delay_ms, settings_.max_delay_ms,
                             settings_.backoff_multiplier, clock_);
  // Copied before the first run, so later clones carry nothing that a run changed. The prototype
  // is only cloned, never run.
  const std::unique_ptr<SyncTask> prototype = task_->Clone();
  BRANNIC_SYNC_CHECK(metrics_, "RunInternal", prototype != nullptr);
  int32_t attempts = 0;
  while (true) {
    const Status status = RunAttempt(result, context);
    if (status == SUCCESS) return status;
    if (status != UNAVAILABLE_WHILE_OFFLINE && status != TEMPORARILY_UNAVAILABLE) return status;
    // Without a copy there is nothing fresh to run again.
    if (prototype == nullptr) return status;
    // With max_retries at 50, failures 1 to 50 each lead to another run and the 51st is returned,
    // unless a wait for the network restarted the count.
    if (++attempts > settings_.max_retries) return status;

    // This destroys the attempt that just ended, so a reference obtained from wrapped() does not
    // survive a retry.
    task_ = prototype->Clone();
    if (state_change_callback_) task_->SetStateChangeCallback(state_change_callback_);
    const std::string key_name = task_->name().name();

    auto wait = std::make_shared<Wait>();
    wait->context = context;
    if (settings_.retry_when_online && status == UNAVAILABLE_WHILE_OFFLINE &&
        network_notifier_ != nullptr && !network_notifier_->IsOnline()) {
      BRANNIC_LOG_SITE(INFO, kLogPath, "RunInternal", __LINE__, "Retrying %s when online",
                       key_name.c_str());
      // Leaves before registering a closure for a wait that a cancelled context would not serve.
      if (context->cancelled()) return INTERRUPTED;
      network_notifier_->RunClosureWhenOnlineWithTimeout(
          task_runner_, settings_.max_delay_ms,
          [wait](Status delivered) { wait->Deliver(delivered); });
      const Status resumed = AwaitResume(wait, context);
      // Whatever the notifier delivers other than SUCCESS ends the whole run with that status; no
      // further attempt is made.
      if (resumed != SUCCESS) return resumed;
      // A return to online earns a full new set of retries.
      attempts = 0;
      continue;
    }

    backoff.Increase();
    const int64_t delay_ms = backoff.current_delay();
    BRANNIC_LOG_SITE(INFO, kLogPath, "RunInternal", __LINE__, "Retrying %s in %lld ms",
                     key_name.c_str(), static_cast<long long>(delay_ms));
    static const Location resume_site("RunInternal", kLogPath, __LINE__);
    // The closure holds only the shared wait, not the wrapper, so it may fire after both wrapper
    // and context are gone. It delivers nothing but SUCCESS, so another status below means the
    // context was cancelled.
    task_runner_->PostDelayedTask(ClampDelay(delay_ms), task_runner_->WrapTask(resume_site, [wait] {
      wait->Deliver(SUCCESS);
    }));
    const Status resumed = AwaitResume(wait, context);
    if (resumed != SUCCESS) return resumed;
  }
}

}  // namespace brannic
