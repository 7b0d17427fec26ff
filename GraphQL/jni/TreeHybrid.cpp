#include "GraphQL/jni/TreeHybrid.h"

#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "GraphQL/jni/ImmutableList.h"
#include "GraphQL/service/Seconds.h"
#include "GraphStore/TypeProxy.h"
#include "GraphStore/util/RecordsExtractor.h"

namespace velkor::graphservice_jni {

using jni::alias_ref;
using jni::local_ref;
using mobile::graphstore::FancyString;
using mobile::graphstore::ScalarProxy;
using mobile::graphstore::ScalarVectorProxy;
using mobile::graphstore::TimePoint;
using mobile::graphstore::Tree;
using mobile::graphstore::TypeProxy;

namespace {

int64_t secondsOf(const TimePoint& time) {
  return graphql::secondsOfNanos(time.time_since_epoch().count());
}

// A field with a value of the asked type code; a field stored with another code has none.
struct Found {
  Tree::Field field;
  const TypeProxy* proxy = nullptr;
};

Found lookUp(const Tree& tree, const std::string& name, char code) {
  Found found{tree.field(name), nullptr};
  const TypeProxy* proxy = found.field.proxy();
  if (proxy != nullptr && proxy->isSet() && proxy->hasValue() && proxy->typeChar() == code) {
    found.proxy = proxy;
  }
  return found;
}

template <class T>
const T& scalar(const Found& found) {
  return static_cast<const ScalarProxy<T>*>(found.proxy)->value();
}
template <class T>
const std::vector<T>& list(const Found& found) {
  return static_cast<const ScalarVectorProxy<T>*>(found.proxy)->value();
}

TreeHybrid* peerOf(jobject self) { return TreeHybrid::nativePeer(self); }

jmethodID hybridConstructorOf(alias_ref<jni::JClass> type) {
  if (!type) {
    jni::throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  return type->getMethod("<init>", "(Lcom/velkor/jni/HybridData;)V");
}

local_ref<jni::JObject> newTreeObject(std::shared_ptr<Tree> tree, alias_ref<jni::JClass> type,
                                      jmethodID constructor) {
  auto data = jni::makeHybridData(std::make_unique<TreeHybrid>(std::move(tree)));
  jobject made = jni::Environment::current()->NewObject(type.get(), constructor, data.get());
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(made == nullptr);
  return jni::adopt_local<jni::JObject>(made);
}

// The getters: the name first, then the receiver's peer.
template <class Result, class F>
Result withTree(JNIEnv* env, jobject self, jstring name, Result noTree, F&& body) {
  return jni::runNative(env, [&]() -> Result {
    std::string field = jni::stringArgument(name);
    const auto& tree = peerOf(self)->nativeTree();
    if (!tree) return noTree;
    return body(*tree, field);
  });
}

jstring getTypeName(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jstring {
    const auto& tree = peerOf(self)->nativeTree();
    if (!tree || !tree->record()) return nullptr;
    return jni::make_jstring(tree->record()->typeName()).release();
  });
}

jboolean getBooleanValue(JNIEnv* env, jobject self, jstring name) {
  return withTree<jboolean>(env, self, name, JNI_FALSE, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'b');
    bool value = found.proxy ? scalar<bool>(found) : ScalarProxy<bool>::nullValue();
    return static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE);
  });
}

jdouble getDoubleValue(JNIEnv* env, jobject self, jstring name) {
  return withTree<jdouble>(env, self, name, 0.0, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'd');
    return found.proxy ? scalar<double>(found) : ScalarProxy<double>::nullValue();
  });
}

jint getIntValue(JNIEnv* env, jobject self, jstring name) {
  return withTree<jint>(env, self, name, 0, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'i');
    return found.proxy ? scalar<int>(found) : ScalarProxy<int>::nullValue();
  });
}

jlong getTimeValue(JNIEnv* env, jobject self, jstring name) {
  return withTree<jlong>(env, self, name, 0, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'c');
    return static_cast<jlong>(found.proxy ? secondsOf(scalar<TimePoint>(found)) : 0);
  });
}

jobject getBoolean(JNIEnv* env, jobject self, jstring name) {
  return withTree<jobject>(env, self, name, nullptr, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'b');
    return found.proxy ? jni::box<jni::JBoolean>(scalar<bool>(found)).release() : nullptr;
  });
}

jobject getDouble(JNIEnv* env, jobject self, jstring name) {
  return withTree<jobject>(env, self, name, nullptr, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'd');
    return found.proxy ? jni::box<jni::JDouble>(scalar<double>(found)).release() : nullptr;
  });
}

jobject getInt(JNIEnv* env, jobject self, jstring name) {
  return withTree<jobject>(env, self, name, nullptr, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'i');
    return found.proxy ? jni::box<jni::JInteger>(scalar<int>(found)).release() : nullptr;
  });
}

jobject getTime(JNIEnv* env, jobject self, jstring name) {
  return withTree<jobject>(env, self, name, nullptr, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'c');
    return found.proxy ? jni::box<jni::JLong>(secondsOf(scalar<TimePoint>(found))).release()
                       : nullptr;
  });
}

jstring getString(JNIEnv* env, jobject self, jstring name) {
  return withTree<jstring>(env, self, name, nullptr, [](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 's');
    return found.proxy ? jni::make_jstring(scalar<FancyString>(found).c_str()).release() : nullptr;
  });
}

// A list getter: the empty list when there is no tree or no value.
template <class T, class Convert>
jobject listGetter(JNIEnv* env, jobject self, jstring name, char code, Convert convert) {
  return jni::runNative(env, [&]() -> jobject {
    std::string field = jni::stringArgument(name);
    const auto& tree = peerOf(self)->nativeTree();
    Found found;
    if (tree) found = lookUp(*tree, field, code);
    if (!found.proxy) return emptyImmutableList().release();
    ImmutableListBuilder builder;
    for (const auto& element : list<T>(found)) {
      local_ref<jni::JObject> boxed = convert(element);
      builder.add(boxed);
    }
    return builder.build().release();
  });
}

jobject getBooleanList(JNIEnv* env, jobject self, jstring name) {
  return listGetter<bool>(env, self, name, 'B', [](bool v) -> local_ref<jni::JObject> {
    return jni::box<jni::JBoolean>(v);
  });
}
jobject getDoubleList(JNIEnv* env, jobject self, jstring name) {
  return listGetter<double>(env, self, name, 'D', [](double v) -> local_ref<jni::JObject> {
    return jni::box<jni::JDouble>(v);
  });
}
jobject getIntList(JNIEnv* env, jobject self, jstring name) {
  return listGetter<int>(env, self, name, 'I', [](int v) -> local_ref<jni::JObject> {
    return jni::box<jni::JInteger>(v);
  });
}
jobject getTimeList(JNIEnv* env, jobject self, jstring name) {
  return listGetter<TimePoint>(env, self, name, 'C',
                               [](const TimePoint& v) -> local_ref<jni::JObject> {
                                 return jni::box<jni::JLong>(secondsOf(v));
                               });
}
jobject getStringList(JNIEnv* env, jobject self, jstring name) {
  return listGetter<FancyString>(
      env, self, name, 'S',
      [](const FancyString& v) -> local_ref<jni::JObject> { return jni::make_jstring(v.c_str()); });
}

jobject getTree(JNIEnv* env, jobject self, jstring name, jclass type) {
  return withTree<jobject>(env, self, name, nullptr, [&](const Tree& tree, const std::string& n) {
    Found found = lookUp(tree, n, 'r');
    if (!found.proxy) return static_cast<jobject>(nullptr);
    std::shared_ptr<Tree> nested = found.field.getTree();
    if (!nested) return static_cast<jobject>(nullptr);
    return TreeHybrid::fromNativeTree(std::move(nested), type).release();
  });
}

jobjectArray getTreeArray(JNIEnv* env, jobject self, jstring name, jclass type) {
  return withTree<jobjectArray>(
      env, self, name, nullptr, [&](const Tree& tree, const std::string& n) {
        jmethodID constructor = hybridConstructorOf(type);
        Found found = lookUp(tree, n, 'v');
        if (!found.proxy) return static_cast<jobjectArray>(nullptr);
        auto extracted = found.field.getTreeVectorExtractor();
        if (!extracted.first) return static_cast<jobjectArray>(nullptr);
        const auto count = static_cast<jsize>(extracted.first->count());
        JNIEnv* current = jni::Environment::current();
        jobjectArray array = current->NewObjectArray(
            count, jni::cachedJavaClass<TreeHybrid::JavaPart>().get(), nullptr);
        jni::throwPendingJniExceptionAsCppException();
        jni::throwCppExceptionIf(array == nullptr);
        auto owned = jni::adopt_local<jni::JObject>(array);
        jsize index = 0;
        while (index < count) {
          auto pair = extracted.first->next();
          if (!pair) break;
          auto element =
              newTreeObject(std::make_shared<Tree>(pair->first, extracted.second, pair->second),
                            type, constructor);
          current->SetObjectArrayElement(array, index++, element.get());
          jni::throwPendingJniExceptionAsCppException();
        }
        return static_cast<jobjectArray>(owned.release());
      });
}

jstring toString(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jstring {
    const auto& tree = peerOf(self)->nativeTree();
    if (!tree) return jni::make_jstring("<null>").release();
    return jni::make_jstring(treeToString(*tree)).release();
  });
}

template <class T>
void printList(std::ostream& out, const TypeProxy* proxy, bool quoted) {
  const auto& values = static_cast<const ScalarVectorProxy<T>*>(proxy)->value();
  out << values.size() << ":";
  for (const auto& value : values) {
    out << " ";
    if constexpr (std::is_same_v<T, TimePoint>) {
      out << value.time_since_epoch().count();
    } else if constexpr (std::is_same_v<T, FancyString>) {
      out << (quoted ? "\"" : "") << value << (quoted ? "\"" : "");
    } else {
      out << value;
    }
  }
}

void printHead(std::ostream& out, const Tree& tree) {
  out << "<";
  if (const auto& record = tree.record()) {
    if (record->typeName() != nullptr) out << record->typeName();
    if (record->hasPrimaryKey()) out << ":" << record->primaryKeyValue();
  }
}

void printValue(std::ostream& out, const Tree::Field& field) {
  const TypeProxy* proxy = field.proxy();
  if (proxy == nullptr || !proxy->isSet() || !proxy->hasValue()) {
    out << "<nil>";
    return;
  }
  switch (field.fieldType()) {
    case 0:
      out << "<unset>";
      break;
    case 1:
      out << static_cast<const ScalarProxy<bool>*>(proxy)->value();
      break;
    case 2:
      out << static_cast<const ScalarProxy<double>*>(proxy)->value();
      break;
    case 3:
      out << static_cast<const ScalarProxy<int>*>(proxy)->value();
      break;
    case 4:
      out << static_cast<const ScalarProxy<TimePoint>*>(proxy)->value().time_since_epoch().count();
      break;
    case 5:
      out << "\"" << static_cast<const ScalarProxy<FancyString>*>(proxy)->value() << "\"";
      break;
    case 6:
      printList<bool>(out, proxy, false);
      break;
    case 7:
      printList<double>(out, proxy, false);
      break;
    case 8:
      printList<int>(out, proxy, false);
      break;
    case 9:
      printList<TimePoint>(out, proxy, false);
      break;
    case 10:
      printList<FancyString>(out, proxy, true);
      break;
    case 11: {
      auto nested = field.getTree();
      if (!nested) {
        out << "<null>";
      } else {
        printTree(out, *nested, false);
      }
      break;
    }
    case 12: {
      auto trees = field.getTreeVector();
      if (!trees) {
        out << "<null>";
        break;
      }
      out << trees->size() << ":";
      for (const auto& entry : *trees) {
        out << " ";
        if (entry) {
          printTree(out, *entry, false);
        } else {
          out << "<null>";
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

TreeHybrid::TreeHybrid(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}
TreeHybrid::~TreeHybrid() = default;

const std::shared_ptr<Tree>& TreeHybrid::tree(const TreeHybrid* peer, const char* operation) {
  if (peer == nullptr || !peer->tree_) {
    jni::throwNewJavaException("java/lang/NullPointerException", "Must pass non-null pointer to %s",
                               operation);
  }
  return peer->tree_;
}

void TreeHybrid::checkTreeClass(alias_ref<jni::JClass> type) { hybridConstructorOf(type); }

local_ref<jni::JObject> TreeHybrid::fromNativeTree(std::shared_ptr<Tree> tree,
                                                   alias_ref<jni::JClass> type) {
  jmethodID constructor = hybridConstructorOf(type);
  return newTreeObject(std::move(tree), type, constructor);
}

void printTree(std::ostream& out, const Tree& tree, bool deep) {
  printHead(out, tree);
  if (deep) {
    for (const auto& field : tree) {
      out << "\n  " << field.aliasName().str() << "/" << field.fieldName().str() << ": ";
      printValue(out, field);
    }
  }
  out << ">";
}

std::string treeToString(const Tree& tree) {
  std::ostringstream out;
  out << std::boolalpha;
  printTree(out, tree, true);
  return out.str();
}

void TreeHybrid::registerNatives() {
  using jni::nativeMethod;
  constexpr const char* kList = "(Ljava/lang/String;)Lcom/morrin/common/collect/ImmutableList;";
  jni::cachedJavaClass<JavaPart>()->registerNatives({
      nativeMethod("getTypeName", "()Ljava/lang/String;", reinterpret_cast<void*>(&getTypeName)),
      nativeMethod("getBooleanValue", "(Ljava/lang/String;)Z",
                   reinterpret_cast<void*>(&getBooleanValue)),
      nativeMethod("getDoubleValue", "(Ljava/lang/String;)D",
                   reinterpret_cast<void*>(&getDoubleValue)),
      nativeMethod("getIntValue", "(Ljava/lang/String;)I", reinterpret_cast<void*>(&getIntValue)),
      nativeMethod("getTimeValue", "(Ljava/lang/String;)J", reinterpret_cast<void*>(&getTimeValue)),
      nativeMethod("getBoolean", "(Ljava/lang/String;)Ljava/lang/Boolean;",
                   reinterpret_cast<void*>(&getBoolean)),
      nativeMethod("getDouble", "(Ljava/lang/String;)Ljava/lang/Double;",
                   reinterpret_cast<void*>(&getDouble)),
      nativeMethod("getInt", "(Ljava/lang/String;)Ljava/lang/Integer;",
                   reinterpret_cast<void*>(&getInt)),
      nativeMethod("getTime", "(Ljava/lang/String;)Ljava/lang/Long;",
                   reinterpret_cast<void*>(&getTime)),
      nativeMethod("getString", "(Ljava/lang/String;)Ljava/lang/String;",
                   reinterpret_cast<void*>(&getString)),
      nativeMethod("getBooleanList", kList, reinterpret_cast<void*>(&getBooleanList)),
      nativeMethod("getDoubleList", kList, reinterpret_cast<void*>(&getDoubleList)),
      nativeMethod("getIntList", kList, reinterpret_cast<void*>(&getIntList)),
      nativeMethod("getTimeList", kList, reinterpret_cast<void*>(&getTimeList)),
      nativeMethod("getStringList", kList, reinterpret_cast<void*>(&getStringList)),
      nativeMethod("getTree", "(Ljava/lang/String;Ljava/lang/Class;)Lcom/velkor/graphservice/Tree;",
                   reinterpret_cast<void*>(&getTree)),
      nativeMethod("getTreeArray",
                   "(Ljava/lang/String;Ljava/lang/Class;)[Lcom/velkor/graphservice/Tree;",
                   reinterpret_cast<void*>(&getTreeArray)),
      nativeMethod("toString", "()Ljava/lang/String;", reinterpret_cast<void*>(&toString)),
  });
}

}  // namespace velkor::graphservice_jni
