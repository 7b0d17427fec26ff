// The graph bindings in a real JVM: the library is loaded with System.load, Java calls the
// natives, and native trees reach Java through fromNativeTree.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "GraphQL/jni/TreeHybrid.h"
#include "GraphQL/tests/JvmLibraries.h"
#include "GraphStore/tests/GraphFixture.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

namespace {

using namespace graphtest;
using namespace velkor::jni;
using velkor::graphservice_jni::TreeHybrid;

constexpr const char* kChecks = "com/velkor/graphservice/test/TreeChecks";

// A peer whose Java class derives from HybridClassBase.
class BasePeer : public HybridClass<BasePeer> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/test/BasePeerObject;";
  explicit BasePeer(int value) : value(value) {}
  int value;
};

class GraphJniTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    graphqltest::loadLibrary(env, GRAPHJNI_LIBRARY);
    ASSERT_EQ(testsupport::Jvm::takeException(env), "");
  }

  void SetUp() override { env_ = testsupport::Jvm::shared().env(); }
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  // Runs a static check of TreeChecks; its AssertionError text is the failure.
  std::string check(const char* method, const char* descriptor, jobject argument = nullptr) {
    ThreadScope scope(env_, internal::CacheEnvTag());
    alias_ref<JClass> checks = findClassStatic(kChecks);
    jmethodID id = checks->getStaticMethod(method, descriptor);
    const bool returnsText = std::string(descriptor).back() != 'V';
    jobject result = nullptr;
    if (returnsText) {
      result = env_->CallStaticObjectMethod(checks.get(), id, argument);
    } else {
      env_->CallStaticVoidMethod(checks.get(), id, argument);
    }
    std::string thrown = testsupport::Jvm::takeException(env_);
    EXPECT_EQ(thrown, "") << method;
    if (result == nullptr || !thrown.empty()) return "";
    auto text = adopt_local<JString>(static_cast<jstring>(result));
    return text->toStdString();
  }

  local_ref<JObject> javaTree(std::shared_ptr<Tree> tree) {
    return TreeHybrid::fromNativeTree(std::move(tree),
                                      findClassStatic("com/velkor/graphservice/Tree"));
  }

  // A user with a field of every type, a best friend and three friends, the last unresolved.
  std::shared_ptr<Tree> richUser() {
    auto bob = graph_.user("2", "Bob");
    auto cy = graph_.user("3", "Cy");
    auto ghost = graph_.node("User", "404");
    auto user = graph_.user("1", "Ann", 33);
    Graph::setDouble(*user, "score", 2.5);
    static_cast<ScalarProxy<bool>*>(user->fieldByChar("verified", 'b'))->set(true);
    static_cast<ScalarProxy<TimePoint>*>(user->fieldByChar("joined", 'c'))
        ->set(TimePoint(std::chrono::nanoseconds(-1500000000)));
    static_cast<ScalarVectorProxy<FancyString>*>(user->fieldByChar("tags", 'S'))
        ->set(std::vector<std::string>{"a", "", "long tag"});
    static_cast<ScalarVectorProxy<int>*>(user->fieldByChar("counts", 'I'))
        ->set(std::vector<int>{-1, 7});
    static_cast<ScalarVectorProxy<bool>*>(user->fieldByChar("flags", 'B'))
        ->set(std::vector<bool>{true, false});
    static_cast<ScalarVectorProxy<double>*>(user->fieldByChar("scores", 'D'))
        ->set(std::vector<double>{1.5, -2});
    static_cast<ScalarVectorProxy<TimePoint>*>(user->fieldByChar("dates", 'C'))
        ->set(std::vector<TimePoint>{TimePoint(std::chrono::nanoseconds(1999999999)),
                                     TimePoint(std::chrono::nanoseconds(-1000000001))});
    Graph::setNullField(*user, "nicknames", 'S');
    Graph::setRef(*user, "bestFriend", bob);
    Graph::setList(*user, "friends", {bob, cy, ghost});
    auto friendShape = shapeOf({scalar("name")});
    auto shape = shapeOf({scalar("name"), scalar("age"), scalar("score"), scalar("verified"),
                          scalar("joined"), scalar("tags"), scalar("counts"), scalar("flags"),
                          scalar("scores"), scalar("dates"), scalar("nicknames"),
                          nested("bestFriend", friendShape), nested("friends", friendShape)});
    // The ghost is not in the source, so it does not resolve.
    return std::make_shared<Tree>(user, sourceOf({user, bob, cy}), shape);
  }

  Graph graph_;
  JNIEnv* env_ = nullptr;
};

TEST_F(GraphJniTest, TreeGettersReadEachFieldByItsType) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto tree = javaTree(richUser());
  check("getters", "(Lcom/velkor/graphservice/Tree;)V", tree.get());
  check("nestedTrees", "(Lcom/velkor/graphservice/Tree;)V", tree.get());
}

TEST_F(GraphJniTest, TreeWithoutNativeTreeGivesTheNoTreeResults) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto empty = javaTree(nullptr);
  check("noTree", "(Lcom/velkor/graphservice/Tree;)V", empty.get());
  check("withoutPeer", "()V");
}

TEST_F(GraphJniTest, TreeTextListsFieldsInTheShapesOrder) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto tree = javaTree(richUser());
  EXPECT_EQ(tree->toString(),
            "<User:1\n"
            "  age/age: 33\n"
            "  bestFriend/bestFriend: <User:2>\n"
            "  counts/counts: 2: -1 7\n"
            "  dates/dates: 2: 1999999999 -1000000001\n"
            "  flags/flags: 2: true false\n"
            "  friends/friends: 2: <User:2> <User:3>\n"
            "  joined/joined: -1500000000\n"
            "  name/name: \"Ann\"\n"
            "  nicknames/nicknames: <nil>\n"
            "  score/score: 2.5\n"
            "  scores/scores: 2: 1.5 -2\n"
            "  tags/tags: 3: \"a\" \"\" \"long tag\"\n"
            "  verified/verified: true>");
}

TEST_F(GraphJniTest, TreeBuilderChainsAndGuardsItsRecord) {
  std::string text = check("builder", "()Ljava/lang/String;");
  EXPECT_EQ(text.rfind("<TreeBuilderType:x7\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n  when/when: 2000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  none/none: <nil>"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  bits/bits: 3: true false true"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  nums/nums: 2: 1 2"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  child/child: <TreeBuilderType:c1>"), std::string::npos) << text;
}

TEST_F(GraphJniTest, CheckedCastsAndFormattedExceptions) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  EXPECT_FALSE(checkedCast<JBoolean>(nullptr));
  local_ref<JString> text = make_jstring("true");
  try {
    checkedCast<JBoolean>(text);
    ADD_FAILURE() << "no exception";
  } catch (const JniException& e) {
    EXPECT_STREQ(e.what(),
                 "java.lang.ClassCastException: Tried to cast from class java.lang.String to "
                 "java/lang/Boolean.");
  }
  EXPECT_TRUE(checkedCast<JString>(text));

  try {
    throwNewJavaException("java/lang/IllegalStateException", "%s", std::string(600, 'x').c_str());
  } catch (const JniException& e) {
    EXPECT_EQ(std::string(e.what()), "java.lang.IllegalStateException: " + std::string(511, 'x'));
  }
}

TEST_F(GraphJniTest, BoxesRoundTrip) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  EXPECT_EQ(unbox<JInteger>(box<JInteger>(-7)), -7);
  EXPECT_EQ(unbox<JLong>(box<JLong>(int64_t{1} << 40)), int64_t{1} << 40);
  EXPECT_EQ(unbox<JDouble>(box<JDouble>(0.125)), 0.125);
  EXPECT_TRUE(unbox<JBoolean>(box<JBoolean>(true)));
  EXPECT_FALSE(unbox<JBoolean>(box<JBoolean>(false)));
  EXPECT_EQ(box<JInteger>(5)->toString(), "5");
}

TEST_F(GraphJniTest, CursorsWalkIterablesAndMapsToTheEnd) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  alias_ref<JClass> checks = findClassStatic("com/velkor/graphservice/test/Collections3");
  auto listOf = [&](const char* method) {
    jmethodID id = checks->getStaticMethod(method, "()Ljava/lang/Iterable;");
    auto list = adopt_local<JIterable>(env_->CallStaticObjectMethod(checks.get(), id));
    throwPendingJniExceptionAsCppException();
    return list;
  };
  using Cursor = IterableCursor<JString>;
  auto empty = listOf("empty");
  EXPECT_TRUE(Cursor::begin(empty) == Cursor::end());

  auto three = listOf("three");
  std::string seen;
  int expected = 0;
  for (auto it = Cursor::begin(three); it != Cursor::end(); ++it) {
    EXPECT_EQ(it.position(), expected++);
    seen += (*it)->toStdString();
  }
  EXPECT_EQ(seen, "abc");

  // An element of the wrong class ends the walk with the cast error.
  EXPECT_THROW(IterableCursor<JInteger>::begin(three), JniException);

  jmethodID mapId = checks->getStaticMethod("map", "()Ljava/util/Map;");
  auto map = adopt_local<JMap>(env_->CallStaticObjectMethod(checks.get(), mapId));
  throwPendingJniExceptionAsCppException();
  std::string entries;
  for (auto it = MapCursor<JString, JInteger>::begin(map);
       it != MapCursor<JString, JInteger>::end(); ++it) {
    entries += it.key()->toStdString() + "=" + std::to_string(unbox(it.value())) + ";";
  }
  EXPECT_EQ(entries, "one=1;two=2;");
}

TEST_F(GraphJniTest, HybridClassBaseObjectsHoldTheirPeerThemselves) {
  ThreadScope scope(env_, internal::CacheEnvTag());
  auto object = BasePeer::newJavaObject(42);
  BasePeer* peer = BasePeer::nativePeer(object);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->value, 42);
  EXPECT_EQ(BasePeer::nativePeer(object), peer);
}

}  // namespace
