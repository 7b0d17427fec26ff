#include "tessel/NativeMap.h"

#include <string>

namespace velkor::tessel {

namespace {

using jni::alias_ref;
using jni::cachedJavaClass;

constexpr int kMaxDepth = 64;

struct JList : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/util/List;";
};

wemble::dynamic toDynamic(alias_ref<jni::JObject> value, int depth);

wemble::dynamic mapToDynamic(alias_ref<jni::JMap> map, int depth) {
  wemble::dynamic object = wemble::dynamic::object();
  using Cursor = jni::MapCursor<jni::JObject, jni::JObject>;
  for (auto it = Cursor::begin(map); it != Cursor::end(); ++it) {
    object[toDynamic(it.key(), depth + 1)] = toDynamic(it.value(), depth + 1);
  }
  return object;
}

wemble::dynamic toDynamic(alias_ref<jni::JObject> value, int depth) {
  if (depth > kMaxDepth) {
    jni::throwNewJavaException("java/lang/IllegalArgumentException", "Map nested too deeply");
  }
  if (!value) return nullptr;
  if (value->isInstanceOf(cachedJavaClass<jni::JString>())) {
    return jni::static_ref_cast<jni::JString>(value)->toStdString();
  }
  if (value->isInstanceOf(cachedJavaClass<jni::JBoolean>())) {
    return jni::unbox(jni::static_ref_cast<jni::JBoolean>(value));
  }
  if (value->isInstanceOf(cachedJavaClass<jni::JInteger>())) {
    return static_cast<int64_t>(jni::unbox(jni::static_ref_cast<jni::JInteger>(value)));
  }
  if (value->isInstanceOf(cachedJavaClass<jni::JLong>())) {
    return static_cast<int64_t>(jni::unbox(jni::static_ref_cast<jni::JLong>(value)));
  }
  if (value->isInstanceOf(cachedJavaClass<jni::JDouble>())) {
    return jni::unbox(jni::static_ref_cast<jni::JDouble>(value));
  }
  if (value->isInstanceOf(cachedJavaClass<jni::JMap>())) {
    return mapToDynamic(jni::static_ref_cast<jni::JMap>(value), depth);
  }
  if (value->isInstanceOf(cachedJavaClass<JList>())) {
    wemble::dynamic array = wemble::dynamic::array();
    using Cursor = jni::IterableCursor<jni::JObject>;
    for (auto it = Cursor::begin(jni::static_ref_cast<jni::JIterable>(value)); it != Cursor::end();
         ++it) {
      array.push_back(toDynamic(*it, depth + 1));
    }
    return array;
  }
  std::string type = jni::objectToString(value->getClass());
  jni::throwNewJavaException("java/lang/IllegalArgumentException", "Unsupported value in map: %s",
                             type.c_str());
}

}  // namespace

wemble::dynamic NativeMap::consume(alias_ref<JReadableNativeMap> map) {
  if (!map) {
    jni::throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  JNIEnv* env = jni::Environment::current();
  static const jfieldID entriesField =
      cachedJavaClass<JReadableNativeMap>()->getField("mEntries", "Ljava/util/Map;");
  auto entries = jni::adopt_local<jni::JMap>(env->GetObjectField(map.get(), entriesField));
  wemble::dynamic result = mapToDynamic(entries, 0);
  static const jmethodID clear = cachedJavaClass<jni::JMap>()->getMethod("clear", "()V");
  env->CallVoidMethod(entries.get(), clear);
  jni::throwPendingJniExceptionAsCppException();
  return result;
}

}  // namespace velkor::tessel
