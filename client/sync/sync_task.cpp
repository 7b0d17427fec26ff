/*
 * Holds the out-of-line parts of the task frame: building and hashing a task name, deferring a
 * task's completion callback, and reporting a failed soft check.
 */
#include "client/sync/sync_task.h"

#include <utility>

#include "client/common/store_delegates.h"
#include "messageruntime/map.h"

namespace brannic {

// Hash reads the member, not the moved-from parameter, so name_ must stay declared before hash_.
SyncTaskName::SyncTaskName(std::string name) : name_(std::move(name)), hash_(Hash(name_)) {}

uint32_t SyncTaskName::Hash(const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  return morrin::protobuf::internal::MurmurHash2(bytes.data(), length,
                                                 static_cast<uint32_t>(length));
}

void FinishTask(ExecutionContext* context, SyncTaskResult result, SyncTask::Done done) {
  // Closures are copyable; the result is not, so the finish closure shares it.
  auto held = std::make_shared<SyncTaskResult>(std::move(result));
  context->SetFinishCallback([held, done = std::move(done)]() {
    // The result is moved out, so this closure can hand it over only once; an empty `done` is
    // skipped.
    if (done) done(std::move(*held));
  });
}

void ReportFailedCheck(MetricsDelegate* metrics, const Location& site, const char* condition) {
  if (metrics) metrics->ReportAssertionFailure(site);
  if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Assertion failed: (%s)", condition);
}

}  // namespace brannic
