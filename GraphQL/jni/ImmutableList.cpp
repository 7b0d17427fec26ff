/*
 * Builds Java immutable lists from native code by calling the list class and its builder through
 * JNI. Method identifiers are looked up on first use and kept in statics, and each call is
 * followed by a check that turns a pending Java exception into a C++ one before the result is
 * used.
 */
#include "GraphQL/jni/ImmutableList.h"

namespace velkor::graphservice_jni {

using jni::cachedJavaClass;
using jni::Environment;

jni::local_ref<JImmutableList> emptyImmutableList() {
  static const jmethodID of = cachedJavaClass<JImmutableList>()->getStaticMethod(
      "of", "()Lcom/morrin/common/collect/ImmutableList;");
  jobject list =
      Environment::current()->CallStaticObjectMethod(cachedJavaClass<JImmutableList>().get(), of);
  jni::throwPendingJniExceptionAsCppException();
  return jni::adopt_local<JImmutableList>(list);
}

ImmutableListBuilder::ImmutableListBuilder() {
  static const jmethodID constructor =
      cachedJavaClass<JImmutableListBuilder>()->getMethod("<init>", "()V");
  JNIEnv* env = Environment::current();
  jobject made = env->NewObject(cachedJavaClass<JImmutableListBuilder>().get(), constructor);
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(made == nullptr);
  builder_ = jni::adopt_local<JImmutableListBuilder>(made);
}

// Adds the element to the Java builder held in builder_, keeping the order of the calls.
void ImmutableListBuilder::add(jni::alias_ref<jni::JObject> element) {
  static const jmethodID add = cachedJavaClass<JImmutableListBuilder>()->getMethod(
      "add", "(Ljava/lang/Object;)Lcom/morrin/common/collect/ImmutableList$Builder;");
  JNIEnv* env = Environment::current();
  jobject returned = env->CallObjectMethod(builder_.get(), add, element.get());
  jni::throwPendingJniExceptionAsCppException();
  // Java's add returns the builder as a new local reference. Without this, a long list would pile
  // up one reference per element until the native call returns.
  if (returned != nullptr) env->DeleteLocalRef(returned);
}

jni::local_ref<JImmutableList> ImmutableListBuilder::build() {
  static const jmethodID build = cachedJavaClass<JImmutableListBuilder>()->getMethod(
      "build", "()Lcom/morrin/common/collect/ImmutableList;");
  jobject list = Environment::current()->CallObjectMethod(builder_.get(), build);
  jni::throwPendingJniExceptionAsCppException();
  return jni::adopt_local<JImmutableList>(list);
}

}  // namespace velkor::graphservice_jni
