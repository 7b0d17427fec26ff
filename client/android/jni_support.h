// What every native of the Java bridge stands on: the VM pointer, the calling thread's
// environment, pending-exception handling, owned global references, handles of native peers and
// the conversions of byte arrays, messages and strings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <jni.h>

#include "client/FileSyncExport.h"
#include "messageruntime/message_lite.h"

namespace brannic::jni {

// The VM of JNI_OnLoad; null before it and after JNI_OnUnload.
FILESYNC_EXPORT void SetJavaVm(JavaVM* vm);
FILESYNC_EXPORT JavaVM* GetJavaVm();

// The calling thread's environment; null without a VM or on a thread that is not attached.
// Never attaches.
FILESYNC_EXPORT JNIEnv* CurrentEnv();

// Attaches a thread that has no environment, named after its client thread; a client thread
// detaches when its loop ends. Null without a VM or when the attach fails.
FILESYNC_EXPORT JNIEnv* AttachCurrentThreadIfNeeded();

// The environment for calling Java from wherever a completion runs: the current one, or an
// attachment for the lifetime of this object (a client thread stays attached until it ends).
class FILESYNC_EXPORT ScopedEnv {
 public:
  ScopedEnv();
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  JNIEnv* get() const { return env_; }

 private:
  JNIEnv* env_ = nullptr;
  bool detach_ = false;
};

// Whether the caller runs on its thread's own stack. The client's cooperative execution contexts
// run on stacks of their own, and the VM refuses Java calls from those (it sees a stack overflow).
FILESYNC_EXPORT bool OnThreadStack();

// Runs `call` with an environment on a stack the VM accepts: right here when the caller is on its
// thread's own stack and no earlier call is still queued, else on the bridge's Java-call thread,
// in the order queued (the caller waits for it when `wait`). Dropped, with a log, without a VM.
FILESYNC_EXPORT void CallJava(const char* what, const std::function<void(JNIEnv*)>& call,
                              bool wait);

// After a call into Java: when it threw, the exception is described, cleared and logged with
// `what`, and the answer is true. A pending exception left behind would make every later JNI
// call undefined.
FILESYNC_EXPORT bool ClearJavaException(JNIEnv* env, const char* what);

// Owner of one global reference, deleted with the environment of the thread that drops it.
class FILESYNC_EXPORT GlobalRef {
 public:
  GlobalRef() = default;
  GlobalRef(JNIEnv* env, jobject local);
  GlobalRef(GlobalRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  GlobalRef& operator=(GlobalRef&& other) noexcept;
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;
  ~GlobalRef() { reset(); }

  jobject get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset();

  // Global references made here and not yet deleted: the seam through which tests see that a
  // callback object was let go.
  static int64_t LiveCount();

 private:
  jobject object_ = nullptr;
};

// One Java callback object shared by every copy of the closures that call it.
using SharedGlobalRef = std::shared_ptr<GlobalRef>;
FILESYNC_EXPORT SharedGlobalRef ShareGlobalRef(JNIEnv* env, jobject local);

// A handle is a peer's address through a signed pointer-sized integer; 0 is no peer.
template <typename T>
jlong ToHandle(T* peer) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(peer));
}
template <typename T>
T* FromHandle(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

// A copy of the array's bytes; empty for null.
FILESYNC_EXPORT std::string BytesOf(JNIEnv* env, jbyteArray array);
// Null when the array cannot be made (a Java exception is then pending and is cleared).
FILESYNC_EXPORT jbyteArray NewByteArray(JNIEnv* env, std::string_view bytes);
// Serialized without the required-field check.
FILESYNC_EXPORT jbyteArray SerializeToJava(JNIEnv* env,
                                           const ::morrin::protobuf::MessageLite& message);

// UTF-8 in both directions through UTF-16, so that any bytes make a valid Java string (bad
// sequences become U+FFFD) and characters outside the BMP keep their standard encoding.
FILESYNC_EXPORT std::vector<jchar> Utf16Of(std::string_view utf8);
FILESYNC_EXPORT std::string Utf8Of(const jchar* chars, size_t length);
FILESYNC_EXPORT jstring NewJavaString(JNIEnv* env, std::string_view utf8);
// Empty for null.
FILESYNC_EXPORT std::string StringOf(JNIEnv* env, jstring text);

}  // namespace brannic::jni
