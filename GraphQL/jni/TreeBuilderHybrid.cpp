#include "GraphQL/jni/TreeBuilderHybrid.h"

#include <limits>
#include <utility>
#include <vector>

#include "GraphQL/jni/TreeHybrid.h"
#include "GraphQL/service/Seconds.h"
#include "GraphStore/TreeShapeUtil.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::graphservice_jni {

using jni::alias_ref;
using jni::local_ref;
using mobile::graphstore::FancyString;
using mobile::graphstore::ScalarProxy;
using mobile::graphstore::ScalarVectorProxy;
using mobile::graphstore::TimePoint;
using mobile::graphstore::Tree;
using mobile::graphstore::TreeBuilder;
using mobile::graphstore::TreeShapeUtil;
using mobile::graphstore::TypeProxy;

const mobile::graphstore::ClassMetadata kTreeBuilderClassMetadata{12345678, "TreeBuilderType",
                                                                  "id"};

namespace {

// Java seconds as a time point; seconds that nanoseconds cannot hold are refused.
TimePoint timeOf(int64_t seconds) {
  auto nanos = graphql::nanosOfSeconds(seconds);
  if (!nanos) {
    jni::throwNewJavaException("java/lang/IllegalArgumentException",
                               "Time of %lld seconds is out of range",
                               static_cast<long long>(seconds));
  }
  return TimePoint(std::chrono::nanoseconds(*nanos));
}

struct JTreeObject : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/Tree;";
};

void addToShape(TreeBuilder& builder, const std::string& name) {
  builder.shapeBuilder().add(TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name)));
}

TypeProxy* fieldOf(TreeBuilder& builder, const std::string& name, char code) {
  addToShape(builder, name);
  return builder.record()->fieldByChar(name, code);
}

void setNullField(TreeBuilder& builder, const std::string& name, char code) {
  TypeProxy* proxy = fieldOf(builder, name, code);
  proxy->setIsSet(true);
  proxy->setNull();
}

void throwNullElement() {
  jni::throwNewJavaException("java/lang/NullPointerException", "Null element in list");
}

// Conversions of one Java value to the stored type; each refuses null.
struct BoolValue {
  using Box = jni::JBoolean;
  using Native = bool;
  static constexpr char kCode = 'b';
  static constexpr char kListCode = 'B';
  static Native convert(alias_ref<Box> value) { return jni::unbox(value); }
};
struct IntValue {
  using Box = jni::JInteger;
  using Native = int;
  static constexpr char kCode = 'i';
  static constexpr char kListCode = 'I';
  static Native convert(alias_ref<Box> value) { return jni::unbox(value); }
};
struct DoubleValue {
  using Box = jni::JDouble;
  using Native = double;
  static constexpr char kCode = 'd';
  static constexpr char kListCode = 'D';
  static Native convert(alias_ref<Box> value) { return jni::unbox(value); }
};
struct TimeValue {
  using Box = jni::JLong;
  using Native = TimePoint;
  static constexpr char kCode = 'c';
  static constexpr char kListCode = 'C';
  static Native convert(alias_ref<Box> value) { return timeOf(jni::unbox(value)); }
};
struct StringValue {
  using Box = jni::JString;
  using Native = FancyString;
  static constexpr char kCode = 's';
  static constexpr char kListCode = 'S';
  static Native convert(alias_ref<Box> value) { return value->toStdString(); }
};

template <class V>
jobject setScalar(JNIEnv* env, jobject self, jstring name, jobject value) {
  return jni::runNative(env, [&]() -> jobject {
    std::string field = jni::stringArgument(name);
    TreeBuilder& builder = TreeBuilderHybrid::nativePeer(self)->builder();
    if (value == nullptr) {
      setNullField(builder, field, V::kCode);
      return self;
    }
    auto checked = jni::checkedCast<typename V::Box>(value);
    typename V::Native converted = V::convert(checked);
    static_cast<ScalarProxy<typename V::Native>*>(fieldOf(builder, field, V::kCode))
        ->set(std::move(converted));
    return self;
  });
}

template <class V>
jobject setList(JNIEnv* env, jobject self, jstring name, jobject iterable) {
  return jni::runNative(env, [&]() -> jobject {
    std::string field = jni::stringArgument(name);
    TreeBuilder& builder = TreeBuilderHybrid::nativePeer(self)->builder();
    if (iterable == nullptr) {
      setNullField(builder, field, V::kListCode);
      return self;
    }
    std::vector<typename V::Native> values;
    using Cursor = jni::IterableCursor<typename V::Box>;
    for (auto it = Cursor::begin(iterable); it != Cursor::end(); ++it) {
      if (!*it) throwNullElement();
      values.push_back(V::convert(*it));
    }
    static_cast<ScalarVectorProxy<typename V::Native>*>(fieldOf(builder, field, V::kListCode))
        ->set(std::move(values));
    return self;
  });
}

jobject initHybridData(JNIEnv* env, jclass) {
  return jni::runNative(env, [&]() -> jobject {
    return jni::makeHybridData(std::make_unique<TreeBuilderHybrid>()).release();
  });
}

jobject getResult(JNIEnv* env, jobject self, jclass type) {
  return jni::runNative(env, [&]() -> jobject {
    TreeBuilderHybrid* peer = TreeBuilderHybrid::nativePeer(self);
    // A refused class must leave the built tree in place.
    TreeHybrid::checkTreeClass(type);
    return TreeHybrid::fromNativeTree(peer->takeResult(), type).release();
  });
}

jobject setTree(JNIEnv* env, jobject self, jstring name, jobject tree) {
  return jni::runNative(env, [&]() -> jobject {
    std::string field = jni::stringArgument(name);
    std::shared_ptr<Tree> nested;
    if (tree != nullptr) nested = TreeHybrid::nativePeer(tree)->nativeTree();
    TreeBuilderHybrid::nativePeer(self)->builder().setTree(field, nested);
    return self;
  });
}

jobject setTreeList(JNIEnv* env, jobject self, jstring name, jobject iterable) {
  return jni::runNative(env, [&]() -> jobject {
    std::string field = jni::stringArgument(name);
    TreeBuilder& builder = TreeBuilderHybrid::nativePeer(self)->builder();
    if (iterable == nullptr) {
      builder.setTreeList(field);
      return self;
    }
    std::vector<std::shared_ptr<Tree>> trees;
    using Cursor = jni::IterableCursor<JTreeObject>;
    for (auto it = Cursor::begin(iterable); it != Cursor::end(); ++it) {
      if (!*it) throwNullElement();
      trees.push_back(TreeHybrid::nativePeer(*it)->nativeTree());
    }
    builder.setTreeList(field, std::move(trees));
    return self;
  });
}

}  // namespace

TreeBuilderHybrid::TreeBuilderHybrid()
    : builder_(std::make_unique<TreeBuilder>(&kTreeBuilderClassMetadata)) {}
TreeBuilderHybrid::~TreeBuilderHybrid() = default;

TreeBuilder& TreeBuilderHybrid::builder() {
  if (!builder_) {
    jni::throwNewJavaException("java/lang/IllegalStateException", "tree builder already used");
  }
  return *builder_;
}

std::shared_ptr<Tree> TreeBuilderHybrid::takeResult() {
  auto tree = builder().moveResult();
  builder_.reset();
  return tree;
}

void TreeBuilderHybrid::registerNatives() {
  using jni::nativeMethod;
  constexpr const char* kIterable =
      "(Ljava/lang/String;Ljava/lang/Iterable;)Lcom/velkor/graphservice/TreeBuilder;";
  jni::cachedJavaClass<JavaPart>()->registerNatives({
      nativeMethod("initHybridData", "()Lcom/velkor/jni/HybridData;",
                   reinterpret_cast<void*>(&initHybridData)),
      nativeMethod("getResult", "(Ljava/lang/Class;)Lcom/velkor/graphservice/Tree;",
                   reinterpret_cast<void*>(&getResult)),
      nativeMethod("setBoolean",
                   "(Ljava/lang/String;Ljava/lang/Boolean;)Lcom/velkor/graphservice/TreeBuilder;",
                   reinterpret_cast<void*>(&setScalar<BoolValue>)),
      nativeMethod("setDouble",
                   "(Ljava/lang/String;Ljava/lang/Double;)Lcom/velkor/graphservice/TreeBuilder;",
                   reinterpret_cast<void*>(&setScalar<DoubleValue>)),
      nativeMethod("setInt",
                   "(Ljava/lang/String;Ljava/lang/Integer;)Lcom/velkor/graphservice/TreeBuilder;",
                   reinterpret_cast<void*>(&setScalar<IntValue>)),
      nativeMethod("setTime",
                   "(Ljava/lang/String;Ljava/lang/Long;)Lcom/velkor/graphservice/TreeBuilder;",
                   reinterpret_cast<void*>(&setScalar<TimeValue>)),
      nativeMethod("setString",
                   "(Ljava/lang/String;Ljava/lang/String;)Lcom/velkor/graphservice/TreeBuilder;",
                   reinterpret_cast<void*>(&setScalar<StringValue>)),
      nativeMethod("setBooleanList", kIterable, reinterpret_cast<void*>(&setList<BoolValue>)),
      nativeMethod("setDoubleList", kIterable, reinterpret_cast<void*>(&setList<DoubleValue>)),
      nativeMethod("setIntList", kIterable, reinterpret_cast<void*>(&setList<IntValue>)),
      nativeMethod("setTimeList", kIterable, reinterpret_cast<void*>(&setList<TimeValue>)),
      nativeMethod("setStringList", kIterable, reinterpret_cast<void*>(&setList<StringValue>)),
      nativeMethod("setTree",
                   "(Ljava/lang/String;Lcom/velkor/graphservice/Tree;)Lcom/velkor/graphservice/"
                   "TreeBuilder;",
                   reinterpret_cast<void*>(&setTree)),
      nativeMethod("setTreeList", kIterable, reinterpret_cast<void*>(&setTreeList)),
  });
}

}  // namespace velkor::graphservice_jni
