/*
 * Forwards identity lookups to a Java object and returns each answer as a future. The five lookups
 * differ in the Java method name alone: each finds its method id once, then passes the held Java
 * object and that id to the shared promise adapter.
 */
#include "native/rivozorevoder/services/identity/IdentityServiceAndroid.h"

#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PromiseAdapters.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

// One descriptor serves all the lookups, so a Java method added here must have the same
// promise-taking signature.
jmethodID identityMethod(const char* name) {
  return jni::cachedJavaClass<IdentityServiceAndroid>()->getMethod(name, kPromiseRequestDescriptor);
}

}  // namespace

// The incoming handle may be a local reference that ends with the current JNI call, so a global
// one is made for later calls and other threads.
IdentityServiceAndroid::IdentityServiceAndroid(jobject javaService)
    : javaService_(jni::make_global(jni::alias_ref<jni::JObject>(javaService))) {}

IdentityServiceAndroid::~IdentityServiceAndroid() = default;

std::future<std::string> IdentityServiceAndroid::getPageScopedID() {
  static const jmethodID method = identityMethod("getPageScopedID");
  // The raw handle is lent for the request; javaService_ still owns it.
  return requestString(javaService_.get(), method);
}

std::future<std::string> IdentityServiceAndroid::getAccessToken() {
  static const jmethodID method = identityMethod("getAccessToken");
  return requestString(javaService_.get(), method);
}

std::future<std::string> IdentityServiceAndroid::getAppScopedID() {
  static const jmethodID method = identityMethod("getAppScopedID");
  return requestString(javaService_.get(), method);
}

std::future<std::string> IdentityServiceAndroid::getFullName() {
  static const jmethodID method = identityMethod("getFullName");
  return requestString(javaService_.get(), method);
}

std::future<std::string> IdentityServiceAndroid::getEmailAddress() {
  static const jmethodID method = identityMethod("getEmailAddress");
  return requestString(javaService_.get(), method);
}

}  // namespace plimo::services::android
