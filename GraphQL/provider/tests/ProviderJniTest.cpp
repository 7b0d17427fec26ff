// The provider in a real JVM: the factory builds the consistency and the four service stacks
// over the loopback server, the SQLite file under the store's directory and a key-value store.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <cutils/properties.h>
#include <ferlan/CurlFerlanService.h>
#include <ferlan/FerlanServiceHolder.h>
#include <gtest/gtest.h>
#include <packvault/StoreHybrids.h>

#include "GraphQL/sqlstore/SqliteNodeStore.h"
#include "GraphQL/tests/AnswerFixture.h"
#include "GraphQL/tests/JvmLibraries.h"
#include "GraphStore/Record.h"
#include "GraphStore/TypeProxy.h"
#include "testing/files/TempDir.h"
#include "testing/http/LoopbackHttpServer.h"
#include "testing/jvm/Jvm.h"
#include "testing/recorders/SoftErrorRecorder.h"
#include "zxjni/Hybrid.h"

namespace {

using namespace velkor;
using namespace velkor::jni;
using mobile::omnil::packvault::PersistentKeyValueStore;
using mobile::omnil::packvault::UnmanagedStore;

struct JHolder : JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/ferlan/iface/FerlanServiceHolder;";
};

// Gives each test its own temporary directory, loopback server and network client, while the JVM
// and the loaded libraries are shared by the whole suite.
class ProviderJniTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    graphqltest::loadLibrary(env, GRAPHJNI_LIBRARY);
    // Each load is checked on its own, so a failure ends the set-up at the library that caused it.
    ASSERT_EQ(testsupport::Jvm::takeException(env), "");
    graphqltest::loadLibrary(env, GRAPHPROVIDERJNI_LIBRARY);
    ASSERT_EQ(testsupport::Jvm::takeException(env), "");
  }

  ProviderJniTest() {
    ::mkdir((dir_ + "/db").c_str(), 0700);
    ::mkdir((dir_ + "/kv").c_str(), 0700);
    testsupport::Resource me;
    me.body = graphqltest::kMeAnswer;
    server_.set("/graphql", me);
    // The property is process-wide, so the destructor resets it; the next fixture has a server and
    // an address of its own.
    property_set("graphql.endpoint", server_.url("/graphql").c_str());
  }
  ~ProviderJniTest() override { property_set("graphql.endpoint", ""); }

  void SetUp() override { env_ = testsupport::Jvm::shared().env(); }
  // An exception left pending would disturb later JNI calls in the shared JVM, so it is taken off
  // here and fails the test that left it.
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  local_ref<JObject> javaBytes() {
    return adopt_local<JObject>(graphqltest::javaBytes(env_, bytes_));
  }
  // Builds the holder the way the production code builds its objects: native peer, hybrid data,
  // then the Java constructor. Holders made in one test share the same network client.
  local_ref<JObject> holder() {
    auto data = makeHybridData(std::make_unique<ferlan::FerlanServiceHolder>(curl_));
    jmethodID constructor =
        cachedJavaClass<JHolder>()->getMethod("<init>", "(Lcom/velkor/jni/HybridData;)V");
    return adopt_local<JObject>(
        env_->NewObject(cachedJavaClass<JHolder>().get(), constructor, data.get()));
  }
  local_ref<JObject> keyValueStore() {
    return packvault_jni::PersistentKeyValueStoreHybrid::newJavaObject(
        std::make_shared<PersistentKeyValueStore>(dir_ + "/kv"));
  }
  local_ref<JObject> disk(const std::string& directory) {
    return packvault_jni::UnmanagedStoreHybrid::newJavaObject(
        std::make_shared<UnmanagedStore>(directory));
  }

  // Runs a static Java check and returns its string, or an empty one after a void method, a null
  // result or an exception. The last character of the descriptor picks the JNI call: "([B)V" ends
  // in V and is void, and anything else is taken to return a String. An exception that escapes the
  // check fails the test under the method's name.
  template <class... Args>
  std::string call(const char* method, const char* descriptor, Args... args) {
    alias_ref<JClass> checks =
        findClassStatic("com/velkor/graphservice/provider/test/ProviderChecks");
    jmethodID id = checks->getStaticMethod(method, descriptor);
    std::string text;
    if (std::string(descriptor).back() == 'V') {
      env_->CallStaticVoidMethod(checks.get(), id, args...);
    } else {
      jobject result = env_->CallStaticObjectMethod(checks.get(), id, args...);
      // The result means nothing while an exception is pending. ExceptionCheck only looks, so
      // takeException below still finds the exception and reports it.
      if (result != nullptr && !env_->ExceptionCheck()) {
        text = adopt_local<JString>(static_cast<jstring>(result))->toStdString();
      }
    }
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "") << method;
    return text;
  }

  // Runs two queries through a stack built in Java, where a null argument leaves out that layer.
  // The expected strings give the source of the first answer, the source of the second, then a
  // name.
  std::string twoQueries(jobject kv, jobject store) {
    auto bytes = javaBytes();
    auto ferlanHolder = holder();
    return call("twoQueries",
                "([BLcom/velkor/ferlan/iface/FerlanServiceHolder;Lcom/velkor/packvault/"
                "PersistentKeyValueStore;Lcom/velkor/packvault/UnmanagedStore;)Ljava/lang/String;",
                bytes.get(), ferlanHolder.get(), kv, store);
  }

  // The order of these members matters: folder_ must exist before dir_ reads its path, and being
  // first it is destroyed last, after the members declared below it.
  testsupport::TempDir folder_{"provider"};
  std::string dir_ = folder_.path();
  JNIEnv* env_ = nullptr;
  std::vector<uint8_t> bytes_ = graphqltest::sampleSchemaBytes();
  testsupport::LoopbackHttpServer server_;
  std::shared_ptr<ferlan::CurlFerlanService> curl_ = std::make_shared<ferlan::CurlFerlanService>();
};

// The server counts requests across all four stacks and is not reset, so the totals go 2, 2+1=3,
// 3+2=5 and 5+1=6. A step of one shows that the second query was answered without the network.
TEST_F(ProviderJniTest, FourStacksByBehaviour) {
  // Makes this thread's JNIEnv known to the wrappers for the length of the test.
  ThreadScope scope(env_, internal::CacheEnvTag());
  // Holder only: both queries reach the network.
  EXPECT_EQ(twoQueries(nullptr, nullptr), "network+,network+,Ann");
  EXPECT_EQ(server_.requests().size(), 2u);
  // With a key-value store: the second is a fresh cache hit.
  auto kv = keyValueStore();
  EXPECT_EQ(twoQueries(kv.get(), nullptr), "network+,cache+,Ann");
  EXPECT_EQ(server_.requests().size(), 3u);
  // With a consistency: both reach the network; the second is what the network says again.
  auto db = disk(dir_ + "/db");
  EXPECT_EQ(twoQueries(nullptr, db.get()), "network+,network+,Ann");
  EXPECT_EQ(server_.requests().size(), 5u);
  // All three: the cache hit comes in the version the consistency holds.
  for (const char* folder : {"/kv", "/db"}) {
    // Clears what the earlier stacks stored, so the last one starts cold and its first query has
    // to go to the network. The folders themselves stay, because the new stores open inside them.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + folder)) {
      std::filesystem::remove_all(entry.path());
    }
  }
  auto kv2 = keyValueStore();
  auto db2 = disk(dir_ + "/db");
  EXPECT_EQ(twoQueries(kv2.get(), db2.get()), "network+,cache+,Anna");
  EXPECT_EQ(server_.requests().size(), 6u);
}

// Java does the subscribing, looking up and publishing. This side then checks the file in two
// ways: the raw rows through the sqlite3 command, and the typed fields through a node store.
TEST_F(ProviderJniTest, ConsistencyObjectSubscribesLooksUpAndPublishesMaps) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto bytes = javaBytes();
  auto ferlanHolder = holder();
  auto db = disk(dir_ + "/db");
  call("subscribed",
       "([BLcom/velkor/ferlan/iface/FerlanServiceHolder;Lcom/velkor/packvault/UnmanagedStore;)V",
       bytes.get(), ferlanHolder.get(), db.get());

  // The rows are in the file, and the time of 7 s is 7000000000 ns.
  const std::string path = dir_ + "/db/GraphStore.sqlite3";
  std::string out;
  // Needs the sqlite3 command on the path. Without it the output stays empty and the comparison
  // below fails, so the check cannot pass unnoticed.
  if (FILE* pipe = ::popen(
          ("sqlite3 '" + path + "' 'SELECT type, key FROM nodes ORDER BY key'").c_str(), "r")) {
    char buffer[256];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
  }
  // sqlite3 prints one row per line with a bar between columns, and ORDER BY fixes the order of
  // the rows.
  EXPECT_EQ(out, "User|1\nUser|2\n");
  graphqltest::AnswerFixture fixture;
  // Opened separately over the same file, so what it returns was really written and not just held
  // in memory by the stack under test.
  mobile::graphstore::sqlite::SqliteNodeStore store(path, fixture.nodes());
  auto user =
      store.fetchNode(mobile::graphstore::NodeKey(fixture.nodes().typeValueOf("User"), "1"));
  ASSERT_NE(user, nullptr);
  auto* joined = static_cast<const mobile::graphstore::ScalarProxy<mobile::graphstore::TimePoint>*>(
      user->fieldByChar("joined", 'c'));
  EXPECT_EQ(joined->value().time_since_epoch().count(), 7000000000);
  EXPECT_EQ(static_cast<const mobile::graphstore::ScalarProxy<int>*>(user->fieldByChar("age", 'i'))
                ->value(),
            34);
}

// Checks the all-or-nothing rule of publishImmediately from the outside. A successful publish is
// flushed to the node store, so a partly applied map would show up in the file; user 2 must still
// be Bob there.
TEST_F(ProviderJniTest, RefusedMapsPublishNothing) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto bytes = javaBytes();
  auto ferlanHolder = holder();
  auto db = disk(dir_ + "/db");
  call("refusedMaps",
       "([BLcom/velkor/ferlan/iface/FerlanServiceHolder;Lcom/velkor/packvault/UnmanagedStore;)V",
       bytes.get(), ferlanHolder.get(), db.get());
  graphqltest::AnswerFixture fixture;
  mobile::graphstore::sqlite::SqliteNodeStore store(dir_ + "/db/GraphStore.sqlite3",
                                                    fixture.nodes());
  auto bob = store.fetchNode(mobile::graphstore::NodeKey(fixture.nodes().typeValueOf("User"), "2"));
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(static_cast<const mobile::graphstore::ScalarProxy<std::string>*>(
                bob->fieldByChar("name", 's'))
                ->value(),
            "Bob");
}

// Covers two bad inputs with different outcomes. A null holder raises a Java exception, which the
// Java check has to catch or call fails the test, while an unusable store directory costs only the
// persistence.
TEST_F(ProviderJniTest, NullHolderAndUnwritableStoreDirectory) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto bytes = javaBytes();
  call("nullHolder", "([B)V", bytes.get());

  // Starts recording after the null-holder check, so the reports counted below belong to the store
  // failure.
  testsupport::SoftErrorRecorder softErrors;
  auto ferlanHolder = holder();
  // This directory is never created, and SQLite does not create parent directories, so opening the
  // file fails.
  const std::string missing = dir_ + "/missing";
  auto store = disk(missing);
  // Still answers, over the empty node store.
  EXPECT_EQ(twoQueries(nullptr, store.get()), "network+,network+,Ann");
  auto reports = softErrors.reports();
  // One report for two queries: the node store is tried once, and the empty store then stays in
  // its place.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].category, "app");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the message begins with this text. The exception's type and wording after it are left open.
  EXPECT_EQ(reports[0].message.rfind(
                "Error creating sqlite node store at " + missing + "/GraphStore.sqlite3: ", 0),
            0u)
      << reports[0].message;
  // The failed attempt must not have created the directory either.
  struct stat info;
  EXPECT_NE(::stat(missing.c_str(), &info), 0);
}

// Java finds the load hooks by name in the dynamic symbol table.
TEST(LoadHookSymbolsTest, BothLibrariesExportTheLoadHookUnderBothNames) {
  for (const char* library : {GRAPHJNI_LIBRARY, GRAPHPROVIDERJNI_LIBRARY}) {
    std::string symbols;
    if (FILE* pipe =
            ::popen(("nm -D --defined-only '" + std::string(library) + "'").c_str(), "r")) {
      char buffer[4096];
      while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) symbols.append(buffer, got);
      ::pclose(pipe);
    }
    // In nm's output T marks a global symbol in the code section. The newline ends the name, so
    // JNI_OnLoad_Weak cannot pass for JNI_OnLoad. If nm cannot run, the text is empty and both
    // checks fail.
    EXPECT_NE(symbols.find(" T JNI_OnLoad\n"), std::string::npos) << library;
    EXPECT_NE(symbols.find(" T JNI_OnLoad_Weak\n"), std::string::npos) << library;
  }
}

}  // namespace
