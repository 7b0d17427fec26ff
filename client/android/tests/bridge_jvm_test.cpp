// The Java bridge in a real JVM (-Xcheck:jni): the load hook and its tables, handles, global
// references, Java exceptions thrown into every callback and delegate method, the platform
// delegate and HTTP transport over Java against the fake cloud (its attempts' time limit kept on
// the delegate's manual clock among them), and the client, live-item, query-page and scroll-list
// natives called from Java.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jni.h>

#include "client/android/brannic_peer.h"
#include "client/android/bridge_registration.h"
#include "client/android/http_transport_jni.h"
#include "client/android/java_callbacks.h"
#include "client/android/jni_support.h"
#include "client/android/method_ids.h"
#include "client/android/platform_delegate_jni.h"
#include "client/android/tests/bridge_jvm_fixture.h"
#include "client/base/execution_context.h"
#include "client/base/thread.h"
#include "client/common/brannic_impl.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/fenwel_config.h"
#include "client/proto/http_scroll.pb.h"
#include "client/sync/sync_engine.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/data/async_data_reader.h"
#include "testing/filesync/api_request_kinds.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/temp_dir.h"
#include "testing/filesync/throttled_link.h"
#include "testing/filesync/unsupported_brannic.h"
#include "testing/jvm/ChildRun.h"
#include "testing/jvm/Jvm.h"

namespace brannic::jni {
namespace {

TEST_F(BridgeJvmTest, TheLoadHookRegistersEveryClassAndZeroHandlesAreIgnored) {
  // A second load registers the same tables again.
  EXPECT_EQ(JNI_OnLoad(testsupport::Jvm::shared().vm(), nullptr), JNI_VERSION_1_6);
  EXPECT_NE(GetMethodIds().platform_delegate_has_brannic_lock, nullptr);
  EXPECT_EQ(CallLong("leanbridge__CloudStore_Factory", "native_createFake", "()J"), 0);
  for (const char* type :
       {"leanbridge__Brannic", "leanbridge__CloudStore", "leanbridge__HttpRequestContext",
        "leanbridge__LiveItem", "leanbridge__PlatformDelegate_NetworkStatusChangeCallback",
        "leanbridge__PlatformDelegate_Task", "leanbridge__QueryPage", "leanbridge__ScrollList"}) {
    SCOPED_TRACE(type);
    CallVoid(type, "native_close", "(J)V", jlong{0});
  }
}

TEST_F(BridgeJvmTest, CurrentEnvIsNullAfterUnload) {
  JavaVM* vm = testsupport::Jvm::shared().vm();
  EXPECT_EQ(CurrentEnv(), env_);
  JNI_OnUnload(vm, nullptr);
  EXPECT_EQ(CurrentEnv(), nullptr);
  EXPECT_EQ(GetJavaVm(), nullptr);
  ASSERT_EQ(JNI_OnLoad(vm, nullptr), JNI_VERSION_1_6);
  EXPECT_EQ(CurrentEnv(), env_);
}

TEST_F(BridgeJvmTest, ACallbackThePeerDoesNotKeepIsReleased) {
  jobject recorder = New("RecordingCallback");
  const int64_t before = GlobalRef::LiveCount();
  fenwel::ds::ItemQueryRequest query;
  query.set_id("x");
  CallVoid("leanbridge__Brannic", "native_queryAll",
           "(J[B[B" BRANNIC_CB("leanbridge__Brannic_ItemQueryCallback") ")V", jlong{0},
           Bytes(query), Bytes(std::string()), recorder);
  EXPECT_EQ(GlobalRef::LiveCount(), before);
  ASSERT_EQ(Int(recorder, "count"), 1);
  fenwel::ds::ItemQueryResponse response;
  ASSERT_TRUE(response.ParsePartialFromString(BytesArg(recorder, 0, 0)));
  EXPECT_EQ(response.status(), fenwel::ds::INVALID_ARGUMENT);
  EXPECT_EQ(
      CallLong("leanbridge__Brannic", "native_registerChangeNotifyObserver",
               "(J" BRANNIC_CB("leanbridge__Brannic_ListChangesCallback") ")J", jlong{0}, recorder),
      -1);
  EXPECT_EQ(GlobalRef::LiveCount(), before);
}

// Every Java callback thrown into once: the native side clears the exception (none reaches the
// caller), and the callback got its one answer.
TEST_F(BridgeJvmTest, AThrowingCallbackIsClearedOnTheNativeSide) {
  struct Case {
    const char* name;
    std::function<void(jobject recorder)> trigger;
    int status_arg;  // -1: no status to check
    int status;
  };
  const std::string query = fenwel::ds::ItemQueryRequest().SerializePartialAsString();
  const std::string no_bytes;
  const Case cases[] = {
      {"InitializeCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_initialize",
                  "(JJ[B" BRANNIC_CB("leanbridge__Brannic_InitializeCallback") ")V", jlong{0},
                  jlong{0}, Bytes(no_bytes), r);
       },
       0, INVALID_ARGUMENT},
      {"ItemQueryCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_queryByIds",
                  "(J[B" BRANNIC_CB("leanbridge__Brannic_ItemQueryCallback") ")V", jlong{0},
                  Bytes(no_bytes), r);
       },
       -1, 0},
      {"MutateItemCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_copy",
                  "(J[B" BRANNIC_CB("leanbridge__Brannic_MutateItemCallback") ")V", jlong{0},
                  Bytes(no_bytes), r);
       },
       -1, 0},
      {"PollForChangesCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_pollForChanges",
                  "(J" BRANNIC_CB("leanbridge__Brannic_PollForChangesCallback") ")V", jlong{0}, r);
       },
       0, INVALID_ARGUMENT},
      {"GetAccountCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_getAccount",
                  "(J" BRANNIC_CB("leanbridge__Brannic_GetAccountCallback") ")V", jlong{0}, r);
       },
       0, INVALID_ARGUMENT},
      {"VoidCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_setFullCacheCorpusForTest",
                  "(J" BRANNIC_CB("leanbridge__Brannic_VoidCallback") ")V", jlong{0}, r);
       },
       0, INVALID_ARGUMENT},
      {"Brannic_QueryPageCallback",
       [&](jobject r) {
         CallVoid("leanbridge__Brannic", "native_queryPaged",
                  "(J[B[B" BRANNIC_CB("leanbridge__Brannic_QueryPageCallback") ")V", jlong{0},
                  Bytes(query), Bytes(no_bytes), r);
       },
       -1, 0},
      {"QueryPage_QueryPageCallback",
       [&](jobject r) {
         CallVoid("leanbridge__QueryPage", "native_getNextQueryPage",
                  "(J" BRANNIC_CB("leanbridge__QueryPage_QueryPageCallback") ")V", jlong{0}, r);
       },
       -1, 0},
      {"ScrollList_ItemCallback",
       [&](jobject r) {
         CallVoid("leanbridge__ScrollList", "native_tryGetItem",
                  "(JI" BRANNIC_CB("leanbridge__ScrollList_ItemCallback") ")V", jlong{0}, jint{0},
                  r);
       },
       1, INVALID_ARGUMENT},
      {"ScrollList_LiveItemCallback",
       [&](jobject r) {
         CallVoid("leanbridge__ScrollList", "native_getLiveItem",
                  "(JI" BRANNIC_CB("leanbridge__ScrollList_LiveItemCallback") ")V", jlong{0},
                  jint{2}, r);
       },
       1, INVALID_ARGUMENT},
      {"ScrollList_StatusCallback",
       [&](jobject r) {
         CallVoid("leanbridge__ScrollList", "native_loadMore",
                  "(J" BRANNIC_CB("leanbridge__ScrollList_StatusCallback") ")V", jlong{0}, r);
       },
       0, INVALID_ARGUMENT},
      {"ScrollList_OnCreatedCallback",
       [&](jobject r) {
         jobject quiet = New("RecordingCallback");
         CallVoid("leanbridge__ScrollList_Factory", "native_create",
                  "(J[BIIZ" BRANNIC_CB("leanbridge__ScrollList_OnCreatedCallback")
                      BRANNIC_CB("leanbridge__ScrollList_StatusCallback")
                          BRANNIC_CB("leanbridge__ScrollList_OnResetCallback") ")V",
                  jlong{0}, Bytes(query), jint{10}, jint{20}, JNI_FALSE, r, quiet, quiet);
       },
       0, INVALID_ARGUMENT},
      {"ScrollList_OnResetCallback",
       [&](jobject r) { ScrollListResetToJava(ShareGlobalRef(env_, r))(); }, -1, 0},
      {"ListChangesCallback",
       [&](jobject r) {
         ListChangesToJava(ShareGlobalRef(env_, r))(fenwel::ds::ListChangesResponse());
       },
       -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobject recorder = New("RecordingCallback");
    CallOn(recorder, "throwOnNextCall", "()V");
    c.trigger(recorder);
    NoPendingException(c.name);
    ASSERT_EQ(Int(recorder, "count"), 1);
    if (c.status_arg >= 0) {
      EXPECT_EQ(IntArg(recorder, 0, c.status_arg), c.status);
    }
    // Handles handed to Java are Java's to close, thrown or not.
    if (std::string(c.name).find("QueryPageCallback") != std::string::npos) {
      CallVoid("leanbridge__QueryPage", "native_close", "(J)V", LongArg(recorder, 0, 0));
    }
    if (std::string(c.name) == "ScrollList_LiveItemCallback") {
      CallVoid("leanbridge__LiveItem", "native_close", "(J)V", LongArg(recorder, 0, 0));
    }
    if (std::string(c.name) == "ScrollList_OnCreatedCallback") {
      CallVoid("leanbridge__ScrollList", "native_close", "(J)V", LongArg(recorder, 0, 3));
    }
  }
}

TEST_F(BridgeJvmTest, LiveItemsReadFromJava) {
  fenwel::ds::Item item;
  item.set_id("item-\xf0\x9f\x98\x80");
  item.set_title("Caf\xc3\xa9");
  item.set_stable_id(-5);
  for (const char* feature : {"a", "b", "c"}) item.add_folder_features(feature);
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::UNKNOWN);
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::GLIMRA);
  std::string bytes = item.SerializePartialAsString();
  bytes += std::string("\xe2\x03\x02\x08\x28", 5);  // a space of 40, kept as an unknown value
  const jlong handle =
      CallLong("leanbridge__LiveItem_Factory", "native_create", "([B)J", Bytes(bytes));
  ASSERT_NE(handle, 0);
  auto text = [&](const char* name) {
    return StringOf(env_, static_cast<jstring>(CallObject("leanbridge__LiveItem", name,
                                                          "(J)Ljava/lang/String;", handle)));
  };
  EXPECT_EQ(text("native_id"), "item-\xf0\x9f\x98\x80");
  EXPECT_EQ(text("native_title"), "Caf\xc3\xa9");
  EXPECT_EQ(text("native_owner"), "");
  EXPECT_EQ(text("native_sharingUser"), "");
  EXPECT_EQ(text("native_folderFeatures"), "a|b|c");
  EXPECT_EQ(CallInt("leanbridge__LiveItem", "native_spacesBitset", "(J)I", handle), 9);
  EXPECT_EQ(CallLong("leanbridge__LiveItem", "native_folderColorRgb", "(J)J", handle), -1);
  EXPECT_EQ(CallLong("leanbridge__LiveItem", "native_stableId", "(J)J", handle), -5);
  EXPECT_FALSE(CallBool("leanbridge__LiveItem", "native_pinned", "(J)Z", handle));
  CallVoid("leanbridge__LiveItem", "native_close", "(J)V", handle);
  // Bytes that do not parse make no live item.
  EXPECT_EQ(
      CallLong("leanbridge__LiveItem_Factory", "native_create", "([B)J", Bytes(bytes.substr(0, 4))),
      0);
}

// The platform delegate over the Java test delegate.
class JavaDelegateTest : public BridgeJvmTest {
 protected:
  void SetUp() override {
    BridgeJvmTest::SetUp();
    java_ = NewWith("TestPlatformDelegate", "(Ljava/lang/String;)V",
                    locals_.keep(env_->NewStringUTF("")));
    ASSERT_NE(java_, nullptr);
    delegate_ = std::make_shared<JniPlatformDelegate>(GlobalRef(env_, java_));
  }
  void TearDown() override {
    CallOn(java_, "closeAll", "()V");
    BridgeJvmTest::TearDown();
  }
  void ThrowOnNext(const char* operation) {
    CallOn(java_, "throwOnNext", "(Ljava/lang/String;)V",
           locals_.keep(env_->NewStringUTF(operation)));
  }
  int RunReady() { return Int(java_, "runReady"); }

  jobject java_ = nullptr;
  std::shared_ptr<JniPlatformDelegate> delegate_;
};

TEST_F(JavaDelegateTest, ExecuteQueuesInJavaAndRunsWhenJavaRunsTheTask) {
  int runs = 0;
  delegate_->Execute(0, [&] { ++runs; });
  EXPECT_EQ(Long(java_, "lastDelay"), 0);
  delegate_->Execute(0x80000000u, [&] { runs += 100; });
  // Widened without sign extension: a large positive delay.
  EXPECT_EQ(Long(java_, "lastDelay"), jlong{0x80000000});
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(RunReady(), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Int(java_, "pendingTasks"), 1);
}

TEST_F(JavaDelegateTest, ThrowingDelegateMethodsAreClearedAndTurnIntoFailures) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  ThrowOnNext("execute");
  delegate_->Execute(0, [held] { ++*held; });
  held.reset();
  NoPendingException("execute");
  EXPECT_TRUE(watch.expired()) << "the dropped task keeps its closure";
  EXPECT_EQ(RunReady(), 0);

  ThrowOnNext("isOnline");
  EXPECT_FALSE(delegate_->IsOnline());
  NoPendingException("isOnline");
  EXPECT_TRUE(delegate_->IsOnline());
  CallOn(java_, "setOnline", "(Z)V", JNI_FALSE);
  EXPECT_FALSE(delegate_->IsOnline());

  auto listener_state = std::make_shared<std::vector<bool>>();
  std::weak_ptr<std::vector<bool>> listener_watch = listener_state;
  ThrowOnNext("listen");
  delegate_->ListenForNetworkStatusChange(
      [s = listener_state](bool online) { s->push_back(online); });
  NoPendingException("listenForNetworkStatusChange");
  std::vector<bool> heard;
  delegate_->ListenForNetworkStatusChange([&heard](bool online) { heard.push_back(online); });
  listener_state.reset();
  EXPECT_TRUE(listener_watch.expired());
  CallOn(java_, "reportNetwork", "(Z)V", JNI_TRUE);
  EXPECT_EQ(heard, std::vector<bool>{true});
}

// A host whose execute or listen throws still owns the handle it was given: one that closed it
// before throwing has freed it, one that kept it runs it and closes it later. The bridge frees
// neither (a double free, or a use after free, otherwise) and leaks neither.
TEST_F(JavaDelegateTest, AHandleGivenToACallThatThrowsIsTheHostsToCloseOrKeep) {
  int runs = 0;
  ThrowOnNext("execute");
  delegate_->Execute(0, [&] { runs += 100; });
  NoPendingException("execute");
  ThrowOnNext("executeKeeping");
  delegate_->Execute(0, [&] { ++runs; });
  NoPendingException("execute");
  EXPECT_EQ(RunReady(), 1);
  EXPECT_EQ(runs, 1);

  std::vector<bool> heard;
  ThrowOnNext("listen");
  delegate_->ListenForNetworkStatusChange([&heard](bool) { heard.push_back(false); });
  NoPendingException("listenForNetworkStatusChange");
  ThrowOnNext("listenKeeping");
  delegate_->ListenForNetworkStatusChange([&heard](bool online) { heard.push_back(online); });
  NoPendingException("listenForNetworkStatusChange");
  CallOn(java_, "reportNetwork", "(Z)V", JNI_TRUE);
  EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST_F(JavaDelegateTest, AClientThreadAttachesItselfAndDetachesWhenItEnds) {
  Thread thread("brannic_thread", nullptr);
  std::promise<bool> online;
  thread.PostTask(Location("Test", "test", __LINE__), [&] {
    const bool was_attached = CurrentEnv() != nullptr;
    const bool answer = delegate_->IsOnline();
    online.set_value(!was_attached && answer && CurrentEnv() != nullptr);
  });
  EXPECT_TRUE(online.get_future().get());
  thread.Stop();
}

// The client's cooperative contexts run on stacks of their own, from which the VM refuses Java
// calls: those calls go through the bridge's call thread and still reach Java, in order.
TEST_F(JavaDelegateTest, CallsFromAnExecutionContextStackStillReachJava) {
  EXPECT_TRUE(OnThreadStack());
  bool on_own_stack = true;
  bool online = false;
  std::vector<int> order;
  {
    ExecutionContextPool pool;
    pool.Run([&](ExecutionContext*) {
      on_own_stack = OnThreadStack();
      delegate_->Execute(0, [&] { order.push_back(1); });
      online = delegate_->IsOnline();
      delegate_->Execute(0, [&] { order.push_back(2); });
    });
  }
  delegate_->Execute(0, [&] { order.push_back(3); });
  EXPECT_FALSE(on_own_stack);
  EXPECT_TRUE(online);
  // The queued execute calls are made before the direct one overtakes them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (order.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
    NoPendingException("awaitTask");
    RunReady();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// HTTP through doHttpRequest over HttpsURLConnection to the fake cloud.
class JavaHttpTest : public FakeCloudJvmTest {
 protected:
  void SetUp() override {
    FakeCloudJvmTest::SetUp();
    if (HasFatalFailure()) return;
    config_.ResetDefaultTransportFactory(
        std::make_unique<JniHttpTransportFactory>(&config_, ShareGlobalRef(env_, java_)));
    transport_ = config_.NewDefaultTransportOrDie();
  }
  void TearDown() override {
    transport_.reset();
    FakeCloudJvmTest::TearDown();
  }
  std::unique_ptr<sparrin::client::HttpRequest> About() {
    auto request = transport_->NewHttpRequest("GET");
    request->set_url(cloud_->Url("/fenwel/apiv2/about"));
    request->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
    return request;
  }
  void ThrowOnNext(const char* operation) {
    CallOn(java_, "throwOnNext", "(Ljava/lang/String;)V",
           locals_.keep(env_->NewStringUTF(operation)));
  }
  // Starts an asynchronous execution through `start` and runs the delegate's tasks until it ends.
  sparrin::client::Status AwaitAsync(
      const std::function<void(sparrin::client::HttpRequestCallback)>& start) {
    std::optional<sparrin::client::Status> status;
    start([&](sparrin::client::HttpRequest* done) { status = done->state()->status(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!status && std::chrono::steady_clock::now() < deadline) {
      env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
      NoPendingException("awaitTask");
      Int(java_, "runReady");
    }
    return status.value_or(sparrin::client::Status(sparrin::client::UNKNOWN, "no answer"));
  }

  sparrin::client::TransportConfig config_;
  std::unique_ptr<sparrin::client::HttpTransport> transport_;
};

TEST_F(JavaHttpTest, SynchronousRequestsCompleteBeforeDoHttpRequestReturns) {
  EXPECT_EQ(transport_->id(), "JavaAndroid");
  auto request = About();
  sparrin::client::Status status = request->Execute();
  ASSERT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(request->response()->http_code(), 200);
  std::string body;
  ASSERT_TRUE(request->response()->GetBodyString(&body).ok());
  EXPECT_NE(body.find("\"kind\""), std::string::npos) << body;
  EXPECT_NE(request->response()->FindHeaderValue("content-type"), nullptr);
  EXPECT_EQ(Int(java_, "asyncRequests"), 0);
}

TEST_F(JavaHttpTest, AnAsynchronousRequestAnsweredOnAJavaThreadCompletesThroughExecute) {
  auto request = About();
  std::optional<int32_t> code;
  std::thread::id completed_on;
  request->ExecuteAsync([&](sparrin::client::HttpRequest* finished) {
    code = finished->response()->http_code();
    completed_on = std::this_thread::get_id();
  });
  // Java answers on its own thread; the completion waits for the delegate's task queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!code && std::chrono::steady_clock::now() < deadline) {
    env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
    NoPendingException("awaitTask");
    Int(java_, "runReady");
  }
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 200);
  EXPECT_EQ(completed_on, std::this_thread::get_id());
  EXPECT_EQ(Int(java_, "asyncRequests"), 1);
}

TEST_F(JavaHttpTest, ABodyGoesOutAndJavaFailuresBecomeTransportFailures) {
  auto create = transport_->NewHttpRequest("POST");
  create->set_url(cloud_->Url("/fenwel/apiv2/files"));
  create->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
  create->AddHeader("Content-Type", "application/json");
  create->set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString(
      R"({"title":"From Java","mimeType":"text/plain"})"));
  ASSERT_TRUE(create->Execute().ok());
  EXPECT_EQ(create->response()->http_code(), 200);
  Json::Value log = cloud_->Log();
  ASSERT_GE(log.size(), 1u);
  EXPECT_NE(log[log.size() - 1]["body"].asString().find("From Java"), std::string::npos);

  ThrowOnNext("http");
  auto thrown = About();
  sparrin::client::Status status = thrown->Execute();
  NoPendingException("doHttpRequest");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(thrown->response()->state()->transport_status().error_message(),
            "Java exception in doHttpRequest");

  auto refused = transport_->NewHttpRequest("GET");
  refused->set_url("https://127.0.0.1:1/nothing-listens-here");
  EXPECT_FALSE(refused->Execute().ok());
  EXPECT_EQ(refused->response()->state()->transport_status().error_code(), 14);
}

// A file's content as the client uploads it: read asynchronously, each answer from a thread of
// the reader's own, a few bytes at a time.
class ThreadedBodyReader : public sparrin::client::AsyncDataReader {
 public:
  explicit ThreadedBodyReader(std::string bytes) : bytes_(std::move(bytes)) {}
  ~ThreadedBodyReader() override {
    for (std::thread& answer : answers_) answer.join();
  }
  bool HasError() const override { return false; }
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    const size_t count = std::min<size_t>({static_cast<size_t>(max), 5, bytes_.size() - next_});
    std::memcpy(buffer, bytes_.data() + next_, count);
    next_ += count;
    answers_.emplace_back(
        [count, callback = std::move(callback)] { callback(static_cast<int64_t>(count)); });
  }
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override {
    callback(static_cast<int64_t>(bytes_.size()));
  }
  bool Rewind() override {
    next_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  size_t next_ = 0;
  std::vector<std::thread> answers_;
};

TEST_F(JavaHttpTest, AnAsynchronouslyReadBodyReachesJavaWhole) {
  const std::string body = R"({"title":"Read a few bytes at a time","mimeType":"text/plain"})";
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous execution" : "synchronous execution");
    auto create = transport_->NewHttpRequest("POST");
    create->set_url(cloud_->Url("/fenwel/apiv2/files"));
    create->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
    create->AddHeader("Content-Type", "application/json");
    create->AddHeader("Content-Length", std::to_string(body.size()));
    create->set_async_content_reader(std::make_unique<ThreadedBodyReader>(body));
    std::optional<int32_t> code;
    if (async) {
      create->ExecuteAsync([&](sparrin::client::HttpRequest* finished) {
        code = finished->response()->http_code();
      });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!code && std::chrono::steady_clock::now() < deadline) {
        env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
        NoPendingException("awaitTask");
        Int(java_, "runReady");
      }
    } else {
      sparrin::client::Status status = create->Execute();
      ASSERT_TRUE(status.ok()) << status.error_message();
      code = create->response()->http_code();
    }
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 200);
    Json::Value log = cloud_->Log();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[log.size() - 1]["body"].asString(), body) << log.toStyledString();
  }
}

// The host signs every request it is handed, whatever it carries: no request of any kind, sent
// either way, follows a redirect off the origin it started at (another host, http, another port),
// and one to itself ends at the redirect limit with the token only ever sent to the API.
TEST_F(JavaHttpTest, NoRequestTheHostSignsFollowsARedirectOffItsOrigin) {
  CallOn(java_, "setBearerToken", "(Ljava/lang/String;)V",
         locals_.keep(env_->NewStringUTF(testing::FakeCloud::kToken)));
  const std::string path = "/fenwel/apiv2/about";
  std::vector<std::pair<std::string, std::string>> targets = {
      {"http", "http" + cloud_->Url(path).substr(5)},
      {"another port", "https://127.0.0.1:1" + path},
  };
  if (cloud_->second_port() != 0) targets.push_back({"another host", cloud_->SecondHostUrl(path)});
  struct Kind {
    const char* method;
    const char* body;  // null: none
    bool async_body;
  };
  const Kind kinds[] = {{"GET", nullptr, false}, {"DELETE", nullptr, false},
                        {"POST", "{}", false},   {"PUT", "{\"a\":1}", false},
                        {"PUT", "bytes", true},  {"POST", "upload", true}};
  auto make = [&](const Kind& kind) {
    auto request = transport_->NewHttpRequest(kind.method);
    request->set_url(cloud_->Url(path));
    if (kind.body != nullptr) {
      request->AddHeader("Content-Type", "application/json");
      if (kind.async_body) {
        request->AddHeader("Content-Length", std::to_string(std::strlen(kind.body)));
        request->set_async_content_reader(std::make_unique<ThreadedBodyReader>(kind.body));
      } else {
        request->set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString(kind.body));
      }
    }
    return request;
  };
  auto run = [&](sparrin::client::HttpRequest* request, bool async) {
    if (!async) return request->Execute();
    return AwaitAsync([&](auto callback) { request->ExecuteAsync(std::move(callback)); });
  };
  for (const bool async : {false, true}) {
    for (const Kind& kind : kinds) {
      // 308 is the upload protocol's "Resume Incomplete", no redirect: it is never followed.
      for (const int code : {301, 302, 303, 307, 308}) {
        // Asynchronous execution takes the same redirect step: two codes prove it there.
        if (async && (code == 301 || code == 303)) continue;
        for (const auto& [where, location] : targets) {
          SCOPED_TRACE(std::string(kind.method) +
                       (kind.async_body ? " (read asynchronously) " : " ") + std::to_string(code) +
                       " to " + where + (async ? ", asynchronous" : ""));
          cloud_->Log(true);
          Json::Value redirect;
          redirect[0]["status"] = code;
          redirect[0]["headers"]["Location"] = location;
          cloud_->Script(path, redirect);
          auto request = make(kind);
          const sparrin::client::Status status = run(request.get(), async);
          if (code == 308) {
            EXPECT_EQ(request->response()->http_code(), 308) << status.error_message();
          } else {
            EXPECT_FALSE(status.ok());
            EXPECT_NE(request->state()->transport_status().error_message().find(
                          "redirect to another origin"),
                      std::string::npos)
                << request->state()->transport_status().error_message();
          }
          const Json::Value log = cloud_->Log(true);
          EXPECT_EQ(log.size(), 1u) << log.toStyledString();
          for (const Json::Value& entry : log) {
            EXPECT_FALSE(entry.isMember("host")) << entry.toStyledString();
          }
        }
      }
    }
  }
  // To itself: every hop is the API's, and the redirect limit ends it.
  Json::Value loop;
  for (int i = 0; i < 10; ++i) {
    loop[i]["status"] = 302;
    loop[i]["headers"]["Location"] = cloud_->Url(path);
  }
  cloud_->Log(true);
  cloud_->Script(path, loop);
  auto looping = make(kinds[0]);
  EXPECT_FALSE(looping->Execute().ok());
  EXPECT_NE(looping->state()->transport_status().error_message().find("max_redirects"),
            std::string::npos)
      << looping->state()->transport_status().error_message();
  const Json::Value log = cloud_->Log(true);
  EXPECT_EQ(log.size(), 6u) << log.toStyledString();
  for (const Json::Value& entry : log) EXPECT_FALSE(entry.isMember("host"));
}

// Every kind of request the files API client makes, through the Java transport whose host signs
// it: its first answer a redirect to another host, that host gets nothing signed and the call
// fails saying why (308 is the upload protocol's answer and no redirect: it is not followed).
TEST_F(JavaHttpTest, NoApiRequestKindSendsAnotherHostAnythingSigned) {
  if (cloud_->second_port() == 0) GTEST_SKIP() << "no second loopback address";
  CallOn(java_, "setBearerToken", "(Ljava/lang/String;)V",
         locals_.keep(env_->NewStringUTF(testing::FakeCloud::kToken)));
  // As on Android: the C++ credential is empty and the Java host signs.
  sparrin::client::OAuth2Credential credential;
  fenwel_api::FenwelApiService service(cloud_->Url("/"), config_.NewDefaultTransportOrDie());
  auto run = [&](fenwel_api::FenwelApiRequest* request, bool async) {
    if (!async) return request->Execute();
    return AwaitAsync([&](auto callback) { request->ExecuteAsync(std::move(callback)); });
  };
  for (const testing::ApiRequestKind& kind : testing::ApiRequestKinds()) {
    for (const int code : {301, 302, 303, 307, 308}) {
      for (const bool async : {false, true}) {
        // Asynchronous execution takes the same redirect step: two codes prove it there.
        if (async && code != 302 && code != 307) continue;
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(code) +
                     (async ? ", asynchronous" : ""));
        const std::string path = std::string("/") + kind.path;
        testing::ScriptRedirectToSecondHost(cloud_, path, code);
        auto request = kind.make(&service, &credential);
        const sparrin::client::Status status = run(request.get(), async);
        sparrin::client::HttpRequest* http = request->mutable_http_request();
        if (code == 308) {
          EXPECT_EQ(http->response()->http_code(), 308) << status.error_message();
        } else {
          EXPECT_FALSE(status.ok());
          EXPECT_NE(
              http->state()->transport_status().error_message().find("redirect to another origin"),
              std::string::npos)
              << http->state()->transport_status().error_message();
        }
        const Json::Value log = cloud_->Log(true);
        ASSERT_GE(log.size(), 1u);
        EXPECT_EQ(log[0]["path"].asString(), path);
        EXPECT_EQ(testing::SecondHostAuthorizations(log), std::vector<std::string>{});
        // Refused before it was sent: the second host got nothing at all.
        EXPECT_EQ(log.size(), 1u) << log.toStyledString();
      }
    }
  }
}

// An upload body whose reader fails part-way, synchronous or read asynchronously: Java is told by
// an IOException, so the cloud gets no request at all, never a complete one of the bytes read
// before the failure.
class FailingBody : public sparrin::client::AsyncDataReader {
 public:
  explicit FailingBody(size_t good) : good_(good) {}
  bool HasError() const override { return failed_; }
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    if (sent_ >= good_) {
      failed_ = true;
      callback(-1);
      return;
    }
    const size_t count = std::min<size_t>({static_cast<size_t>(max), 7, good_ - sent_});
    std::memset(buffer, 'x', count);
    sent_ += count;
    callback(static_cast<int64_t>(count));
  }
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override { callback(78); }
  bool Rewind() override {
    sent_ = 0;
    return !failed_;
  }

 private:
  size_t good_;
  size_t sent_ = 0;
  bool failed_ = false;
};

TEST_F(JavaHttpTest, ABodyThatCannotBeReadAbortsTheRequestInJava) {
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous execution" : "synchronous execution");
    cloud_->Log(true);
    auto create = transport_->NewHttpRequest("POST");
    create->set_url(cloud_->Url("/fenwel/apiv2/files"));
    create->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
    create->AddHeader("Content-Type", "application/json");
    create->set_async_content_reader(std::make_unique<FailingBody>(21));
    std::optional<sparrin::client::Status> status;
    if (async) {
      create->ExecuteAsync(
          [&](sparrin::client::HttpRequest* done) { status = done->state()->status(); });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!status && std::chrono::steady_clock::now() < deadline) {
        env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
        NoPendingException("awaitTask");
        Int(java_, "runReady");
      }
    } else {
      status = create->Execute();
    }
    NoPendingException("doHttpRequest");
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->ok());
    EXPECT_EQ(create->state()->http_code(), 0);
    EXPECT_EQ(create->state()->transport_status().error_message(), "Error reading request body");
    const Json::Value log = cloud_->Log(true);
    for (const Json::Value& entry : log) {
      EXPECT_NE(entry["path"].asString(), "/fenwel/apiv2/files") << entry.toStyledString();
    }
  }
}

// Byte i of a file the fake cloud makes from "content_size".
char PatternByte(int64_t i) { return static_cast<char>(i % 251); }

// A download through Java, whose code comes only after the body, into the client's chunk writer.
struct JavaDownload {
  sparrin::client::Status status;
  std::string bytes;        // what reached the chunk callback, in order
  int64_t before_code = 0;  // of those, the bytes handed on before the answer's code came
  int chunks = 0;
  // What a consumer keeps as the file's: every byte of a download that ended well, else only
  // those handed on as confirmed (unconfirmed ones are taken back).
  std::string content;
};

JavaDownload DownloadThroughJava(sparrin::client::HttpTransport* transport, const std::string& url,
                                 int64_t offset, int64_t length) {
  JavaDownload result;
  auto request = transport->NewHttpRequest("GET");
  request->set_url(url);
  request->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
  request->AddHeader("Range",
                     "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  sparrin::client::HttpRequest* raw = request.get();
  std::string confirmed_bytes;
  auto writer = std::make_unique<fenwel_api::ContentChunkWriter>(
      nullptr,
      [&result, &confirmed_bytes, raw](DataBuffer chunk, bool confirmed) {
        if (raw->response()->http_code() == 0) result.before_code += chunk.size();
        result.bytes.append(reinterpret_cast<const char*>(chunk.data()),
                            static_cast<size_t>(chunk.size()));
        if (confirmed) {
          confirmed_bytes.append(reinterpret_cast<const char*>(chunk.data()),
                                 static_cast<size_t>(chunk.size()));
        }
        ++result.chunks;
        return SUCCESS;
      },
      raw, length);
  writer->ExpectRange(offset, length);
  fenwel_api::ContentChunkWriter* chunks = writer.get();
  request->response()->set_body_writer(std::move(writer));
  result.status = request->Execute();
  const std::string range_error = chunks->RangeError(*request->response());
  if (result.status.ok() && !range_error.empty()) {
    result.status = sparrin::client::Status(sparrin::client::ABORTED, range_error);
  }
  result.content = result.status.ok() ? result.bytes : confirmed_bytes;
  return result;
}

// Java gives the code only after the body: a ranged download still streams as it comes, in
// bounded memory, and a download cut at any byte fails with what came before the cut, every byte
// the file's own.
TEST_F(JavaHttpTest, ARangedDownloadStreamsAsItComesAndACutOneFailsWithTheBytesBeforeTheCut) {
  constexpr int64_t kBig = 4 << 20;
  const std::string small = "The content of a small file, sixty-four bytes long: 0123456789..";
  ASSERT_EQ(small.size(), 64u);
  Json::Value seed;
  seed["files"][0]["id"] = "big";
  seed["files"][0]["title"] = "big.bin";
  seed["files"][0]["mimeType"] = "application/octet-stream";
  seed["files"][0]["content_size"] = Json::Int64{kBig};
  seed["files"][1]["id"] = "small";
  seed["files"][1]["title"] = "small.txt";
  seed["files"][1]["mimeType"] = "text/plain";
  seed["files"][1]["content_base64"] = testing::Base64Encode(small);
  cloud_->Seed(seed);

  const int64_t offset = 1000;
  JavaDownload big = DownloadThroughJava(
      transport_.get(), cloud_->Url("/fenwel/apiv2/files/big?alt=media"), offset, kBig - offset);
  ASSERT_TRUE(big.status.ok()) << big.status.error_message();
  ASSERT_EQ(static_cast<int64_t>(big.bytes.size()), kBig - offset);
  for (int64_t i = 0; i < kBig - offset; ++i) {
    ASSERT_EQ(big.bytes[static_cast<size_t>(i)], PatternByte(offset + i)) << "byte " << i;
  }
  EXPECT_GT(big.chunks, 1);
  EXPECT_EQ(big.before_code, kBig - offset) << "held until the code came";

  const std::string small_url = cloud_->Url("/fenwel/apiv2/files/small?alt=media");
  for (int cut = 0; cut < static_cast<int>(small.size()); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    Json::Value answer;
    answer[0]["apply"] = true;
    answer[0]["cut"] = cut;
    cloud_->Script("/fenwel/apiv2/files/small", answer);
    JavaDownload cut_short = DownloadThroughJava(transport_.get(), small_url, 0, 64);
    EXPECT_FALSE(cut_short.status.ok());
    EXPECT_LE(cut_short.bytes.size(), static_cast<size_t>(cut));
    EXPECT_EQ(cut_short.bytes, small.substr(0, cut_short.bytes.size()));
  }

  // An error answer's body never reaches the chunks.
  Json::Value missing;
  missing[0]["status"] = 404;
  missing[0]["reason"] = "notFound";
  missing[0]["message"] = "File not found: small";
  cloud_->Script("/fenwel/apiv2/files/small", missing);
  JavaDownload refused = DownloadThroughJava(transport_.get(), small_url, 0, 64);
  EXPECT_TRUE(refused.bytes.empty()) << refused.bytes;
}

// Java gives the code after the body: a body longer than any error body and without a
// Content-Range is a 200's whole file (a server that ignores the asked range), passed on as it
// comes, not held; a server that lies about its answer fails the download by name.
TEST_F(JavaHttpTest, ALongBodyBeforeItsCodeStreamsAsA200AndALyingAnswerFailsTheDownload) {
  constexpr int64_t kBig = 4 << 20;
  constexpr int64_t kHeld = 1 << 20;  // the most an answer may hold before its code
  Json::Value options;
  options["download_range"] = "ignore";
  cloud_->Reset(options);
  Json::Value seed;
  seed["files"][0]["id"] = "big";
  seed["files"][0]["title"] = "big.bin";
  seed["files"][0]["mimeType"] = "application/octet-stream";
  seed["files"][0]["content_size"] = Json::Int64{kBig};
  cloud_->Seed(seed);
  const std::string big_url = cloud_->Url("/fenwel/apiv2/files/big?alt=media");
  const int64_t offset = kHeld + 1000;
  JavaDownload ignored = DownloadThroughJava(transport_.get(), big_url, offset, kBig - offset);
  ASSERT_TRUE(ignored.status.ok()) << ignored.status.error_message();
  ASSERT_EQ(static_cast<int64_t>(ignored.bytes.size()), kBig - offset);
  for (int64_t i = 0; i < kBig - offset; ++i) {
    ASSERT_EQ(ignored.bytes[static_cast<size_t>(i)], PatternByte(offset + i)) << "byte " << i;
  }
  EXPECT_EQ(ignored.before_code, kBig - offset) << "held until the code came";

  // A 206 of other bytes than asked: nothing reaches the chunks.
  options["download_range"] = "from_zero";
  cloud_->Reset(options);
  cloud_->Seed(seed);
  JavaDownload misplaced = DownloadThroughJava(transport_.get(), big_url, offset, kBig - offset);
  EXPECT_FALSE(misplaced.status.ok());
  EXPECT_NE(misplaced.status.error_message().find("Content-Range"), std::string::npos)
      << misplaced.status.error_message();
  EXPECT_TRUE(misplaced.bytes.empty());

  struct Lie {
    const char* what;
    int status;
    const char* content_range;  // null: none
    size_t body;
    const char* message;
  };
  const Lie lies[] = {
      {"a 500 after a long body", 500, nullptr, 2 << 20, "500"},
      {"a 200 after a body its Content-Range gave as a 206's", 200, "bytes 0-63/64", 64,
       "HTTP 200 came after a body"},
      {"a 206 longer than its Content-Range", 206, "bytes 0-63/64", 100, "longer"},
      {"a 206 shorter than its Content-Range", 206, "bytes 0-63/64", 10, "shorter"},
      {"a 206 of other bytes", 206, "bytes 10-73/100", 64, "is not bytes 0-63"},
  };
  cloud_->Reset();
  const std::string url = cloud_->Url("/fenwel/apiv2/files/lie?alt=media");
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.what);
    Json::Value answer;
    answer[0]["status"] = lie.status;
    answer[0]["body"] = std::string(lie.body, 'x');
    if (lie.content_range != nullptr) answer[0]["headers"]["Content-Range"] = lie.content_range;
    cloud_->Script("/fenwel/apiv2/files/lie", answer);
    JavaDownload lied = DownloadThroughJava(transport_.get(), url, 0, 64);
    EXPECT_FALSE(lied.status.ok());
    EXPECT_NE(lied.status.error_message().find(lie.message), std::string::npos)
        << lied.status.error_message();
    // Whatever came before the code was handed on unconfirmed: none of it is the content.
    EXPECT_TRUE(lied.content.empty()) << lied.content.size() << " bytes of the lie kept";
  }
}

// A response body kept under a lock of its own, so the test can wait for the bytes Java wrote.
class WatchedBodyWriter : public sparrin::client::DataWriter {
 public:
  // Whether `count` bytes came within `timeout_ms` of real time.
  bool AwaitBytes(size_t count, int64_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return came_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return bytes_.size() >= count; });
  }
  std::string bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 protected:
  sparrin::client::Status DoClear() override {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    return sparrin::client::Status();
  }
  sparrin::client::Status DoWrite(int64_t count, const char* data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.append(data, static_cast<size_t>(count));
    came_.notify_all();
    return sparrin::client::Status();
  }
  std::unique_ptr<sparrin::client::DataReader> DoNewDataReader(
      sparrin::client::ReaderDeleter deleter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return sparrin::client::NewInMemoryDataReaderWithDeleter(
        bytes_.data(), static_cast<int64_t>(bytes_.size()), std::move(deleter));
  }

 private:
  std::mutex mutex_;
  std::condition_variable came_;
  std::string bytes_;
};

// The Java transport keeps each attempt's time limit on the native side, as Java is not told it,
// on the delegate's manual clock: the transport reads a clock that moves with it.
class JavaHttpTimeLimitTest : public JavaHttpTest {
 protected:
  static constexpr int64_t kWaitMs = 30000;  // real time, for what Java does meanwhile

  void SetUp() override {
    JavaHttpTest::SetUp();
    if (HasFatalFailure()) return;
    config_.ResetDefaultTransportFactory(
        std::make_unique<JniHttpTransportFactory>(&config_, ShareGlobalRef(env_, java_), &clock_));
    transport_ = config_.NewDefaultTransportOrDie();
  }
  void TearDown() override {
    // Held answers go, and Java finishes what it still does before the next test.
    cloud_->Reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Int(java_, "inFlight") > 0 && std::chrono::steady_clock::now() < deadline) {
      env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{10});
      NoPendingException("awaitTask");
    }
    EXPECT_EQ(Int(java_, "inFlight"), 0);
    JavaHttpTest::TearDown();
  }

  // Moves the delegate's clock and the transport's by `ms`, then runs the tasks due.
  void Advance(int64_t ms) {
    CallOn(java_, "advance", "(J)V", static_cast<jlong>(ms));
    clock_.AdvanceMillis(ms);
    Int(java_, "runReady");
  }
  int64_t Elapsed() { return (clock_.MonotonicNanos() - start_ns_) / 1000000; }

  struct Ended {
    std::optional<sparrin::client::Status> status;
    int64_t at_ms = -1;  // on the manual clock, from the start
  };
  // An asynchronous GET of `path` with a time limit of `limit_ms`, its body written into `body`.
  std::unique_ptr<sparrin::client::HttpRequest> Start(const std::string& path, int64_t limit_ms,
                                                      WatchedBodyWriter** body, Ended* ended) {
    auto request = transport_->NewHttpRequest("GET");
    request->set_url(cloud_->Url(path));
    request->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
    request->mutable_options()->timeout_ms = limit_ms;
    auto writer = std::make_unique<WatchedBodyWriter>();
    *body = writer.get();
    request->response()->set_body_writer(std::move(writer));
    start_ns_ = clock_.MonotonicNanos();
    request->ExecuteAsync([this, ended](sparrin::client::HttpRequest* done) {
      ended->status = done->state()->status();
      ended->at_ms = Elapsed();
    });
    return request;
  }
  // Whether the cloud logged a request for `path` within the wait: it has it, and holds it.
  bool CloudHas(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const Json::Value& entry : cloud_->Log()) {
        if (entry["path"].asString() == path) return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  testing::FakeClock clock_;
  int64_t start_ns_ = 0;
};

// An answer the server holds: the attempt ends as timed out at its limit, though Java still
// waits, and what Java gives once the server lets go reaches nothing.
TEST_F(JavaHttpTimeLimitTest, AHeldAnswerEndsTheAttemptAtItsLimitWhileJavaStillWaits) {
  Json::Value held;
  held[0]["hold"] = true;
  cloud_->Script("/fenwel/apiv2/about", held);
  WatchedBodyWriter* body = nullptr;
  Ended ended;
  auto request = Start("/fenwel/apiv2/about", 1000, &body, &ended);
  ASSERT_TRUE(CloudHas("/fenwel/apiv2/about")) << "the request never reached the cloud";
  Advance(999);
  EXPECT_FALSE(ended.status.has_value()) << "ended before its limit";
  Advance(1);
  ASSERT_TRUE(ended.status.has_value()) << "still waiting at its limit";
  EXPECT_EQ(ended.at_ms, 1000);
  EXPECT_EQ(ended.status->error_code(), sparrin::client::DEADLINE_EXCEEDED)
      << ended.status->error_message();
  EXPECT_EQ(request->state()->state_code(), sparrin::client::HttpRequestState::TIMED_OUT);
  EXPECT_EQ(Int(java_, "inFlight"), 1) << "Java was not still waiting";

  // The server lets go, as it would at 8 s: the late answer is Java's alone.
  Advance(7000);
  cloud_->Release();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Int(java_, "inFlight") > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  Int(java_, "runReady");
  EXPECT_EQ(request->state()->state_code(), sparrin::client::HttpRequestState::TIMED_OUT);
  EXPECT_EQ(request->state()->http_code(), 0);
  EXPECT_EQ(body->bytes(), "");
  EXPECT_EQ(Int(java_, "httpRequests"), 1);
}

// A synchronous attempt waits in Java, which only Java can end: an answer that comes past the
// limit still ends the attempt as timed out, at the first native Java calls, and what it brings
// reaches nothing.
TEST_F(JavaHttpTimeLimitTest, AnAnswerPastTheLimitOfASynchronousAttemptEndsItAtJavasFirstCall) {
  Json::Value held;
  held[0]["hold"] = true;
  cloud_->Script("/fenwel/apiv2/about", held);
  auto request = About();
  request->mutable_options()->timeout_ms = 1000;
  auto writer = std::make_unique<WatchedBodyWriter>();
  WatchedBodyWriter* body = writer.get();
  request->response()->set_body_writer(std::move(writer));
  // The server lets go once the limit has passed, while Java waits on this thread.
  std::thread server([this] {
    if (!CloudHas("/fenwel/apiv2/about")) return;
    clock_.AdvanceMillis(8000);
    cloud_->Release();
  });
  const sparrin::client::Status status = request->Execute();
  server.join();
  EXPECT_EQ(status.error_code(), sparrin::client::DEADLINE_EXCEEDED) << status.error_message();
  EXPECT_EQ(request->state()->state_code(), sparrin::client::HttpRequestState::TIMED_OUT);
  EXPECT_EQ(request->state()->http_code(), 0);
  EXPECT_EQ(request->response()->headers().size(), 0u);
  EXPECT_EQ(body->bytes(), "");
}

// The test host reads a body whole before it sends it: while the answer is then held, Java's bytes
// may still be on their way, at the floor rate at worst. The asynchronous attempt's timer lets it
// that time beyond its limit, and no more.
TEST_F(JavaHttpTimeLimitTest, AHeldAnswerAfterABodyTakenWholeEndsItsTimeAtTheFloorPastTheLimit) {
  constexpr int64_t kLimitMs = 1000;
  constexpr int64_t kBodyMs = 10000;  // at the floor rate
  const std::string content =
      testing::Pattern(kBodyMs / 1000 * sparrin::client::kFloorBytesPerSecond);
  const std::string path = "/upload/fenwel/apiv2/files";
  Json::Value held;
  held[0]["hold"] = true;
  cloud_->Script(path, held);
  auto request = transport_->NewHttpRequest("POST");
  request->set_url(cloud_->Url(path + "?uploadType=media"));
  request->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
  request->mutable_options()->timeout_ms = kLimitMs;
  request->set_content_reader(
      sparrin::client::NewInMemoryDataReader(content.data(), content.size()));
  Ended ended;
  start_ns_ = clock_.MonotonicNanos();
  request->ExecuteAsync([this, &ended](sparrin::client::HttpRequest* done) {
    ended.status = done->state()->status();
    ended.at_ms = Elapsed();
  });
  ASSERT_TRUE(CloudHas(path)) << "the request never reached the cloud";
  for (int64_t at = 0; at < kLimitMs + kBodyMs - 1; at += 1000) {
    Advance(std::min<int64_t>(1000, kLimitMs + kBodyMs - 1 - at));
    ASSERT_FALSE(ended.status.has_value()) << "ended at " << Elapsed() << " ms";
  }
  Advance(1);
  ASSERT_TRUE(ended.status.has_value()) << "still waiting past the body's time and the limit";
  EXPECT_EQ(ended.at_ms, kLimitMs + kBodyMs);
  EXPECT_EQ(ended.status->error_code(), sparrin::client::DEADLINE_EXCEEDED)
      << ended.status->error_message();
  EXPECT_EQ(Int(java_, "inFlight"), 1) << "Java was not still waiting";
}

// An answer whose bytes come at the very moment of the limit, before the timer set for it runs:
// they moved in time, and the attempt completes with them; the timer then finds it done.
TEST_F(JavaHttpTimeLimitTest, AnAnswerThatComesAtTheLimitBeforeItsTimerRunsIsKept) {
  constexpr int64_t kLimitMs = 1000;
  Json::Value held;
  held[0]["hold"] = true;
  held[0]["apply"] = true;
  cloud_->Script("/fenwel/apiv2/about", held);
  WatchedBodyWriter* body = nullptr;
  Ended ended;
  auto request = Start("/fenwel/apiv2/about", kLimitMs, &body, &ended);
  ASSERT_TRUE(CloudHas("/fenwel/apiv2/about")) << "the request never reached the cloud";
  CallOn(java_, "advance", "(J)V", static_cast<jlong>(kLimitMs));
  clock_.AdvanceMillis(kLimitMs);
  cloud_->Release();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (Int(java_, "inFlight") > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(Int(java_, "inFlight"), 0) << "Java never finished";
  Int(java_, "runReady");
  ASSERT_TRUE(ended.status.has_value());
  EXPECT_TRUE(ended.status->ok()) << ended.status->error_message();
  EXPECT_EQ(ended.at_ms, kLimitMs);
  EXPECT_EQ(request->response()->http_code(), 200);
  EXPECT_NE(body->bytes().find("\"kind\""), std::string::npos) << body->bytes();
}

// Limits with no end or none: the attempt waits for its answer however long the clocks run,
// setting at most one timer of the host's longest delay, and completes once the server lets go.
TEST_F(JavaHttpTimeLimitTest, AnAttemptWithoutALimitOrWithTheLongestWaitsForItsAnswer) {
  constexpr int64_t kTenDaysMs = int64_t{10} * 24 * 3600 * 1000;
  struct Case {
    const char* name;
    int64_t limit_ms;
    int timers;
  };
  const Case cases[] = {
      {"no limit", 0, 0},
      {"a negative limit", -1, 0},
      {"the longest limit", std::numeric_limits<int64_t>::max(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->Reset();
    Json::Value held;
    held[0]["hold"] = true;
    cloud_->Script("/fenwel/apiv2/about", held);
    const int executes = Int(java_, "executeCalls");
    WatchedBodyWriter* body = nullptr;
    Ended ended;
    auto request = Start("/fenwel/apiv2/about", c.limit_ms, &body, &ended);
    ASSERT_TRUE(CloudHas("/fenwel/apiv2/about")) << "the request never reached the cloud";
    EXPECT_EQ(Int(java_, "executeCalls") - executes, c.timers);
    if (c.timers > 0) {
      EXPECT_EQ(Long(java_, "lastDelay"), int64_t{std::numeric_limits<uint32_t>::max()});
    }
    for (int day = 0; day < 10; ++day) Advance(kTenDaysMs / 10);
    EXPECT_FALSE(ended.status.has_value()) << ended.status->error_message();
    cloud_->Release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!ended.status && std::chrono::steady_clock::now() < deadline) {
      env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
      NoPendingException("awaitTask");
      Int(java_, "runReady");
    }
    ASSERT_TRUE(ended.status.has_value()) << "the answer never came";
    EXPECT_TRUE(ended.status->ok()) << ended.status->error_message();
    EXPECT_EQ(request->response()->http_code(), 200);
  }
}

// Each asynchronous attempt leaves the host one timer, which outlives the attempt: those of
// attempts that completed, of requests destroyed, and of one destroyed while Java still waits for
// its answer run as nothing once due, and the host holds no more of them than attempts began
// within a limit.
TEST_F(JavaHttpTimeLimitTest, TimersOfEndedAttemptsAndDestroyedRequestsRunAsNothing) {
  constexpr int64_t kLimitMs = 1000;
  constexpr int kCompleted = 20;
  const int pending = Int(java_, "pendingTasks");
  std::vector<std::unique_ptr<sparrin::client::HttpRequest>> requests;
  std::vector<Ended> ended(kCompleted);
  for (int i = 0; i < kCompleted; ++i) {
    WatchedBodyWriter* body = nullptr;
    requests.push_back(Start("/fenwel/apiv2/about", kLimitMs, &body, &ended[i]));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  auto all_ended = [&] {
    return std::all_of(ended.begin(), ended.end(), [](const Ended& e) { return e.status; });
  };
  while (!all_ended() && std::chrono::steady_clock::now() < deadline) {
    env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
    NoPendingException("awaitTask");
    Int(java_, "runReady");
  }
  ASSERT_TRUE(all_ended()) << "an answer never came";
  for (const Ended& e : ended) EXPECT_TRUE(e.status->ok()) << e.status->error_message();
  EXPECT_EQ(Int(java_, "pendingTasks") - pending, kCompleted) << "not one timer an attempt";
  // Half the requests go before their timers are due, and one more is destroyed while held.
  requests.resize(kCompleted / 2);
  Json::Value held;
  held[0]["hold"] = true;
  cloud_->Script("/fenwel/apiv2/about", held);
  WatchedBodyWriter* body = nullptr;
  Ended held_ended;
  auto held_request = Start("/fenwel/apiv2/about", kLimitMs, &body, &held_ended);
  ASSERT_TRUE(CloudHas("/fenwel/apiv2/about")) << "the request never reached the cloud";
  held_request.reset();
  Advance(kLimitMs);
  EXPECT_EQ(Int(java_, "pendingTasks"), pending) << "a timer was set again or left";
  EXPECT_FALSE(held_ended.status.has_value()) << "a destroyed request was answered";
  cloud_->Release();
  requests.clear();
}

// Answers that trickle on the manual clock: a byte a second ends the attempt about its limit
// after it began, as timed out, with only the answer's own bytes taken; one a little above the
// floor rate, three times its limit long, comes whole.
TEST_F(JavaHttpTimeLimitTest, AnAnswerSlowerThanTheFloorEndsAboutItsLimitAndOneAboveItComesWhole) {
  std::string content(1800, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  constexpr int64_t kStepMs = 100;
  struct Case {
    const char* name;
    int64_t limit_ms;
    size_t bytes_per_step;  // let go each step
    int steps_per_release;
    bool completes;
  };
  const Case cases[] = {
      {"a byte a second", 10000, 1, 10, false},
      {"600 bytes a second", 1000, 60, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->Reset();
    Json::Value answer;
    answer[0]["status"] = 200;
    answer[0]["body_base64"] = testing::Base64Encode(content);
    answer[0]["trickle"] = "released";
    cloud_->Script("/fenwel/apiv2/about", answer);
    WatchedBodyWriter* body = nullptr;
    Ended ended;
    auto request = Start("/fenwel/apiv2/about", c.limit_ms, &body, &ended);
    ASSERT_TRUE(CloudHas("/fenwel/apiv2/about")) << "the request never reached the cloud";
    size_t released = 0;
    for (int step = 1; !ended.status.has_value() && Elapsed() < 100 * c.limit_ms; ++step) {
      if (step % c.steps_per_release == 0 && released < content.size()) {
        cloud_->Release(static_cast<int>(c.bytes_per_step));
        released += c.bytes_per_step;
        // Above the floor, the bytes must have come before the clock moves on.
        if (c.completes) {
          ASSERT_TRUE(body->AwaitBytes(released, kWaitMs)) << "Java never wrote the bytes let go";
        }
      }
      Advance(kStepMs);
      if (c.completes && released == content.size()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!ended.status && std::chrono::steady_clock::now() < deadline) {
          env_->CallBooleanMethod(java_, Method(java_, "awaitTask", "(J)Z"), jlong{100});
          NoPendingException("awaitTask");
          Int(java_, "runReady");
        }
      }
    }
    ASSERT_TRUE(ended.status.has_value()) << "still open after " << Elapsed() << " ms";
    const std::string got = body->bytes();
    EXPECT_EQ(got, content.substr(0, got.size())) << "a byte taken is not the answer's";
    if (c.completes) {
      EXPECT_TRUE(ended.status->ok()) << ended.status->error_message();
      EXPECT_EQ(got.size(), content.size());
      EXPECT_GE(ended.at_ms, 3 * c.limit_ms) << "the answer was not slow";
      continue;
    }
    EXPECT_EQ(ended.status->error_code(), sparrin::client::DEADLINE_EXCEEDED)
        << ended.status->error_message();
    EXPECT_EQ(request->state()->state_code(), sparrin::client::HttpRequestState::TIMED_OUT);
    // A byte a second earns 2 ms a second: the limit and a fortieth, and a step.
    EXPECT_GE(ended.at_ms, c.limit_ms);
    EXPECT_LE(ended.at_ms, c.limit_ms + c.limit_ms / 40 + kStepMs);
  }
}

// The test host reads an upload's body whole, then sends it, as a host written the plain way
// does: over a 200 KB/s uplink the native side hears nothing for the three seconds the body takes,
// three times the attempt's limit, on the system clock. Each byte Java took may still be on its
// way at the floor rate, so the upload goes through, answered inside doHttpRequest or on a Java
// thread.
TEST_F(JavaHttpTest, AnUploadTheHostReadsWholeThenSendsOverASlowUplinkGoesThrough) {
  constexpr int64_t kUplinkBytesPerSecond = 200 * 1000;
  constexpr int64_t kLimitMs = 1000;
  const std::string content = testing::Pattern(3 * kUplinkBytesPerSecond);
  std::string error;
  auto link = testing::ThrottledLink::Start(cloud_->port(), kUplinkBytesPerSecond, &error);
  ASSERT_NE(link, nullptr) << error;
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    cloud_->Reset();
    auto request = transport_->NewHttpRequest("POST");
    request->set_url(link->Url("/upload/fenwel/apiv2/files?uploadType=media"));
    request->AddHeader("Authorization", std::string("Bearer ") + testing::FakeCloud::kToken);
    request->mutable_options()->timeout_ms = kLimitMs;
    request->set_content_reader(
        sparrin::client::NewInMemoryDataReader(content.data(), content.size()));
    const int64_t uploaded = link->uploaded();
    const sparrin::client::Status status =
        async ? AwaitAsync([&](sparrin::client::HttpRequestCallback done) {
          request->ExecuteAsync(std::move(done));
        })
              : request->Execute();
    std::string body;
    request->response()->GetBodyString(&body);
    EXPECT_TRUE(status.ok()) << status.error_message() << " " << body;
    if (!status.ok()) continue;
    EXPECT_EQ(request->response()->http_code(), 200) << body;
    const Json::Value stored = cloud_->State()["content"];
    const std::string sent = testing::Base64Encode(content);
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const Json::Value& bytes) {
      return bytes.asString() == sent;
    })) << "the stored bytes differ from those sent";
    EXPECT_GE(link->uploaded() - uploaded, static_cast<int64_t>(content.size()))
        << "the body did not take the slow link";
  }
}

// Hosts that break the request context's protocol: each request ends once, with what came
// before the break, and nothing the host does after its end reaches the request; a host that
// throws after answering keeps its answer.
TEST_F(BridgeJvmTest, AHostThatBreaksTheContextsProtocolEndsEachRequestOnce) {
  std::string body(64, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* mode;
    bool ok;
    int32_t code;
    size_t delivered;  // bytes of the body handed on, from its start
    const char* message;
  };
  const Case cases[] = {
      {"errorAfterBody", false, 0, 10, "connection reset after 10 bytes"},
      {"bodyAfterSuccess", false, 206, 32, ""},
      {"successTwice", true, 206, 64, ""},
      {"throwing", true, 206, 64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    jobject host = NewWith("MisbehavingHttpHost", "(Ljava/lang/String;[BLjava/lang/String;)V",
                           locals_.keep(env_->NewStringUTF(c.mode)), Bytes(body),
                           locals_.keep(env_->NewStringUTF("bytes 0-63/64")));
    ASSERT_NE(host, nullptr);
    sparrin::client::TransportConfig config;
    config.ResetDefaultTransportFactory(
        std::make_unique<JniHttpTransportFactory>(&config, ShareGlobalRef(env_, host)));
    std::unique_ptr<sparrin::client::HttpTransport> transport = config.NewDefaultTransportOrDie();
    auto request = transport->NewHttpRequest("GET");
    request->set_url("https://api.test/fenwel/apiv2/files/x?alt=media");
    request->AddHeader("Range", "bytes=0-63");
    std::string delivered;
    int chunks_after_end = 0;
    bool ended = false;
    auto writer = std::make_unique<fenwel_api::ContentChunkWriter>(
        nullptr,
        [&](DataBuffer chunk) {
          if (ended) ++chunks_after_end;
          delivered.append(reinterpret_cast<const char*>(chunk.data()),
                           static_cast<size_t>(chunk.size()));
          return SUCCESS;
        },
        request.get(), 64);
    writer->ExpectRange(0, 64);
    fenwel_api::ContentChunkWriter* chunks = writer.get();
    request->response()->set_body_writer(std::move(writer));
    int completions = 0;
    const sparrin::client::Status status = request->Execute();
    ended = true;
    ++completions;
    NoPendingException(c.mode);
    const std::string range_error = chunks->RangeError(*request->response());
    EXPECT_EQ(status.ok() && range_error.empty(), c.ok)
        << status.error_message() << " / " << range_error;
    EXPECT_EQ(request->state()->http_code(), c.code);
    EXPECT_EQ(delivered, body.substr(0, c.delivered));
    EXPECT_EQ(chunks_after_end, 0);
    EXPECT_EQ(completions, 1);
    if (*c.message != '\0') {
      EXPECT_EQ(request->state()->transport_status().error_message(), c.message);
    }
    if (std::string(c.mode) == "bodyAfterSuccess") {
      const jboolean accepted =
          env_->CallBooleanMethod(host, Method(host, "lateWriteAccepted", "()Z"));
      NoPendingException("lateWriteAccepted");
      EXPECT_FALSE(accepted);
      EXPECT_NE(range_error.find("shorter"), std::string::npos) << range_error;
    }
  }
}

// A facade for the client natives: every answer comes back as a task run by the Java delegate,
// the way the client core answers on its thread.
fenwel::ds::Item ListItem(int n) {
  fenwel::ds::Item item;
  item.set_id("item-" + std::to_string(n));
  item.set_stable_id(100 + n);
  item.set_title("Title " + std::to_string(n));
  item.add_parent("f");
  return item;
}

class PagedItems : public QueryPage, public std::enable_shared_from_this<PagedItems> {
 public:
  PagedItems(std::shared_ptr<PlatformDelegate> host, int first, int count, bool more)
      : host_(std::move(host)), first_(first), more_(more) {
    response_ = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response_->set_status(fenwel::ds::SUCCESS);
    response_->set_has_more(more);
    for (int i = 0; i < count; ++i) *response_->add_item() = ListItem(first + i);
    count_ = count;
  }
  void GetNextQueryPage(PageCallback done) override {
    auto self = shared_from_this();
    host_->Execute(0, [self, done] {
      done(self->more_ ? std::make_shared<PagedItems>(self->host_, self->first_ + self->count_,
                                                      self->page_size_, false)
                       : nullptr);
    });
  }
  const fenwel::ds::ItemQueryResponse* GetResponse() const override { return response_.get(); }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() override {
    return std::move(response_);
  }
  void SetPageSize(int32_t size) override { page_size_ = size; }
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>&) override {}
  QueryPageSource GetSource() const override { return kSourceLocal; }
  void Cleanup() override {}

 private:
  std::shared_ptr<PlatformDelegate> host_;
  int first_;
  int count_ = 0;
  bool more_;
  int page_size_ = 2;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
};

class ScriptedBrannic : public UnsupportedBrannic {
 public:
  explicit ScriptedBrannic(std::shared_ptr<PlatformDelegate> host) : host_(std::move(host)) {}
  void Initialize(const options::InitializeOptions& options, StatusCallback done) override {
    initialized_with = options.SerializePartialAsString();
    host_->Execute(0, [done] { done(SUCCESS); });
  }
  void QueryAll(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions& options,
                QueryAllCallback done) override {
    host_->Execute(0, [done, max = options.max_results()] {
      fenwel::ds::ItemQueryResponse response;
      response.set_status(fenwel::ds::SUCCESS);
      for (int i = 0; i < max; ++i) *response.add_item() = ListItem(i);
      done(response);
    });
  }
  void QueryPaged(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                  QueryPage::PageCallback done) override {
    auto page = std::make_shared<PagedItems>(host_, 0, 3, true);
    host_->Execute(0, [done, page] { done(page); });
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                  OwnedResponseCallback done) override {
    host_->Execute(0, [done, request] {
      auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
      response->set_status(fenwel::ds::SUCCESS);
      for (int64_t id : request.stable_id())
        *response->add_item() = ListItem(static_cast<int>(id - 100));
      done(std::move(response));
    });
  }
  void Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) override {
    host_->Execute(0, [done, id = request.id()] {
      fenwel::ds::MutateItemResponse response;
      response.set_status(fenwel::ds::SUCCESS);
      response.set_item_id(id);
      done(response);
    });
  }
  void PollForChanges(PollCallback done) override {
    PollResult result;
    result.fetched_change_count = 5;
    result.largest_change_id = int64_t{1} << 40;
    result.team_fenwel_change_ids["t"] = 3;
    host_->Execute(0, [done, result] { done(SUCCESS, result); });
  }
  void MigrateItems(OwnedItemList items, StatusCallback done) override {
    migrated.push_back(static_cast<int>(items.size()));
    host_->Execute(0, [done] { done(SUCCESS); });
  }
  int64_t RegisterChangeNotifyObserver(ChangeObserver observer) override {
    observers_[next_id_] = std::move(observer);
    return next_id_++;
  }
  void UnregisterChangeNotifyObserver(int64_t id) override { observers_.erase(id); }
  void Notify(const fenwel::ds::ListChangesResponse& changes) {
    auto copy = observers_;
    for (auto& [id, observer] : copy) observer(changes);
  }
  size_t observers() const { return observers_.size(); }

  std::string initialized_with;
  std::vector<int> migrated;

 private:
  std::shared_ptr<PlatformDelegate> host_;
  std::map<int64_t, ChangeObserver> observers_;
  int64_t next_id_ = 7;
};

// Java drives a client peer over the scripted facade: the natives return at once and every
// answer arrives when Java runs the delegate's tasks.
class JavaClientTest : public BridgeJvmTest {
 protected:
  void SetUp() override {
    BridgeJvmTest::SetUp();
    BrannicPeer::SetFacadeFactoryForTesting([this](const BrannicComponents& components) {
      host_ = components.platform_delegate;
      EXPECT_FALSE(components.use_background_thread);
      EXPECT_TRUE(components.post_observer_calls);
      EXPECT_NE(components.local_store, nullptr);
      facade_ = std::make_shared<ScriptedBrannic>(components.platform_delegate);
      return facade_;
    });
    java_ = NewWith("TestPlatformDelegate", "(Ljava/lang/String;)V",
                    locals_.keep(env_->NewStringUTF("")));
    client_ = CallLong("leanbridge__Brannic_Factory", "native_create",
                       "(" BRANNIC_CB("leanbridge__PlatformDelegate") ")J", java_);
    ASSERT_NE(client_, 0);
    options_.set_ca_certificates_path("/nowhere/ca.pem");
    store_ =
        CallLong("leanbridge__CloudStore_Factory", "native_createReal",
                 "([B" BRANNIC_CB("leanbridge__PlatformDelegate") ")J", Bytes(options_), java_);
    ASSERT_NE(store_, 0);
  }
  void TearDown() override {
    CallVoid("leanbridge__Brannic", "native_close", "(J)V", client_);
    CallVoid("leanbridge__CloudStore", "native_close", "(J)V", store_);
    CallOn(java_, "closeAll", "()V");
    BrannicPeer::SetFacadeFactoryForTesting(nullptr);
    BridgeJvmTest::TearDown();
  }
  jobject Initialize(jlong store) {
    jobject done = New("RecordingCallback");
    CallVoid("leanbridge__Brannic", "native_initialize",
             "(JJ[B" BRANNIC_CB("leanbridge__Brannic_InitializeCallback") ")V", client_, store,
             Bytes(options_), done);
    RunReady();
    return done;
  }
  int RunReady() { return Int(java_, "runReady"); }

  jobject java_ = nullptr;
  jlong client_ = 0;
  jlong store_ = 0;
  options::InitializeOptions options_;
  std::shared_ptr<PlatformDelegate> host_;
  std::shared_ptr<ScriptedBrannic> facade_;
};

TEST_F(JavaClientTest, InitializeOnceWithACloudStore) {
  jobject without_store = Initialize(0);
  ASSERT_EQ(Int(without_store, "count"), 1);
  EXPECT_EQ(IntArg(without_store, 0, 0), INVALID_ARGUMENT);
  EXPECT_EQ(facade_, nullptr);

  jobject first = Initialize(store_);
  ASSERT_EQ(Int(first, "count"), 1);
  EXPECT_EQ(IntArg(first, 0, 0), SUCCESS);
  ASSERT_NE(facade_, nullptr);
  EXPECT_EQ(facade_->initialized_with, options_.SerializePartialAsString());
  // The Java delegate went to the first client: a second initialization has none.
  auto facade = facade_;
  jobject second = Initialize(store_);
  EXPECT_EQ(IntArg(second, 0, 0), INVALID_ARGUMENT);
  EXPECT_EQ(facade_, facade);
  EXPECT_FALSE(CallBool("leanbridge__Brannic", "native_hasShutdown", "(J)Z", client_));
}

TEST_F(JavaClientTest, QueriesMutationsPollsAndMigrationAnswerThroughJavaTasks) {
  Initialize(store_);
  ASSERT_NE(facade_, nullptr);
  fenwel::ds::QueryOptions options;
  options.set_max_results(3);
  jobject query = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_queryAll",
           "(J[B[B" BRANNIC_CB("leanbridge__Brannic_ItemQueryCallback") ")V", client_,
           Bytes(fenwel::ds::ItemQueryRequest()), Bytes(options), query);
  EXPECT_EQ(Int(query, "count"), 0);  // the answer is a task
  EXPECT_EQ(RunReady(), 1);
  ASSERT_EQ(Int(query, "count"), 1);
  fenwel::ds::ItemQueryResponse listed;
  ASSERT_TRUE(listed.ParsePartialFromString(BytesArg(query, 0, 0)));
  EXPECT_EQ(listed.item_size(), 3);

  fenwel::ds::UpdateItemRequest update;
  update.set_id("item-2");
  update.set_title("Renamed");
  jobject mutated = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_update",
           "(J[B" BRANNIC_CB("leanbridge__Brannic_MutateItemCallback") ")V", client_, Bytes(update),
           mutated);
  RunReady();
  fenwel::ds::MutateItemResponse response;
  ASSERT_TRUE(response.ParsePartialFromString(BytesArg(mutated, 0, 0)));
  EXPECT_EQ(response.item_id(), "item-2");

  jobject polled = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_pollForChanges",
           "(J" BRANNIC_CB("leanbridge__Brannic_PollForChangesCallback") ")V", client_, polled);
  RunReady();
  EXPECT_EQ(IntArg(polled, 0, 0), SUCCESS);
  EXPECT_EQ(IntArg(polled, 0, 1), 5);
  EXPECT_EQ(LongArg(polled, 0, 2), int64_t{1} << 40);

  // A first empty array migrates nothing; an item without an id ends the iteration.
  const std::string one = ListItem(1).SerializePartialAsString();
  fenwel::ds::Item no_id;
  no_id.set_title("no id");
  struct MigrationCase {
    std::vector<std::string> arrays;
    int migrated;
  };
  for (const MigrationCase& c : {MigrationCase{{}, 0}, MigrationCase{{one, one}, 2},
                                 MigrationCase{{one, no_id.SerializePartialAsString(), one}, 1}}) {
    jobjectArray arrays = locals_.keep(env_->NewObjectArray(
        static_cast<jsize>(c.arrays.size()), locals_.keep(env_->FindClass("[B")), nullptr));
    for (size_t i = 0; i < c.arrays.size(); ++i) {
      env_->SetObjectArrayElement(arrays, static_cast<jsize>(i), Bytes(c.arrays[i]));
    }
    jobject iterator = NewWith("ArrayIterator", "([[BI)V", arrays, jint{-1});
    jobject migrated = New("RecordingCallback");
    facade_->migrated.clear();
    CallVoid("leanbridge__Brannic", "native_migrateItemsForTest",
             "(J" BRANNIC_CB("leanbridge__Brannic_MigrateItemIterator")
                 BRANNIC_CB("leanbridge__Brannic_VoidCallback") ")V",
             client_, iterator, migrated);
    RunReady();
    EXPECT_EQ(facade_->migrated, std::vector<int>{c.migrated});
    EXPECT_EQ(IntArg(migrated, 0, 0), SUCCESS);
  }
  // An iterator that throws migrates nothing.
  jobjectArray none =
      locals_.keep(env_->NewObjectArray(0, locals_.keep(env_->FindClass("[B")), nullptr));
  jobject throwing = NewWith("ArrayIterator", "([[BI)V", none, jint{0});
  jobject failed = New("RecordingCallback");
  facade_->migrated.clear();
  CallVoid("leanbridge__Brannic", "native_migrateItemsForTest",
           "(J" BRANNIC_CB("leanbridge__Brannic_MigrateItemIterator")
               BRANNIC_CB("leanbridge__Brannic_VoidCallback") ")V",
           client_, throwing, failed);
  EXPECT_TRUE(facade_->migrated.empty());
  EXPECT_EQ(IntArg(failed, 0, 0), GENERIC_ERROR);
}

TEST_F(JavaClientTest, AnObserverHearsEveryNotificationUntilUnregisteredThenIsReleased) {
  Initialize(store_);
  ASSERT_NE(facade_, nullptr);
  const int64_t before = GlobalRef::LiveCount();
  jobject observer = New("RecordingCallback");
  const jlong id =
      CallLong("leanbridge__Brannic", "native_registerChangeNotifyObserver",
               "(J" BRANNIC_CB("leanbridge__Brannic_ListChangesCallback") ")J", client_, observer);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(GlobalRef::LiveCount(), before + 1);
  fenwel::ds::ListChangesResponse changes;
  changes.set_status(fenwel::ds::SUCCESS);
  facade_->Notify(changes);
  facade_->Notify(changes);
  EXPECT_EQ(Int(observer, "count"), 2);
  CallVoid("leanbridge__Brannic", "native_unregisterChangeNotifyObserver", "(JJ)V", client_, id);
  EXPECT_EQ(facade_->observers(), 0u);
  EXPECT_EQ(GlobalRef::LiveCount(), before);
  facade_->Notify(changes);
  EXPECT_EQ(Int(observer, "count"), 2);
}

TEST_F(JavaClientTest, PagesAndScrollListsFromJava) {
  Initialize(store_);
  ASSERT_NE(facade_, nullptr);
  jobject paged = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_queryPaged",
           "(J[B[B" BRANNIC_CB("leanbridge__Brannic_QueryPageCallback") ")V", client_,
           Bytes(fenwel::ds::ItemQueryRequest()), Bytes(fenwel::ds::QueryOptions()), paged);
  RunReady();
  const jlong page = LongArg(paged, 0, 0);
  ASSERT_NE(page, 0);
  fenwel::ds::ItemQueryResponse first;
  ASSERT_TRUE(first.ParsePartialFromString(
      BytesOf(env_, static_cast<jbyteArray>(CallObject("leanbridge__QueryPage",
                                                       "native_queryResponse", "(J)[B", page)))));
  EXPECT_EQ(first.item_size(), 3);
  CallVoid("leanbridge__QueryPage", "native_setPageSize", "(JI)V", page, jint{4});
  jobject next = New("RecordingCallback");
  CallVoid("leanbridge__QueryPage", "native_getNextQueryPage",
           "(J" BRANNIC_CB("leanbridge__QueryPage_QueryPageCallback") ")V", page, next);
  RunReady();
  const jlong second = LongArg(next, 0, 0);
  fenwel::ds::ItemQueryResponse more;
  ASSERT_TRUE(more.ParsePartialFromString(
      BytesOf(env_, static_cast<jbyteArray>(CallObject("leanbridge__QueryPage",
                                                       "native_queryResponse", "(J)[B", second)))));
  EXPECT_EQ(more.item_size(), 4);  // the size set on the page before
  EXPECT_EQ(more.item(0).id(), "item-3");
  CallVoid("leanbridge__QueryPage", "native_close", "(J)V", page);
  CallVoid("leanbridge__QueryPage", "native_close", "(J)V", second);

  fenwel::ds::ItemQueryRequest query;
  query.add_parent()->set_id("f");
  query.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
  query.mutable_sort_spec()->set_direction(fenwel::ds::SortSpec::ASCENDING);
  jobject created = New("RecordingCallback");
  jobject status = New("RecordingCallback");
  jobject reset = New("RecordingCallback");
  CallVoid("leanbridge__ScrollList_Factory", "native_create",
           "(J[BIIZ" BRANNIC_CB("leanbridge__ScrollList_OnCreatedCallback")
               BRANNIC_CB("leanbridge__ScrollList_StatusCallback")
                   BRANNIC_CB("leanbridge__ScrollList_OnResetCallback") ")V",
           client_, Bytes(query), jint{10}, jint{4}, JNI_FALSE, created, status, reset);
  EXPECT_EQ(Int(created, "count"), 0);  // Java learns of the list later
  RunReady();
  ASSERT_EQ(Int(created, "count"), 1);
  EXPECT_EQ(IntArg(created, 0, 0), SUCCESS);
  const jlong list = LongArg(created, 0, 3);
  ASSERT_NE(list, 0);
  ScrollListGroupsResponse groups;
  ASSERT_TRUE(groups.ParsePartialFromString(
      BytesOf(env_, static_cast<jbyteArray>(
                        CallObject("leanbridge__ScrollList", "native_getGroups", "(J)[B", list)))));
  ASSERT_GE(groups.group_size(), 1);
  EXPECT_EQ(groups.group(0).start_index(), 0);
  EXPECT_TRUE(groups.group(0).has_first_item());
  EXPECT_TRUE(CallBool("leanbridge__ScrollList", "native_hasMore", "(J)Z", list));

  jobject items = New("RecordingCallback");
  CallVoid("leanbridge__ScrollList", "native_tryGetItem",
           "(JI" BRANNIC_CB("leanbridge__ScrollList_ItemCallback") ")V", list, jint{50}, items);
  ASSERT_EQ(Int(items, "count"), 1);  // answered before the native returned
  EXPECT_EQ(IntArg(items, 0, 1), 14);
  fenwel::ds::Item past_end;
  ASSERT_TRUE(past_end.ParsePartialFromString(BytesArg(items, 0, 0)));
  EXPECT_FALSE(past_end.has_id());

  jobject live = New("RecordingCallback");
  CallVoid("leanbridge__ScrollList", "native_getLiveItem",
           "(JI" BRANNIC_CB("leanbridge__ScrollList_LiveItemCallback") ")V", list, jint{1}, live);
  RunReady();
  ASSERT_EQ(Int(live, "count"), 1);
  EXPECT_EQ(IntArg(live, 0, 1), SUCCESS);
  const jlong live_item = LongArg(live, 0, 0);
  EXPECT_EQ(StringOf(env_, static_cast<jstring>(CallObject("leanbridge__LiveItem", "native_id",
                                                           "(J)Ljava/lang/String;", live_item))),
            "item-1");
  CallVoid("leanbridge__LiveItem", "native_close", "(J)V", live_item);

  jobject loaded = New("RecordingCallback");
  CallVoid("leanbridge__ScrollList", "native_loadMore",
           "(J" BRANNIC_CB("leanbridge__ScrollList_StatusCallback") ")V", list, loaded);
  RunReady();
  ASSERT_EQ(Int(loaded, "count"), 1);
  EXPECT_EQ(IntArg(loaded, 0, 0), SUCCESS);
  CallVoid("leanbridge__ScrollList", "native_close", "(J)V", list);
}

TEST_P(JavaEndToEndTest, JavaCreatesInitializesQueriesMutatesAndObservesTheClient) {
  jobject started = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_initialize",
           "(JJ[B" BRANNIC_CB("leanbridge__Brannic_InitializeCallback") ")V", client_, store_,
           Bytes(options_), started);
  ASSERT_TRUE(Answered(started)) << "no start-up answer";
  ASSERT_EQ(IntArg(started, 0, 0), SUCCESS);
  EXPECT_GT(Int(java_, "executeCalls"), 0);

  // The seeded items, once the start-up fetch has stored them.
  fenwel::ds::ItemQueryRequest everything;
  everything.set_trashed(false);
  std::set<std::string> titles;
  ASSERT_TRUE(RunUntil([&] {
    jobject listed = New("RecordingCallback");
    CallVoid("leanbridge__Brannic", "native_queryAll",
             "(J[B[B" BRANNIC_CB("leanbridge__Brannic_ItemQueryCallback") ")V", client_,
             Bytes(everything), Bytes(fenwel::ds::QueryOptions()), listed);
    if (!Answered(listed)) return false;
    fenwel::ds::ItemQueryResponse response;
    EXPECT_TRUE(response.ParsePartialFromString(BytesArg(listed, 0, 0)));
    titles.clear();
    for (const fenwel::ds::Item& item : response.item()) titles.insert(item.title());
    return titles.count("notes.txt") > 0 && titles.count("plan.pdf") > 0;
  })) << "seeded items never listed";
  EXPECT_EQ(titles.count("Projects"), 1u);

  // A change observer hears the mutation and is released when unregistered.
  const int64_t refs = GlobalRef::LiveCount();
  jobject observer = New("RecordingCallback");
  const jlong observer_id =
      CallLong("leanbridge__Brannic", "native_registerChangeNotifyObserver",
               "(J" BRANNIC_CB("leanbridge__Brannic_ListChangesCallback") ")J", client_, observer);
  EXPECT_EQ(GlobalRef::LiveCount(), refs + 1);

  fenwel::ds::UpdateItemRequest rename;
  rename.set_id("file2");
  rename.set_title("plan renamed.pdf");
  jobject renamed = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_update",
           "(J[B" BRANNIC_CB("leanbridge__Brannic_MutateItemCallback") ")V", client_, Bytes(rename),
           renamed);
  ASSERT_TRUE(Answered(renamed));
  fenwel::ds::MutateItemResponse response;
  ASSERT_TRUE(response.ParsePartialFromString(BytesArg(renamed, 0, 0)));
  EXPECT_TRUE(response.status() == fenwel::ds::SUCCESS ||
              response.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << response.status();
  EXPECT_EQ(response.item().title(), "plan renamed.pdf");
  EXPECT_TRUE(RunUntil([&] { return CloudTitle("file2") == "plan renamed.pdf"; }))
      << "the rename never reached the cloud";
  EXPECT_TRUE(RunUntil([&] { return Int(observer, "count") > 0; })) << "no change notification";
  CallVoid("leanbridge__Brannic", "native_unregisterChangeNotifyObserver", "(JJ)V", client_,
           observer_id);
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(GlobalRef::LiveCount(), refs);

  // A migration whose first array is empty migrates nothing.
  jobjectArray none =
      locals_.keep(env_->NewObjectArray(0, locals_.keep(env_->FindClass("[B")), nullptr));
  jobject iterator = NewWith("ArrayIterator", "([[BI)V", none, jint{-1});
  jobject migrated = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_migrateItemsForTest",
           "(J" BRANNIC_CB("leanbridge__Brannic_MigrateItemIterator")
               BRANNIC_CB("leanbridge__Brannic_VoidCallback") ")V",
           client_, iterator, migrated);
  ASSERT_TRUE(Answered(migrated));
  EXPECT_EQ(Int(iterator, "calls"), 1);
  EXPECT_EQ(IntArg(migrated, 0, 0), SUCCESS);

  EXPECT_GT(Int(java_, "httpRequests"), 0);
  CallVoid("leanbridge__Brannic", "native_shutdown", "(J)V", client_);
  EXPECT_TRUE(CallBool("leanbridge__Brannic", "native_hasShutdown", "(J)Z", client_));
}

// The client as its natives make it, with the host's token: a start-up whose account request is
// answered 302 or 307 to a second host sends that host nothing, the token least of all.
TEST_P(JavaEndToEndTest, AStartUpRedirectedToAnotherHostSendsItNothing) {
  if (cloud_->second_port() == 0) GTEST_SKIP() << "no second loopback address";
  // Each way of answering takes one of the two codes.
  const int code = GetParam() ? 307 : 302;
  Json::Value redirect;
  for (int i = 0; i < 4; ++i) {
    redirect[i]["status"] = code;
    redirect[i]["headers"]["Location"] = cloud_->SecondHostUrl("/fenwel/apiv2/about");
  }
  cloud_->Log(true);
  cloud_->Script("/fenwel/apiv2/about", redirect);
  jobject started = New("RecordingCallback");
  CallVoid("leanbridge__Brannic", "native_initialize",
           "(JJ[B" BRANNIC_CB("leanbridge__Brannic_InitializeCallback") ")V", client_, store_,
           Bytes(options_), started);
  int abouts = 0;
  RunUntil(
      [&] {
        abouts = 0;
        for (const Json::Value& entry : cloud_->Log()) {
          abouts += entry["path"].asString() == "/fenwel/apiv2/about" ? 1 : 0;
        }
        return abouts >= 4;
      },
      20000);
  EXPECT_GT(abouts, 0) << "the start-up sent no account request";
  for (const Json::Value& entry : cloud_->Log()) {
    EXPECT_FALSE(entry.isMember("host")) << entry.toStyledString();
  }
}

INSTANTIATE_TEST_SUITE_P(AnsweredInlineOrOnAJavaThread, JavaEndToEndTest, ::testing::Bool());

// Planted: a Java call that throws, left unchecked, made through the bridge's Java-call thread
// from a client execution context, the way every Java callback of the client runs. The thread
// stays attached; only the test below runs this, in a child, which must fail.
TEST_F(BridgeJvmTest, DISABLED_PlantedUncheckedCallOnTheJavaCallThread) {
  {
    ExecutionContextPool pool;
    pool.Run([](ExecutionContext*) {
      CallJava(
          "planted",
          [](JNIEnv* env) {
            jclass integer = env->FindClass("java/lang/Integer");
            jmethodID parse = env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I");
            env->CallStaticIntMethod(integer, parse, nullptr);
          },
          true);
    });
  }
}

// Planted: the same unchecked call made through the bridge from a client thread, which the bridge
// attaches for the thread's life; this thread lives on past the test, as a client's thread lives
// as long as its client.
TEST_F(BridgeJvmTest, DISABLED_PlantedUncheckedCallOnAClientThread) {
  static Thread* lives_on = new Thread("brannic_thread", nullptr);
  std::promise<void> done;
  lives_on->PostTask(Location("Test", "test", __LINE__), [&done] {
    CallJava(
        "planted",
        [](JNIEnv* env) {
          jclass integer = env->FindClass("java/lang/Integer");
          jmethodID parse = env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I");
          env->CallStaticIntMethod(integer, parse, nullptr);
        },
        true);
    done.set_value();
  });
  done.get_future().wait();
}

TEST(JniChecksTest, AnUncheckedCallOnAThreadThatStaysAttachedFailsItsTest) {
  for (const char* planted : {"BridgeJvmTest.DISABLED_PlantedUncheckedCallOnTheJavaCallThread",
                              "BridgeJvmTest.DISABLED_PlantedUncheckedCallOnAClientThread"}) {
    SCOPED_TRACE(planted);
    const testsupport::ChildRun run = testsupport::runTestInChild(planted);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("without checking exceptions"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string("[  FAILED  ] ") + planted), std::string::npos)
        << run.output;
  }
}

}  // namespace
}  // namespace brannic::jni
