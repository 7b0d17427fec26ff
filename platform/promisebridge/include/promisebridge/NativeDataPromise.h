// The native data-promise bridge: lets Java answer one native request later. A request hands
// an adapter to newNativeDataPromise, passes the Java promise it gets to a Java method and waits
// on a standard future that the adapter completes when Java resolves or rejects the promise.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "promisebridge/PromisebridgeExport.h"
#include "zxjni/CoreClasses.h"
#include "zxjni/Exceptions.h"
#include "zxjni/References.h"

namespace promisebridge {

// The Java class com/velkor/promisebridge/NativeDataPromise.
struct JNativeDataPromise : velkor::jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/promisebridge/NativeDataPromise;";
};

// Completes one request. Both operations run on the thread where Java answers (they may use
// JNI); an exception out of onValue reaches Java's resolve call and leaves the promise open.
class PROMISEBRIDGE_EXPORT NativeDataPromiseAdapter {
 public:
  virtual void onValue(velkor::jni::alias_ref<velkor::jni::JObject> value) = 0;
  virtual void onException(std::exception_ptr error) = 0;
  virtual ~NativeDataPromiseAdapter();
};

// A new Java promise that owns `adapter`. Resolving or rejecting it runs the adapter on the
// answering thread. A rejection then releases the adapter, and any later answer throws
// std::future_error (promise already satisfied) into Java; values keep it, since an answer may
// come in parts (a standard adapter refuses a second value with that same error). The adapter
// is released at the latest when Java's promise is collected, so a promise dropped unanswered
// breaks its future. Requires: a thread attached to the VM.
PROMISEBRIDGE_EXPORT velkor::jni::local_ref<JNativeDataPromise> newNativeDataPromise(
    std::unique_ptr<NativeDataPromiseAdapter> adapter);

// An adapter over a standard promise of T: Convert turns the Java value into T. A second answer
// throws std::future_error from the promise; a failing conversion stores nothing.
template <class T>
class PromiseAdapter : public NativeDataPromiseAdapter {
 public:
  std::future<T> getFuture() { return promise_.get_future(); }

  void onValue(velkor::jni::alias_ref<velkor::jni::JObject> value) override {
    promise_.set_value(convert(value));
  }
  void onException(std::exception_ptr error) override { promise_.set_exception(error); }

 protected:
  virtual T convert(velkor::jni::alias_ref<velkor::jni::JObject> value) = 0;

 private:
  std::promise<T> promise_;
};

// The request sequence of every Java-answered service call, on the caller's thread: take the
// adapter's future, wrap the adapter in a promise, call Java with it (callJava gets the raw
// promise object), rethrow a pending Java exception (the future is dropped) and return the
// future. The promise's local reference ends with the call.
template <class Adapter, class CallJava>
auto requestWithPromise(std::unique_ptr<Adapter> adapter, CallJava&& callJava)
    -> decltype(adapter->getFuture()) {
  auto future = adapter->getFuture();
  velkor::jni::local_ref<JNativeDataPromise> promise = newNativeDataPromise(std::move(adapter));
  callJava(promise.get());
  velkor::jni::throwPendingJniExceptionAsCppException();
  return future;
}

}  // namespace promisebridge
