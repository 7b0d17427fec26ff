/*
 * Runs one download through the pool and hands its status back through the engine's runner. Run
 * wraps the caller's callback, RunInternal first drains the context's write buffer and then hands
 * over to the flow, and the status goes out from the execution context's finish callback. The
 * merge methods reach another task's flow by way of FlowOf, and flushing_ links them to the stage
 * RunInternal is in.
 */
#include "client/sync/fetch_content_task.h"

#include <utility>

#include "client/base/logging.h"
#include "client/common/store_delegates.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/write_content_flow.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/fetch_content_task";

}  // namespace

FetchContentTaskImpl::FetchContentTaskImpl(SyncTaskName name,
                                           std::shared_ptr<ContentContextImpl> context,
                                           std::unique_ptr<FetchContentFlowImpl> flow,
                                           const SyncTaskEnvironment& environment)
    : name_(std::move(name)),
      context_(std::move(context)),
      services_(environment),
      flow_(std::move(flow)) {
  static const Location site("FetchContentTaskImpl", kLogPath, __LINE__);
  if (services_.metrics != nullptr) services_.metrics->Attach(site);
}

FetchContentTaskImpl::~FetchContentTaskImpl() = default;

void FetchContentTaskImpl::SetStateChangeCallback(Closure callback) {
  flow_->SetStateChangeCallback(std::move(callback));
}

// Another task of this name is a fetch content task; the retry wrapper is never one.
static FetchContentFlowImpl* FlowOf(const SyncTask& other, const SyncTaskName& name) {
  // The cast below is unchecked, so tasks of another kind have to be turned away here. Null makes
  // both merge methods answer false.
  if (other.IsRetryWrapper() || other.name() != name) return nullptr;
  return static_cast<const FetchContentTaskImpl&>(other).flow();
}

bool FetchContentTaskImpl::Merge(const SyncTask& other) {
  FetchContentFlowImpl* theirs = FlowOf(other, name_);
  return theirs != nullptr && flow_->Merge(theirs);
}

bool FetchContentTaskImpl::MergeWhenRunning(const SyncTask& other) {
  FetchContentFlowImpl* theirs = FlowOf(other, name_);
  // While flushing_ is set the flow's own RunInternal has not started, so there is no running
  // fetch to join yet.
  return theirs != nullptr && !flushing_ && flow_->MergeWhenRunning(theirs);
}

bool FetchContentTaskImpl::CanRunConcurrentlyWith(const SyncTask& other, State) const {
  const ContentContextImpl* theirs = other.content_context();
  // A task without a content context counts as a conflict, as does one with the same cache entry.
  return theirs != nullptr &&
         theirs->content_cache_id != flow_->content_context()->content_cache_id;
}

void FetchContentTaskImpl::AppendTraceArguments(TraceArguments* arguments) const {
  flow_->AppendTraceArguments(arguments);
}

void FetchContentTaskImpl::Run(Done done) {
  static const Location site("Run", kLogPath, __LINE__);
  std::shared_ptr<TaskRunner> runner = services_.task_runner;
  // The caller always hears in a later task, never from inside the run.
  auto deliver = std::make_shared<Done>(std::move(done));
  // Captures the runner and the callback but not the task, so delivering the answer does not touch
  // the task's members.
  auto posted = [runner, deliver](Status status) {
    auto answer = [deliver, status] { (*deliver)(SyncTaskResult(status)); };
    if (runner != nullptr) {
      runner->PostTask(site, answer);
    } else {
      answer();
    }
  };
  services_.pool->Run([this, posted](ExecutionContext* context) {
    const Status status = RunInternal(context);
    context->SetFinishCallback([posted, status] { posted(status); });
  });
}

Status FetchContentTaskImpl::RunInternal(ExecutionContext* context) {
  ContentContextImpl* content = flow_->content_context();
  if (!content->write_buffer.empty()) {
    flushing_ = true;
    const Status flushed = RunWriteContentFlow(FLUSH, 0, content, services_, context);
    flushing_ = false;
    // An interrupted flush skips FinishWithoutFetching; other failures go through it.
    if (flushed == INTERRUPTED) return INTERRUPTED;
    // The requests still hear, and the context's download state goes back.
    if (flushed != SUCCESS) return flow_->FinishWithoutFetching(flushed, context);
  }
  return flow_->RunInternal(context);
}

}  // namespace brannic
