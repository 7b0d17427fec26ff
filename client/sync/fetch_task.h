// The fetch task: brings the local corpus up to date with the cloud. It waits out the throttle
// since the last fetch and a token, makes sure the root id is known, finds how far My Fenwel and
// each team space lag the cloud, backfills or reads their change logs, fetches missing pinned
// items and the team-space list, and hands everything it fetched to a merge.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/token_bucket.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/query_response.pb.h"
#include "client/sync/backfill.h"
#include "client/sync/sync_task.h"
#include "syncbase/clock.h"

namespace brannic {

class FetchDelegate;

// Status of a root id the cloud did not give.
constexpr Status kNoRootId = static_cast<Status>(56);

class FILESYNC_EXPORT FetchTaskImpl : public SyncTask {
 public:
  // `startup`: the engine's first fetch ("startup-FetchTask"). `item_ids`: cloud items to fetch
  // again instead of a change sync. The timer, bucket and delegate are the engine's and outlive
  // the task; a null bucket grants every token at once.
  FetchTaskImpl(SyncTaskName name, const fenwel::ds::PollForChangesOptions& poll_options,
                const options::InitializeOptions& options, bool startup,
                std::vector<std::string> item_ids, const SyncTaskEnvironment& environment,
                ElapsedTimer* time_since_last_completion, TokenBucket* token_bucket,
                FetchDelegate* fetch_delegate);
  ~FetchTaskImpl() override;

  // The same fetch, ready to run from the start.
  std::unique_ptr<SyncTask> Clone() const override;
  // Takes over another waiting poll of the same name; fetches of named items never merge.
  bool Merge(const SyncTask& other) override;
  void Run(Done done) override;
  const SyncTaskName& name() const override { return config_.name; }

  const std::vector<fenwel::ds::PollForChangesOptions>& poll_options() const {
    return config_.poll_options;
  }
  const std::vector<std::string>& item_ids() const { return config_.item_ids; }

  // Lets a test see the first fetch of a process again.
  static void ResetFirstFetchForTesting();

 private:
  // Everything a clone copies.
  struct Config {
    SyncTaskName name;
    options::InitializeOptions options;
    bool skip_change_sync = false;
    std::vector<std::string> item_ids;
    std::vector<fenwel::ds::PollForChangesOptions> poll_options;
    fenwel::ds::DataserviceRequestDescriptor request_descriptor;
    SyncTaskEnvironment environment;
    ElapsedTimer* time_since_last_completion = nullptr;
    TokenBucket* token_bucket = nullptr;
    FetchDelegate* fetch_delegate = nullptr;
  };
  struct RunState;

  explicit FetchTaskImpl(Config config);

  void RunInternal(ExecutionContext* context);
  Status EnsureRootIdSet(RunState* run, ExecutionContext* context);
  Status SyncCorpus(RunState* run, ExecutionContext* context);
  Status SyncCorpusSteps(RunState* run, ExecutionContext* context);
  Status FetchCloudChangeIds(RunState* run, ExecutionContext* context);
  Status ResetMyFenwel(ExecutionContext* context);
  Status PerformBackfill(RunState* run, ExecutionContext* context);
  Status GetPinnedItems(RunState* run, ExecutionContext* context);
  Status BackfillTeamFenwelRoots(RunState* run, ExecutionContext* context);
  Status FetchChangeLogs(RunState* run, ExecutionContext* context);
  void FillResult(RunState* run);
  void AppendItems(fenwel::ds::ItemQueryResponse* response, SyncTaskResult* result);
  Status WaitMs(int64_t delay_ms, ExecutionContext* context);
  // Runs `send` again after a pause while it answers AUTH_ERROR (a token that expired is
  // refreshed by then), at most the start-up step's tries; its last status.
  Status RetryRefusedToken(ExecutionContext* context, const std::function<Status()>& send);
  // One ListChanges batch whose requests refused for their token go again (RetryRefusedToken);
  // the answers keep the length of the first.
  Status ListChangesRetryingRefusedTokens(
      const std::vector<fenwel::ds::ListChangesRequest>& requests,
      std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>* responses,
      ExecutionContext* context);

  Config config_;
  Done done_;
};

}  // namespace brannic
