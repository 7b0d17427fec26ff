// A cloud store for content tests and benchmarks whose downloads the caller feeds chunk by
// chunk, for rules that hang on when each chunk arrives, and whose thumbnails are given bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/sync/cloud_store.h"

namespace brannic::testing {

// Bytes whose value at each offset depends on the offset, so a shifted copy never matches.
inline std::string Pattern(int64_t size, int64_t from = 0) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) {
    const int64_t at = from + i;
    bytes[static_cast<size_t>(i)] = static_cast<char>((at * 7 + at / 251) & 0xff);
  }
  return bytes;
}

// A cloud store whose downloads the test feeds chunk by chunk, for rules that hang on when each
// chunk arrives. Chunk callbacks are called on the test's thread; anything else fails the test.
class ChunkFeedStore : public CloudStore {
 public:
  struct Download {
    std::string item_id;
    std::string revision_id;
    int64_t offset = 0;
    int64_t length = 0;
    bool flag = false;
    ChunkCallback chunks;
    StatusCallback done;
  };

  // Hands `size` bytes of `Pattern` from where the last download's feed stands, as bytes whose
  // answer is known to be the content or not yet; the chunk callback's answer.
  Status Feed(int64_t size, bool confirmed = true) {
    Download& download = downloads.back();
    Status status = download.chunks(DataBuffer(Pattern(size, fed_).data(), size), confirmed);
    fed_ += size;
    return status;
  }
  void End(Status status) { downloads.back().done(status); }
  int64_t fed() const { return fed_; }
  // Calls a content flow has no business making.
  int unexpected_calls() const { return unexpected_calls_; }

  void DownloadContent(const std::string& item_id, const std::string& revision_id, int64_t offset,
                       int64_t length, bool flag, ChunkDispatcher*, ChunkCallback chunk_callback,
                       StatusCallback done) override {
    downloads.push_back(Download{item_id, revision_id, offset, length, flag,
                                 std::move(chunk_callback), std::move(done)});
    fed_ = offset;
  }
  std::vector<Download> downloads;
  DownloadReach* download_reach() override { return &reach; }
  DownloadReach reach;

  void Initialize(const options::InitializeOptions&, const std::set<fenwel::ds::ItemFieldSelector>&,
                  bool, std::shared_ptr<BlockingIoRunnerHolder>, std::shared_ptr<TaskRunner>,
                  std::shared_ptr<TaskRunner>, StatusCallback) override {
    Unused();
  }
  void SetMetricsDelegate(MetricsDelegate*) override { Unused(); }
  void Shutdown() override { Unused(); }
  void GetFeatureSwitches(SettingsCallback) override { Unused(); }
  void GetAccount(AccountCallback) override { Unused(); }
  void Query(int32_t, ItemQuery, PageCallback) override { Unused(); }
  void QueryByIds(const fenwel::ds::FindByIdsRequest&, QueryCallback) override { Unused(); }
  void ListChanges(std::vector<fenwel::ds::ListChangesRequest>, ChangesCallback) override {
    Unused();
  }
  void Create(const MutateItemRequest&, MutateCallback) override { Unused(); }
  void Copy(const MutateItemRequest&, MutateCallback) override { Unused(); }
  void Update(const MutateItemRequest&, MutateCallback) override { Unused(); }
  void Delete(const MutateItemRequest&, MutateCallback) override { Unused(); }
  void Remove(const MutateItemRequest&, MutateCallback) override { Unused(); }
  void BatchMutate(std::vector<BatchContext>, std::shared_ptr<ContentCache>,
                   BatchCallback) override {
    Unused();
  }
  void GetDumpStats(StatsCallback) override { Unused(); }
  int64_t PauseLeftMs() override { return 0; }
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest&, QueryCallback) override {
    Unused();
  }
  void FetchCloudIds(IdsCallback) override { Unused(); }
  void ListRevisions(const fenwel::ds::ListRevisionsRequest&, RevisionsCallback) override {
    Unused();
  }
  // Answers with `thumbnail` in one chunk and `thumbnail_status`, inside the call.
  void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                         StatusCallback done) override {
    thumbnail_requests.push_back(item_id);
    if (thumbnail_status == SUCCESS) {
      chunk_callback(DataBuffer(thumbnail.data(), static_cast<int64_t>(thumbnail.size())));
    }
    done(thumbnail_status);
  }
  std::string thumbnail;
  Status thumbnail_status = SUCCESS;
  std::vector<std::string> thumbnail_requests;
  void GetRootId(TextCallback) override { Unused(); }
  void GetResumableUploadUrl(const fenwel::ds::Item&, const MutateItemRequest&,
                             UrlCallback) override {
    Unused();
  }
  void GetResumableUploadStatus(const std::string&, OffsetCallback) override { Unused(); }
  void ResumableUpload(const std::string&, const fenwel::ds::Item&, int64_t, int64_t,
                       std::shared_ptr<ContentInputStream>, std::shared_ptr<ContentCache>,
                       MutateCallback) override {
    Unused();
  }
  int32_t GetMaxBatchSize() override { return 0; }
  bool MaybeIncreaseBatchSize(int32_t) override { return false; }
  bool MaybeDecreaseBatchSize() override { return false; }
  void BatchMutateWithListener(std::vector<BatchContext>, std::shared_ptr<ContentCache>,
                               UploadListener, BatchCallback) override {
    Unused();
  }
  Status FetchFromCloudAndLocalStoreSync(int32_t, bool, std::vector<std::string>*,
                                         ExecutionContext*) override {
    Unused();
    return UNSUPPORTED;
  }

 private:
  void Unused() { ++unexpected_calls_; }
  int64_t fed_ = 0;
  int unexpected_calls_ = 0;
};

}  // namespace brannic::testing
