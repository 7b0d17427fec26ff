// A cloud data source for the client core's tests: queries answer scripted pages one after the
// other, lookups answer scripted responses, and every request is recorded. Everything answers
// at once on the caller's thread; operations a test does not script answer UNSUPPORTED.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/common/sqlite_query_page.h"
#include "client/fenwel_api/cloud_data_source.h"

namespace brannic::testing {

// Each item gets fixed fields made from its id: ids {"a", "b"} give two items titled "title of a"
// and "title of b". The cast keeps the numeric value, so the two status enums must agree on the
// values a test uses.
inline std::unique_ptr<fenwel::ds::ItemQueryResponse> MakeResponse(
    Status status, const std::vector<std::string>& ids, bool has_more) {
  auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
  response->set_status(static_cast<fenwel::ds::ResultStatus>(status));
  for (const std::string& id : ids) {
    fenwel::ds::Item* item = response->add_item();
    item->set_id(id);
    item->set_title("title of " + id);
    item->set_mime_type("text/plain");
  }
  response->set_has_more(has_more);
  return response;
}

// Makes the response of the given read (counted from 0) of an endless page.
using PageGenerator = std::function<std::unique_ptr<fenwel::ds::ItemQueryResponse>(int)>;
// Runs a page's answer later, the way a cloud answers from its transport.
using AnswerPoster = std::function<void(Closure)>;

// Hands out its responses in order, one per page read; past the last one it repeats it. With a
// generator it makes every response instead; with a poster it answers later.
class ScriptedQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  // The request is copied, so Query() stays valid after the caller's own request is gone.
  ScriptedQueryPage(const fenwel::ds::ItemQueryRequest& request,
                    std::deque<fenwel::ds::ItemQueryResponse> responses, CachingInfo needs,
                    PageGenerator generator = nullptr, AnswerPoster poster = nullptr)
      : request_(request),
        responses_(std::move(responses)),
        needs_(needs),
        generator_(std::move(generator)),
        poster_(std::move(poster)) {}

  // Picks the response first and then answers. A generator wins over the scripted responses; with
  // neither, current_ is left as it was, which is null on a first read.
  void GetNextQueryPage(QueryPageCallback done) override {
    if (generator_) {
      // The counter is raised only after this, so the generator sees 0 for the first read.
      current_ = generator_(reads);
    } else if (!responses_.empty()) {
      current_ = std::make_unique<fenwel::ds::ItemQueryResponse>(responses_.front());
      // The last response is never popped. With A and B scripted, the reads give A, B, B and so
      // on.
      if (responses_.size() > 1) responses_.pop_front();
    }
    ++reads;
    // The page must already be owned by a shared_ptr, so make it with make_shared and not on the
    // stack. The cast is needed because the answer is typed as LocalQueryPage.
    auto self = std::dynamic_pointer_cast<LocalQueryPage>(shared_from_this());
    if (poster_) {
      // The captured self keeps the page alive until the poster runs the answer, even if the
      // source has moved on to another page.
      poster_([self, done]() { done(self); });
    } else {
      done(self);
    }
  }
  // Hands over ownership, so QueryResponse() is null afterwards until another read fills current_.
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    return std::move(current_);
  }
  std::shared_ptr<const fenwel::ds::ItemQueryResponse> GetSharedResponse() override {
    return nullptr;
  }
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override { return current_.get(); }
  const fenwel::ds::ItemQueryRequest& Query() const override { return request_; }
  void GetCachingInfo(std::function<void(CachingInfo)> done) override { done(needs_); }
  // The size is only recorded; the scripted responses keep their length whatever is asked for.
  void SetPageSize(int page_size) override { page_sizes.push_back(page_size); }

  int reads = 0;
  std::vector<int> page_sizes;

 private:
  fenwel::ds::ItemQueryRequest request_;
  std::deque<fenwel::ds::ItemQueryResponse> responses_;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> current_;
  CachingInfo needs_;
  PageGenerator generator_;
  AnswerPoster poster_;
};

class ScriptedCloudSource : public CloudDataSource {
 public:
  // The pages of the next Query; with none scripted a query answers one empty SUCCESS page.
  void ScriptQuery(std::vector<std::unique_ptr<fenwel::ds::ItemQueryResponse>> pages,
                   CachingInfo needs = {false, true}) {
    std::deque<fenwel::ds::ItemQueryResponse> copies;
    // The pages are copied by value, so none of the pointers may be null.
    for (auto& page : pages) copies.push_back(*page);
    // Scripts queue up, one for each Query. An empty list still counts as a script: its page
    // answers with a null response, not with the empty SUCCESS page an unscripted query gets.
    scripted_queries_.push_back({std::move(copies), needs});
  }
  // The next Query's page makes every response with `generator`.
  void ScriptEndlessQuery(PageGenerator generator, CachingInfo needs = {false, false}) {
    // One generator is held at a time, so a second call before the next Query replaces the first.
    // It also goes ahead of any queued scripts, which wait for the query after it.
    endless_ = std::move(generator);
    endless_needs_ = needs;
  }
  void ScriptQuery(std::unique_ptr<fenwel::ds::ItemQueryResponse> page,
                   CachingInfo needs = {false, true}) {
    std::vector<std::unique_ptr<fenwel::ds::ItemQueryResponse>> pages;
    pages.push_back(std::move(page));
    ScriptQuery(std::move(pages), needs);
  }

  void Initialize(const options::InitializeOptions&, const std::set<fenwel::ds::ItemFieldSelector>&,
                  bool, std::shared_ptr<BlockingIoRunnerHolder>, std::shared_ptr<TaskRunner>,
                  std::shared_ptr<TaskRunner>, StatusCallback callback) override {
    // The callback runs before Initialize returns, so the caller must be ready for its answer
    // inside the call.
    callback(SUCCESS);
  }
  void SetMetricsDelegate(MetricsDelegate*) override {}
  void Shutdown() override { ++shutdowns; }
  void GetFeatureSwitches(SettingsCallback callback) override {
    ++feature_switch_reads;
    callback(feature_switch_status, feature_switches);
  }
  void GetAccount(AccountCallback callback) override { callback(account_status, account); }
  // Chooses a script in the order endless, queued, default, makes a page from it and starts the
  // first read itself. Without a poster the callback has therefore run before Query returns, and
  // last_page->reads is at least 1.
  void Query(int32_t page_size, const ItemQuery& query,
             std::function<void(std::shared_ptr<LocalQueryPage>)> callback) override {
    // Recorded before answering, so a callback that runs at once already finds its own query in
    // the list.
    queries.push_back(query);
    query_page_sizes.push_back(page_size);
    std::deque<fenwel::ds::ItemQueryResponse> responses;
    CachingInfo needs{false, true};
    if (endless_) {
      last_page = std::make_shared<ScriptedQueryPage>(query, std::move(responses), endless_needs_,
                                                      std::move(endless_), poster);
      // A moved-from std::function has an unspecified state. Clearing it makes sure the generator
      // serves one query and the next falls back to the queue.
      endless_ = nullptr;
      last_page->GetNextQueryPage(std::move(callback));
      return;
    }
    if (!scripted_queries_.empty()) {
      responses = std::move(scripted_queries_.front().first);
      needs = scripted_queries_.front().second;
      // The pages and needs are taken out first, because the pop destroys the entry they came
      // from.
      scripted_queries_.pop_front();
    } else {
      responses.push_back(*MakeResponse(SUCCESS, {}, false));
    }
    // The page gets a copy of poster as it is now; setting poster later affects only pages made by
    // later queries.
    last_page =
        std::make_shared<ScriptedQueryPage>(query, std::move(responses), needs, nullptr, poster);
    last_page->GetNextQueryPage(std::move(callback));
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request, QueryCallback callback) override {
    by_id_requests.push_back(request);
    // The ids asked for do not filter anything: every call gets a fresh copy of by_ids_response,
    // so the test must fill it to suit the request.
    callback(std::make_unique<fenwel::ds::ItemQueryResponse>(by_ids_response));
  }
  void ListChanges(std::vector<fenwel::ds::ListChangesRequest>, ChangesCallback callback) override {
    callback(UNSUPPORTED, {});
  }
  void Create(const MutateItemRequest&, MutateCallback callback) override { Unsupported(callback); }
  void Copy(const MutateItemRequest&, MutateCallback callback) override { Unsupported(callback); }
  void Update(const MutateItemRequest&, MutateCallback callback) override { Unsupported(callback); }
  void Delete(const MutateItemRequest&, MutateCallback callback) override { Unsupported(callback); }
  void Remove(const MutateItemRequest&, MutateCallback callback) override { Unsupported(callback); }
  void BatchMutate(std::vector<BatchContext>, std::shared_ptr<ContentCache>,
                   BatchCallback callback) override {
    callback({});
  }
  void GetDumpStats(StatsCallback callback) override { callback(UNSUPPORTED, {}); }
  int64_t PauseLeftMs() override { return 0; }
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                       QueryCallback callback) override {
    team_fenwel_requests.push_back(request);
    callback(std::make_unique<fenwel::ds::ItemQueryResponse>(team_fenwels_response));
  }
  void FetchCloudIds(IdsCallback callback) override { callback(UNSUPPORTED, {}); }
  void ListRevisions(const fenwel::ds::ListRevisionsRequest&, RevisionsCallback callback) override {
    callback(fenwel::ds::ListRevisionsResponse());
  }
  void DownloadContent(const std::string&, const std::string&, int64_t, int64_t, bool,
                       ChunkDispatcher*, ChunkCallback, StatusCallback done) override {
    // The chunk callback is never called; the caller hears only the final status.
    done(UNSUPPORTED);
  }
  void DownloadThumbnail(const std::string&, ChunkCallback, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void GetRootId(TextCallback callback) override {
    ++root_id_reads;
    callback(root_id);
  }
  void GetResumableUploadUrl(const fenwel::ds::Item&, const MutateItemRequest&,
                             UrlCallback callback) override {
    callback(UNSUPPORTED, "");
  }
  void FetchResumableUploadStatus(const std::string&, OffsetCallback callback) override {
    callback(UNSUPPORTED, -1);
  }
  void ResumableUpload(const std::string&, const fenwel::ds::Item&, int64_t, int64_t,
                       std::shared_ptr<ContentInputStream>, std::shared_ptr<ContentCache>,
                       MutateCallback callback) override {
    Unsupported(callback);
  }
  // Code under test gets a null credential here and must not dereference it.
  sparrin::client::AuthorizationCredential* credential() override { return nullptr; }
  void SetShutdownCallback(Closure) override {}

  // When set, query pages answer through it.
  AnswerPoster poster;
  // Grows in step with query_page_sizes, so the same index in both describes one call.
  std::vector<ItemQuery> queries;
  std::vector<int32_t> query_page_sizes;
  // Null until the first Query, then the page of the latest one. Tests can read its counters here
  // even after the caller has let it go.
  std::shared_ptr<ScriptedQueryPage> last_page;
  std::vector<fenwel::ds::FindByIdsRequest> by_id_requests;
  fenwel::ds::ItemQueryResponse by_ids_response;
  std::vector<fenwel::ds::TeamFenwelQueryRequest> team_fenwel_requests;
  fenwel::ds::ItemQueryResponse team_fenwels_response;
  std::string root_id;
  int root_id_reads = 0;
  // The account and the feature switches start out as if offline. A test that wants them to
  // succeed must set the status as well as the value, since both are passed on as they stand.
  Status account_status = UNAVAILABLE_WHILE_OFFLINE;
  fenwel::ds::Account account;
  Status feature_switch_status = UNAVAILABLE_WHILE_OFFLINE;
  fenwel::ds::UserPrefList feature_switches;
  int feature_switch_reads = 0;
  int shutdowns = 0;

 private:
  // Mutations carry their status inside the response and not as a separate argument, so the
  // refusal has to be built as a message.
  static void Unsupported(const MutateCallback& callback) {
    fenwel::ds::MutateItemResponse response;
    response.set_status(fenwel::ds::UNSUPPORTED);
    callback(response);
  }

  // The front entry belongs to the next Query that finds no generator set.
  std::deque<std::pair<std::deque<fenwel::ds::ItemQueryResponse>, CachingInfo>> scripted_queries_;
  PageGenerator endless_;
  // Read only while endless_ is set; ScriptEndlessQuery assigns the two together.
  CachingInfo endless_needs_;
};

}  // namespace brannic::testing
