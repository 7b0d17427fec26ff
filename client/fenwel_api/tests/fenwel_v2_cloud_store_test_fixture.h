// The cloud store tests' fixtures: the store over curl against the fake cloud, on a task
// thread and a transport thread as the facade runs it, and one fixture per job of the store.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include "client/base/blocking_io.h"
#include "client/base/tests/test_support.h"
#include "client/base/thread.h"
#include "client/base/trace.h"
#include "client/common/sqlite_query_page.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/fenwel_util.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "sparrin/clients/cpp/util/url.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_metrics_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/scripted_http_transport.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::fenwel_api {

using brannic::testing::CurlHttpTransport;
using brannic::testing::FakeCloud;
using brannic::testing::RecordingMetricsDelegate;
using brannic::testing::ScopedLogCapture;
using brannic::testing::ScriptedHttpTransport;

// Counts lines, not occurrences: a captured line that holds the fragment twice still adds one.
inline int CountLines(ScopedLogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const auto& line : log.sink().lines()) {
    if (line.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// The one query value of `name` in a fake-cloud log entry, or "<absent>".
inline std::string Query(const Json::Value& entry, const char* name) {
  // A parameter the request did not carry reads as null here, and one sent twice fails the size
  // check. Both give "<absent>", so a test that gets a value back also knows the parameter was
  // sent exactly once.
  const Json::Value& values = entry["query"][name];
  return values.isArray() && values.size() == 1 ? values[0].asString() : "<absent>";
}

// Each logged header is an array with the name first. The name is compared letter for letter, case
// included, so the caller must spell it as the log does.
inline bool HasHeader(const Json::Value& entry, const std::string& name) {
  for (const Json::Value& header : entry["headers"]) {
    if (header[0].asString() == name) return true;
  }
  return false;
}

inline std::unique_ptr<sparrin::client::OAuth2Credential> Credential() {
  auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
  credential->set_access_token(FakeCloud::kToken);
  return credential;
}

// The store as the facade runs it: HTTP on a transport thread, answers on the task thread.
class StoreTest : public brannic::testing::FakeCloudSuite {
 protected:
  // The options are only filled in here and are read when Start makes the store, so a test that
  // needs other options changes options_ before it calls Start.
  void SetUp() override {
    FakeCloudSuite::SetUp();
    options_.set_backend_type(CUSTOM);
    options_.set_custom_api_host(cloud_->Url(""));
    options_.set_opaque_value_24(3);
  }

  void TearDown() override {
    // Handlers hold the store: drain both threads before they stop.
    Drain();
    // The store goes before the threads because it was given their task runners. With task_ null,
    // a later Drain returns at once and no longer touches curl_, which dangles once the store has
    // destroyed its transport.
    store_.reset();
    task_.reset();
    transport_thread_.reset();
  }

  // Ownership of the transport moves to the caller and from there to the store; curl_ stays behind
  // as a plain pointer so that Drain can post to the transport. It is valid only as long as the
  // store lives.
  std::unique_ptr<sparrin::client::HttpTransport> Curl() {
    // The options point at the configuration's error handler: the store keeps it alive.
    config_ = std::make_unique<sparrin::client::TransportConfig>();
    // This is a copy of the configuration's defaults, so setting the certificate path affects this
    // transport alone.
    sparrin::client::TransportOptions transport_options = config_->default_transport_options();
    transport_options.set_ca_certificates_path(cloud_->ca_path());
    auto curl = std::make_unique<CurlHttpTransport>(transport_options);
    // Thumbnails live on the content host; the fake answers for it too.
    curl->AddConnectTo("content.example.com:443:127.0.0.1:" + std::to_string(cloud_->port()));
    curl_ = curl.get();
    return curl;
  }

  // Makes and initializes the store on the task thread; `same_runner` hands the task runner in
  // as the transport runner as well.
  void Start(std::unique_ptr<sparrin::client::HttpTransport> transport = nullptr,
             bool same_runner = false) {
    task_ = std::make_unique<Thread>("task", nullptr);
    transport_thread_ = std::make_unique<Thread>("transport", nullptr);
    // Curl() also fills config_, so it must run before config_ is moved out below. A test that
    // brings its own transport leaves config_ and curl_ null: the store then gets a null
    // configuration, and Drain skips the curl step.
    if (!transport) transport = Curl();
    store_ = MakeFenwelV2CloudStore(options_, std::move(config_), std::move(transport),
                                    Credential(), nullptr, tracer_);
    OnTask([&] {
      store_->SetMetricsDelegate(&metrics_);
      Status status = GENERIC_ERROR;
      int calls = 0;
      // The callback must run before Initialize returns, since the answer is checked right behind
      // the call. It writes to locals of this lambda by reference, which holds only for such an
      // immediate answer.
      store_->Initialize(init_options_, {}, false, Borrowed(&platform_), task_->task_runner(),
                         same_runner ? task_->task_runner() : transport_thread_->task_runner(),
                         [&](Status answered) {
                           status = answered;
                           ++calls;
                         });
      EXPECT_EQ(status, SUCCESS);
      EXPECT_EQ(calls, 1);
    });
  }

  // Blocks the calling thread until the work has run, which is why capturing by reference is
  // enough. Calling it from the task thread would deadlock: the thread would wait for a task
  // queued behind itself.
  void OnTask(std::function<void()> work) {
    std::promise<void> done;
    task_->PostTask(Location("OnTask", "test", 0), [&] {
      work();
      done.set_value();
    });
    done.get_future().get();
  }

  // Lets every answer already on its way reach the task thread.
  void Drain() {
    if (!task_) return;
    // One round follows the path of an answer: transport, transport thread, task thread. A handler
    // reached at the end of a round may post new work to an earlier stage, so the round is
    // repeated to carry such follow-ups along as well.
    for (int round = 0; round < 3; ++round) {
      if (curl_ != nullptr) {
        std::promise<void> done;
        curl_->Post([&] { done.set_value(); });
        done.get_future().get();
      }
      std::promise<void> hop;
      // The transport thread exists even when Start was told to use the task runner for both
      // roles, so this hop needs no special case.
      transport_thread_->PostTask(Location("Drain", "test", 0), [&] { hop.set_value(); });
      hop.get_future().get();
      OnTask([] {});
    }
  }

  // Issues `call` on the task thread and waits for the value its callback hands over.
  template <typename T>
  T Await(std::function<void(std::function<void(T)>)> call) {
    // The promise and the counter are shared with the callback because a late second answer could
    // arrive after this function has returned; locals on the stack would be gone by then.
    auto answer = std::make_shared<std::promise<T>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    OnTask([&] {
      call([answer, calls](T value) {
        // Only the first answer sets the promise, since setting it twice would throw inside the
        // handler. Further answers are just counted and show up in the check at the end.
        if (++*calls == 1) answer->set_value(std::move(value));
      });
    });
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    T value = future.get();
    // Gives a surplus callback time to arrive before the count is checked; without it a store that
    // answers twice could pass unnoticed.
    Drain();
    EXPECT_EQ(calls->load(), 1);
    return value;
  }

  std::string RootId() {
    // T is a string by value, so the id is copied out of the callback's reference before the
    // callback returns.
    return Await<std::string>(
        [&](auto done) { store_->GetRootId([done](const std::string& id) { done(id); }); });
  }

  fenwel::ds::MutateItemResponse Remove(const MutateItemRequest& request) {
    return Await<fenwel::ds::MutateItemResponse>([&](auto done) {
      store_->Remove(request, [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
    });
  }

  fenwel::ds::MutateItemResponse Delete(const MutateItemRequest& request) {
    return Await<fenwel::ds::MutateItemResponse>([&](auto done) {
      store_->Delete(request, [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
    });
  }

  using Ids = std::pair<Status, std::vector<std::string>>;
  Ids CloudIds() {
    // Await carries a single value, so callbacks with a status and a payload are folded into a
    // pair. The same is done for the stats and the feature switches.
    return Await<Ids>([&](auto done) {
      store_->FetchCloudIds([done](Status status, const std::vector<std::string>& ids) {
        done({status, ids});
      });
    });
  }

  using Stats = std::pair<Status, fenwel::ds::VorskStats>;
  Stats DumpStats() {
    return Await<Stats>([&](auto done) {
      store_->GetDumpStats([done](Status status, const fenwel::ds::VorskStats& stats) {
        done({status, stats});
      });
    });
  }

  using Prefs = std::pair<Status, fenwel::ds::UserPrefList>;
  Prefs FeatureSwitches() {
    return Await<Prefs>([&](auto done) {
      store_->GetFeatureSwitches([done](Status status, const fenwel::ds::UserPrefList& prefs) {
        done({status, prefs});
      });
    });
  }

  Json::Value ApiLog() { return cloud_->Log(true); }

  // A real recorder over a capturing sink for the store made by the next Start.
  void Trace(int32_t min_level, bool force) {
    // Start copies tracer_ into the store, so a call after Start has no effect on the store
    // already running.
    trace_sink_ = std::make_shared<brannic::testing::CapturingTraceSink>();
    recorder_ = std::make_unique<TraceRecorder>(trace_sink_, min_level, force);
    tracer_ = recorder_.get();
  }

  // Declared first: outlives the store and its threads.
  std::shared_ptr<brannic::testing::CapturingTraceSink> trace_sink_;
  std::unique_ptr<TraceRecorder> recorder_;
  TraceRecorder* tracer_ = nullptr;
  FenwelOptions options_;
  options::InitializeOptions init_options_;
  BlockingIoRunnerHolder platform_{nullptr, nullptr};
  // The store holds a plain pointer to this member, so it has to stay in place until the store is
  // gone.
  RecordingMetricsDelegate metrics_;
  std::unique_ptr<Thread> task_;
  std::unique_ptr<Thread> transport_thread_;
  CurlHttpTransport* curl_ = nullptr;
  std::unique_ptr<sparrin::client::TransportConfig> config_;
  std::shared_ptr<CloudDataSource> store_;
};

// Makes content in which a wrong offset shows. The i * 7 term alone repeats after 256 bytes; the i
// / 251 term shifts each later stretch. Byte 0 is 0, and byte 256 is (1792 + 1) & 0xff = 1, so two
// blocks of 256 bytes do not look alike.
inline std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

class ContentTest : public StoreTest {
 protected:
  // What one download delivered: the final status, the chunks joined in order of arrival, how many
  // there were, and whether the store announced a whole-file answer.
  struct Download {
    Status status = GENERIC_ERROR;
    std::string bytes;
    int chunks = 0;
    bool told_whole_file = false;
  };

  // `answer` is what the chunk callback says to each chunk; `takes_whole_file`: what it says when
  // told that the answer is the whole file; `file_size`: the file's size the callback knows, if
  // any.
  Download Fetch(const std::string& id, const std::string& revision, int64_t offset, int64_t length,
                 Status answer = SUCCESS, bool takes_whole_file = false, int64_t file_size = -1) {
    // Shared by both chunk callbacks, which the store owns after the move below and may keep
    // longer than this call lasts.
    auto got = std::make_shared<Download>();
    Status status = Await<Status>([&](auto done) {
      ChunkCallback chunks = [got, answer](DataBuffer chunk) {
        got->bytes.append(reinterpret_cast<const char*>(chunk.data()),
                          static_cast<size_t>(chunk.size()));
        ++got->chunks;
        // The same answer goes back for each chunk, so a status other than SUCCESS is returned
        // from the very first one, after its bytes were recorded.
        return answer;
      };
      chunks.set_on_whole_file([got, takes_whole_file] {
        got->told_whole_file = true;
        return takes_whole_file;
      });
      chunks.set_file_size(file_size);
      store_->DownloadContent(id, revision, offset, length, true, nullptr, std::move(chunks),
                              [done](Status status) { done(status); });
    });
    got->status = status;
    // Copied only after Await has drained the threads, so a chunk that arrives behind the final
    // status is still counted.
    return *got;
  }

  void SeedFile(const std::string& id, const std::string& content) {
    Json::Value seed;
    seed["files"][0]["id"] = id;
    seed["files"][0]["title"] = id;
    seed["files"][0]["content_base64"] = brannic::testing::Base64Encode(content);
    cloud_->Seed(seed);
    // The result is dropped: the log is read purely for the effect the call has on it, before the
    // test makes requests of its own.
    ApiLog();
  }

  std::string WriteSource(const std::string& content) {
    std::string path = dir_.path() + "/source";
    // The path is the same on each call and "wb" truncates, so a second source replaces the first.
    // Write a new one only when no open stream still reads the old one. Binary mode keeps the
    // bytes as given.
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    return path;
  }

  fenwel::ds::MutateItemResponse Upload(const std::string& url, const fenwel::ds::Item& item,
                                        int64_t offset, int64_t length,
                                        std::shared_ptr<ContentInputStream> input) {
    return Await<fenwel::ds::MutateItemResponse>([&](auto done) {
      store_->ResumableUpload(url, item, offset, length, input, Borrowed(&cache_),
                              [done](const fenwel::ds::MutateItemResponse& r) { done(r); });
    });
  }

  // The fake keeps content as base64 under the file's id. The decode is checked, so damaged state
  // fails the test here instead of returning as short content.
  std::string StoredContent(const std::string& id) {
    std::string encoded = cloud_->State()["content"][id].asString();
    std::string decoded;
    EXPECT_TRUE(sparrin::client::Base64Decode(encoded, &decoded));
    return decoded;
  }

  brannic::testing::TempDir dir_;
  // Lent to the store for uploads, not given away. Members of this class are destroyed before
  // those of StoreTest, but TearDown has dropped store_ by then.
  brannic::testing::FileContentCache cache_;
};

class MutationTest : public StoreTest {
 protected:
  using Answer = fenwel::ds::MutateItemResponse;
  // Takes the operation as a member pointer, so one helper serves all store calls that share this
  // signature, and a test can run the same checks over several of them.
  Answer Run(void (CloudDataSource::*operation)(const MutateItemRequest&,
                                                CloudDataSource::MutateCallback),
             const MutateItemRequest& request) {
    return Await<Answer>([&](auto done) {
      ((*store_).*operation)(request, [done](const Answer& answer) { done(answer); });
    });
  }

  std::unique_ptr<fenwel::ds::ItemQueryResponse> Find(const std::vector<std::string>& ids) {
    fenwel::ds::FindByIdsRequest request;
    for (const std::string& id : ids) request.add_id(id);
    auto found = Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
      store_->QueryByIds(request, [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
        done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
      });
    });
    // Returns a copy, so the caller owns its response alone. A null answer from the store is not
    // expected here, because the pointer is dereferenced unchecked.
    return std::make_unique<fenwel::ds::ItemQueryResponse>(*found);
  }

  static Json::Value Body(const Json::Value& entry) {
    Json::Value body;
    // A body that is not JSON fails the test and prints the raw text; the function still returns,
    // so the checks that follow run on whatever was parsed.
    EXPECT_TRUE(Json::Reader().parse(entry["body"].asString(), body)) << entry["body"].asString();
    return body;
  }

  // Gives the value of the first header with that exact name; a repeated header's later values are
  // not seen.
  static std::string Header(const Json::Value& entry, const std::string& name) {
    for (const Json::Value& pair : entry["headers"]) {
      if (pair[0].asString() == name) return pair[1].asString();
    }
    return "<absent>";
  }
};

class BatchMutateTest : public MutationTest {
 protected:
  using Answers = std::vector<fenwel::ds::MutateItemResponse>;
  Answers Batch(std::vector<CloudDataSource::BatchContext> contexts) {
    // BatchContext holds unique pointers, so the contexts can only be moved. BatchMutate consumes
    // them, and a test that repeats a batch has to build it again.
    auto shared = std::make_shared<std::vector<CloudDataSource::BatchContext>>(std::move(contexts));
    return Await<Answers>([&](auto done) {
      store_->BatchMutate(std::move(*shared), Borrowed(&cache_),
                          [done](const Answers& answers) { done(answers); });
    });
  }

  // A create, a copy, a delete, an update and a content upload, in that order.
  std::vector<CloudDataSource::BatchContext> FiveKinds(
      std::shared_ptr<brannic::testing::FileInputStream> input) {
    // The order matters to the tests, which match answers to requests by index. Entries 0 to 3
    // carry a request; entry 4 has none and carries an item with a stream in its place.
    std::vector<CloudDataSource::BatchContext> contexts(5);
    auto request = [](MutateItemRequest::Type type) {
      auto made = std::make_unique<MutateItemRequest>();
      made->set_type(type);
      return made;
    };
    contexts[0].request = request(MutateItemRequest::CREATE);
    contexts[0].request->set_existing_item_id("g1");
    contexts[0].request->set_title("New");
    contexts[1].request = request(MutateItemRequest::COPY);
    contexts[1].request->set_source_id("a");
    contexts[2].request = request(MutateItemRequest::DELETE);
    contexts[2].request->set_id("b");
    contexts[3].request = request(MutateItemRequest::UPDATE);
    contexts[3].request->set_id("a");
    contexts[3].request->set_title("A2");
    contexts[4].item_for_content_upload = std::make_unique<fenwel::ds::Item>();
    contexts[4].item_for_content_upload->set_id("c");
    contexts[4].item_for_content_upload->set_mime_type("application/octet-stream");
    contexts[4].content_stream = input;
    return contexts;
  }

  void SeedThree() {
    Json::Value seed;
    // The ids match those used by FiveKinds and UpdateDeleteUpdate, with titles "Ta", "Tb" and
    // "Tc", so an update to "A2" or "C2" is a visible change.
    for (const char* id : {"a", "b", "c"}) {
      Json::Value file;
      file["id"] = id;
      file["title"] = std::string("T") + id;
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    ApiLog();
  }

  std::string Source(const std::string& content) {
    std::string path = dir_.path() + "/source";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
    return path;
  }

  brannic::testing::TempDir dir_;
  brannic::testing::FileContentCache cache_;
};

// Update a, delete b, update c, plain format.
inline std::vector<CloudDataSource::BatchContext> UpdateDeleteUpdate() {
  std::vector<CloudDataSource::BatchContext> contexts(3);
  for (auto& context : contexts) context.request = std::make_unique<MutateItemRequest>();
  contexts[0].request->set_type(MutateItemRequest::UPDATE);
  contexts[0].request->set_id("a");
  contexts[0].request->set_title("A2");
  contexts[1].request->set_type(MutateItemRequest::DELETE);
  contexts[1].request->set_id("b");
  contexts[2].request->set_type(MutateItemRequest::UPDATE);
  contexts[2].request->set_id("c");
  contexts[2].request->set_title("C2");
  return contexts;
}

class TeamSpaceTest : public MutationTest {
 protected:
  std::unique_ptr<fenwel::ds::ItemQueryResponse> List() {
    auto found = Await<std::shared_ptr<fenwel::ds::ItemQueryResponse>>([&](auto done) {
      store_->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(),
                              [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                                done(std::shared_ptr<fenwel::ds::ItemQueryResponse>(std::move(r)));
                              });
    });
    return std::make_unique<fenwel::ds::ItemQueryResponse>(*found);
  }
};

class ChangesTest : public StoreTest {
 protected:
  using Responses = std::vector<std::shared_ptr<fenwel::ds::ListChangesResponse>>;
  using Listed = std::pair<Status, Responses>;

  Listed List(const std::vector<fenwel::ds::ListChangesRequest>& requests) {
    return Await<Listed>([&](auto done) {
      store_->ListChanges(
          requests,
          [done](Status status,
                 std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> responses) {
            // Turned into shared pointers so that the whole result can be copied into the pair and
            // on through Await.
            Responses shared;
            for (auto& response : responses) shared.emplace_back(std::move(response));
            done({status, shared});
          });
    });
  }

  static fenwel::ds::ListChangesRequest Feed(int32_t max_results, const std::string& team = "") {
    fenwel::ds::ListChangesRequest request;
    request.set_start_change_id(1);
    request.set_max_results(max_results);
    // An empty team leaves the field unset, which is a different request from one with an empty id
    // in it.
    if (!team.empty()) request.set_team_fenwel_id(team);
    return request;
  }

  // The API requests inside the batches, without the batches themselves.
  Json::Value Parts() {
    Json::Value parts(Json::arrayValue);
    for (const Json::Value& entry : ApiLog()) {
      if (entry["path"].asString() != "/batch") parts.append(entry);
    }
    return parts;
  }

  void SeedFiles(int count) {
    Json::Value seed;
    for (int i = 0; i < count; ++i) {
      Json::Value file;
      // Starting at 100000 keeps the ids equally long, so sorting them as text gives the numeric
      // order: f100009 comes before f100010, where f9 would come after f10.
      file["id"] = "f" + std::to_string(100000 + i);
      file["title"] = "F";
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    ApiLog();
  }
};

class QueryPageTest : public StoreTest {
 protected:
  using Page = std::shared_ptr<LocalQueryPage>;
  Page Run(int32_t page_size, const ItemQuery& query) {
    return Await<Page>(
        [&](auto done) { store_->Query(page_size, query, [done](Page page) { done(page); }); });
  }
  Page Next(const Page& page) {
    return Await<Page>(
        [&](auto done) { page->GetNextQueryPage([done](Page next) { done(next); }); });
  }
  // The list requests the fake saw.
  Json::Value Lists() {
    Json::Value lists(Json::arrayValue);
    for (const Json::Value& entry : ApiLog()) {
      // The whole path is compared, so requests whose path merely begins this way are left out.
      if (entry["path"].asString() == "/fenwel/apiv2/files") lists.append(entry);
    }
    return lists;
  }
  void SeedFiles(const std::vector<std::string>& titles) {
    Json::Value seed;
    for (size_t i = 0; i < titles.size(); ++i) {
      // The cast picks the int overload of the JSON index operator; a size_t would be ambiguous.
      // Ids follow the position in titles: the third title belongs to "q2".
      seed["files"][static_cast<int>(i)]["id"] = "q" + std::to_string(i);
      seed["files"][static_cast<int>(i)]["title"] = titles[i];
    }
    cloud_->Seed(seed);
    ApiLog();
  }
};

class TraceTest : public BatchMutateTest {
 protected:
  struct Span {
    std::string name;
    std::string function;
    std::vector<std::pair<std::string, std::string>> arguments;
  };

  // Spans begun since the last call, in order.
  std::vector<Span> Begun() {
    std::vector<Span> spans;
    std::vector<TraceEvent> events = trace_sink_->events();
    // Reads a snapshot from the first unseen event on. With 4 events seen and 7 recorded, it looks
    // at 4, 5 and 6.
    for (size_t i = seen_events_; i < events.size(); ++i) {
      if (events[i].phase() != TraceEvent::BEGIN) continue;
      Span span{events[i].name(), events[i].location().function_name(), {}};
      for (const TraceEventArgument& argument : events[i].argument()) {
        span.arguments.emplace_back(argument.name(), argument.value());
      }
      spans.push_back(span);
    }
    // Events that did not begin a span count as seen too, or the index would no longer fit the
    // sink's list.
    seen_events_ = events.size();
    return spans;
  }

  // Field-event notifications since the last call.
  std::vector<brannic::testing::CapturingTraceSink::FieldEventCall> FieldEvents() {
    auto calls = trace_sink_->field_events();
    std::vector<brannic::testing::CapturingTraceSink::FieldEventCall> fresh(
        calls.begin() + static_cast<std::ptrdiff_t>(seen_field_events_), calls.end());
    seen_field_events_ = calls.size();
    return fresh;
  }

  static std::string CodeName(int32_t code) {
    return FieldEvent_Name(static_cast<FieldEvent>(code));
  }

  // Both counts are positions in the lists of one sink, so a test calls Trace once and before
  // either reader.
  size_t seen_events_ = 0;
  size_t seen_field_events_ = 0;
};

}  // namespace brannic::fenwel_api
