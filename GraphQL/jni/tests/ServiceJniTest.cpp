// The schema, resolver, query and service Java objects in a real JVM, over a native stack whose
// innermost service answers on the executor it is given.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GraphQL/jni/OnLoad.h"
#include "GraphQL/jni/ServiceHybrids.h"
#include "GraphQL/network/FerlanGraphQLService.h"
#include "GraphQL/schema/FlatBufferSchema.h"
#include "GraphQL/tests/AnswerFixture.h"
#include "GraphQL/tests/JvmLibraries.h"
#include "GraphQL/tests/SchemaBytes.h"
#include "GraphQL/util/CancelledCallbacksSuppressor.h"
#include "GraphStore/NodeFactory.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/TypeProxy.h"
#include "ferlan/CurlFerlanService.h"
#include "testing/http/LoopbackHttpServer.h"
#include "testing/jvm/Jvm.h"
#include "testing/jvm/NativeRegistrations.h"

namespace {

using namespace velkor;
using namespace velkor::jni;
using graphql::GraphQLService;
using mobile::graphstore::ServiceToken;
using mobile::graphstore::ServiceTokenUtil;
using mobile::graphstore::Tree;
using mobile::omnil::executor::SerialExecutor;

// Answers "Whole" and "Field" at once with data and (for "Whole") an error; keeps "Held".
class AnsweringService : public GraphQLService {
 public:
  explicit AnsweringService(const std::vector<uint8_t>& bytes)
      : bytes_(bytes),
        schema_(graphql::generated::schemaFromLeakedFlatbufferData(bytes_.data(), bytes_.size())),
        factory_(*schema_) {}

  struct Call {
    std::shared_ptr<graphql::GraphQLQuery> query;
    std::shared_ptr<Callbacks> callbacks;
    std::shared_ptr<SerialExecutor> executor;
  };

  std::unique_ptr<ServiceToken> handleQuery(const std::shared_ptr<graphql::GraphQLQuery>& query,
                                            std::unique_ptr<Callbacks> callbacks,
                                            std::shared_ptr<SerialExecutor> executor) override {
    Call call{query, std::shared_ptr<Callbacks>(std::move(callbacks)), executor};
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(call);
    }
    const std::string id = query->queryId().str();
    if (id == "Whole" || id == "Field") answer(call, id == "Whole");
    return ServiceTokenUtil::emptyToken();
  }
  std::unique_ptr<ServiceToken> handleQueries(std::vector<BatchEntry>&&) override {
    return ServiceTokenUtil::emptyToken();
  }

  void answer(const Call& call, bool withSource) {
    auto root = factory_.createNode("Query");
    auto user = factory_.createNode("User");
    static_cast<mobile::graphstore::ScalarProxy<std::string>*>(user->primaryKeyProxy())->set("1");
    static_cast<mobile::graphstore::ScalarProxy<std::string>*>(user->fieldByChar("name", 's'))
        ->set("Ann");
    static_cast<mobile::graphstore::RecordProxy*>(root->fieldByChar("me", 'r'))
        ->storeRecord(user, nullptr);
    auto source = mobile::graphstore::nodestore::NodeSourceBuilderBase::make({root, user});
    auto tree = std::make_shared<Tree>(root, source, call.query->shapeResolver()->resolve("Query"));
    GraphQLService::Summary summary;
    if (withSource) {
      summary.information.set(graphql::GraphQLSourceHintSummaryInfo::kName,
                              std::make_shared<graphql::GraphQLSourceHintSummaryInfo>(true, 1));
    }
    auto callbacks = call.callbacks;
    call.executor->add([callbacks, tree, summary, withSource] {
      callbacks->data(tree, summary);
      if (withSource) callbacks->error(ferlan::FerlanError{1, "GraphQL", 7, "bad field"});
    });
  }

  std::mutex mutex;
  std::vector<Call> calls;

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<mobile::graphstore::generated::GeneratedGraphSchema> schema_;
  mobile::graphstore::nodefactory::SchemaNodeFactory factory_;
};

class ServiceJniTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    graphqltest::loadLibrary(env, GRAPHJNI_LIBRARY);
    ASSERT_EQ(testsupport::Jvm::takeException(env), "");
  }
  void SetUp() override { env_ = testsupport::Jvm::shared().env(); }
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  local_ref<JObject> javaBytes() {
    return adopt_local<JObject>(graphqltest::javaBytes(env_, bytes_));
  }

  // Calls a static method of ServiceChecks; a Java exception is the failure.
  jobject call(const char* method, const char* descriptor, jobject a = nullptr,
               jobject b = nullptr) {
    alias_ref<JClass> checks = findClassStatic("com/velkor/graphservice/test/ServiceChecks");
    jmethodID id = checks->getStaticMethod(method, descriptor);
    jobject result = nullptr;
    if (std::string(descriptor).back() == 'V') {
      env_->CallStaticVoidMethod(checks.get(), id, a, b);
    } else {
      result = env_->CallStaticObjectMethod(checks.get(), id, a, b);
    }
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "") << method;
    return result;
  }

  local_ref<JObject> serviceObject() {
    auto stack = std::make_shared<graphql::CancelledCallbacksSuppressor>(inner_);
    return graphservice_jni::GraphQLServiceHybrid::newJavaObject(stack, nullptr);
  }

  JNIEnv* env_ = nullptr;
  std::vector<uint8_t> bytes_ = graphqltest::sampleSchemaBytes();
  std::shared_ptr<AnsweringService> inner_ = std::make_shared<AnsweringService>(bytes_);
};

TEST_F(ServiceJniTest, LoadHookRegistersEightClassesInOrder) {
  const std::vector<std::string> classes{
      "com/velkor/graphservice/FlatBufferGraphSchema",
      "com/velkor/graphservice/interfaces/GraphQLQuery",
      "com/velkor/graphservice/GraphQLQueryBuilder",
      "com/velkor/graphservice/GraphQLServiceJNI",
      "com/velkor/graphservice/GraphQLServiceToken",
      "com/velkor/graphservice/Tree",
      "com/velkor/graphservice/TreeBuilder",
      "com/velkor/graphservice/TreeShapeResolverByNamedFields",
  };
  EXPECT_EQ(graphservice_jni::registrationOrder(), classes);
  // What the JVM binds when the load hook's registration runs again over unbound classes.
  ThreadScope scope(env_, internal::CacheEnvTag());
  for (const std::string& name : classes) {
    jclass type = env_->FindClass(name.c_str());
    ASSERT_NE(type, nullptr) << name;
    ASSERT_EQ(env_->UnregisterNatives(type), JNI_OK);
    env_->DeleteLocalRef(type);
  }
  testsupport::NativeRegistrations recorder;
  graphservice_jni::registerGraphNatives();
  EXPECT_EQ(recorder.classes(), classes);
}

TEST_F(ServiceJniTest, SchemaFromBytesAndResolversByQueryName) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto bytes = javaBytes();
  call("schemaAndResolvers", "([B)V", bytes.get());
  call("builders", "([B)V", bytes.get());
}

TEST_F(ServiceJniTest, QueriesRunThroughTheStackWithCallbacksOnTheJavaExecutor) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto bytes = javaBytes();
  auto service = serviceObject();
  call("service", "(Lcom/velkor/graphservice/GraphQLServiceJNI;[B)V", service.get(), bytes.get());

  std::lock_guard<std::mutex> lock(inner_->mutex);
  ASSERT_EQ(inner_->calls.size(), 3u);
  // Every call gets a query of its own; the hint records of the first stay for the second.
  auto first = inner_->calls[0].query;
  auto second = inner_->calls[1].query;
  EXPECT_NE(first, second);
  EXPECT_EQ(first->queryId().str(), "Whole");
  EXPECT_EQ(first->queryText().str(), "query Me { me { id } }");
  ASSERT_EQ(first->queryParameters().count("n"), 1u);
  EXPECT_EQ(first->queryParameters().at("n").asInt(), 4);
  EXPECT_EQ(first->queryParameters().at("who").asString(), "ann");
  for (const auto& query : {first, second}) {
    auto cache = query->layeredInformation().getAs<graphql::GraphQLCacheHintParams>();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->cacheTtl, 3000000000);
    EXPECT_EQ(cache->freshCacheTtl, -2000000000);
    auto consistency = query->layeredInformation().getAs<graphql::GraphQLConsistencyHintParams>();
    ASSERT_NE(consistency, nullptr);
    EXPECT_TRUE(consistency->terminateAfterFreshResponse);
    EXPECT_FALSE(consistency->deliverStoredVersion);
  }
  // A query built without hints carries none.
  EXPECT_EQ(inner_->calls[2].query->layeredInformation().size(), 0u);
}

TEST_F(ServiceJniTest, CancelledQueriesStaySilent) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto bytes = javaBytes();
  auto service = serviceObject();
  auto started = adopt_local<JObject>(
      call("startCancelled", "(Lcom/velkor/graphservice/GraphQLServiceJNI;[B)[Ljava/lang/Object;",
           service.get(), bytes.get()));
  ASSERT_TRUE(started);
  AnsweringService::Call held;
  {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    ASSERT_EQ(inner_->calls.size(), 1u);
    held = inner_->calls[0];
  }
  inner_->answer(held, true);
  auto count = adopt_local<JInteger>(static_cast<jobject>(
      call("settle", "([Ljava/lang/Object;)Ljava/lang/Integer;", started.get())));
  ASSERT_TRUE(count);
  EXPECT_EQ(unbox(alias_ref<JInteger>(count)), 0);
}

TEST_F(ServiceJniTest, HandleQueryReachesTheLoopbackServerThroughTheStack) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  testsupport::LoopbackHttpServer server;
  testsupport::Resource answer;
  answer.body = graphqltest::kMeAnswer;
  server.set("/graphql", answer);
  graphqltest::AnswerFixture fixture;
  ferlan::CurlFerlanService curl;
  mobile::graphstore::parser::GraphStoreGraphQLFactory factory(
      fixture.nodes(), mobile::graphstore::parser::StandardSchemaMapping::instance());
  auto network = std::make_shared<graphql::FerlanGraphQLService>(curl, factory, nullptr,
                                                                 server.url("/graphql"));
  auto top = std::make_shared<graphql::CancelledCallbacksSuppressor>(network);
  auto service = graphservice_jni::GraphQLServiceHybrid::newJavaObject(top, nullptr);
  auto bytes = javaBytes();
  call("network", "(Lcom/velkor/graphservice/GraphQLServiceJNI;[B)V", service.get(), bytes.get());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("\"query\":\"query Me { me { id } }\""),
            std::string::npos);
}

}  // namespace
