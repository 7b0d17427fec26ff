// Natives of the platform-delegate task and network callback, the HTTP request context and the
// cloud store.
#include <algorithm>
#include <string>
#include <vector>

#include "client/android/bridge_registration.h"
#include "client/android/cloud_store_peer.h"
#include "client/android/http_transport_jni.h"
#include "client/android/jni_support.h"
#include "client/android/platform_delegate_jni.h"

namespace brannic::jni {
namespace {

// Running leaves the peer alive, so Java may run a task again until it closes it. A handle that
// yields no peer is ignored.
void TaskRun(JNIEnv*, jclass, jlong handle) {
  if (auto* peer = FromHandle<PlatformDelegateTaskPeer>(handle)) peer->Run();
}
// The handle owns the peer, and this is where it is freed. Java must not use the handle
// afterwards, nor close it twice; deleting a null peer does nothing.
void TaskClose(JNIEnv*, jclass, jlong handle) {
  delete FromHandle<PlatformDelegateTaskPeer>(handle);
}

void NetworkCall(JNIEnv*, jclass, jlong handle, jboolean online) {
  if (auto* peer = FromHandle<NetworkStatusChangeCallbackPeer>(handle)) {
    // Compared with JNI_FALSE rather than JNI_TRUE, so any nonzero jboolean counts as online.
    peer->Call(online != JNI_FALSE);
  }
}
void NetworkClose(JNIEnv*, jclass, jlong handle) {
  delete FromHandle<NetworkStatusChangeCallbackPeer>(handle);
}

// Leaves a java.io.IOException pending for the Java caller of a native.
void ThrowIoException(JNIEnv* env, const std::string& message) {
  jclass type = env->FindClass("java/io/IOException");
  if (type == nullptr) return;  // FindClass left its own error pending
  // ThrowNew only marks the exception as pending: the native code runs on, and Java sees the
  // exception once the native returns.
  env->ThrowNew(type, message.c_str());
  env->DeleteLocalRef(type);
}

// The natives below test this for null before using it. Without a context the method and URL are
// null, the yes-or-no answers are false, a body read gives -1 and the callbacks do nothing.
HttpRequestContextPeer* Context(jlong handle) { return FromHandle<HttpRequestContextPeer>(handle); }

void ContextClose(JNIEnv*, jclass, jlong handle) { delete Context(handle); }
jstring ContextGetMethod(JNIEnv* env, jclass, jlong handle) {
  return Context(handle) ? NewJavaString(env, Context(handle)->GetMethod()) : nullptr;
}
jstring ContextGetUrl(JNIEnv* env, jclass, jlong handle) {
  return Context(handle) ? NewJavaString(env, Context(handle)->GetUrl()) : nullptr;
}
jboolean ContextIsAsync(JNIEnv*, jclass, jlong handle) {
  return Context(handle) && Context(handle)->IsAsync() ? JNI_TRUE : JNI_FALSE;
}
// Headers travel as raw bytes, not as a Java string. Without a context the array is made from
// empty bytes, where the string getters give null.
jbyteArray ContextGetRequestHeaders(JNIEnv* env, jclass, jlong handle) {
  return NewByteArray(env, Context(handle) ? Context(handle)->GetRequestHeaders() : "");
}
jboolean ContextHasRequestBody(JNIEnv*, jclass, jlong handle) {
  return Context(handle) && Context(handle)->HasRequestBody() ? JNI_TRUE : JNI_FALSE;
}
void ContextAddResponseHeader(JNIEnv* env, jclass, jlong handle, jstring name, jstring value) {
  if (Context(handle))
    Context(handle)->AddResponseHeader(StringOf(env, name), StringOf(env, value));
}
// Fills the front of Java's array with the next piece of the request body and returns its size.
// With an array of 4096 bytes and a `length` of 8192, `room` is 4096; if the peer then reads 1000
// bytes, those 1000 are copied and returned.
jint ContextReadRequestBody(JNIEnv* env, jclass, jlong handle, jbyteArray array, jint length) {
  if (Context(handle) == nullptr || array == nullptr) return -1;
  // Never more than the array holds, whatever Java says.
  const jint room = std::min(length, env->GetArrayLength(array));
  // The body is read into native memory first, so the Java array is not pinned while a read takes
  // its time.
  std::vector<char> buffer(static_cast<size_t>(std::max(room, 0)));
  std::string failure;
  const int32_t read = Context(handle)->ReadRequestBody(buffer.data(), room, &failure);
  // The copy comes before the throw below, since JNI does not allow this call with an exception
  // pending. A result of 0 or -1 leaves the array untouched.
  if (read > 0) env->SetByteArrayRegion(array, 0, read, reinterpret_cast<jbyte*>(buffer.data()));
  // -1 alone is the end of the body: a body that cannot be read is an IOException, which the
  // host's read loop already takes as a failed request.
  if (!failure.empty()) ThrowIoException(env, failure);
  // With an exception pending Java never sees this value.
  return read;
}
// A length that does not fit is refused here, not cut down as in the read: a shortened write would
// lose response bytes unnoticed. For an array of 4 bytes, a `length` of 10 or -1 answers false and
// nothing reaches the context.
jboolean ContextWriteResponseBody(JNIEnv* env, jclass, jlong handle, jbyteArray array,
                                  jint length) {
  if (Context(handle) == nullptr || array == nullptr || length < 0 ||
      length > env->GetArrayLength(array)) {
    return JNI_FALSE;
  }
  std::vector<char> buffer(static_cast<size_t>(length));
  if (length > 0)
    env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(buffer.data()));
  // A zero length still reaches the context, as an empty write.
  return Context(handle)->WriteResponseBody(buffer.data(), length) ? JNI_TRUE : JNI_FALSE;
}
void ContextOnSuccess(JNIEnv*, jclass, jlong handle, jint code) {
  if (Context(handle)) Context(handle)->OnSuccess(code);
}
void ContextOnError(JNIEnv* env, jclass, jlong handle, jint code, jstring message) {
  if (Context(handle)) Context(handle)->OnError(code, StringOf(env, message));
}

void CloudStoreClose(JNIEnv*, jclass, jlong handle) { delete FromHandle<CloudStorePeer>(handle); }
void CloudStoreAddItem(JNIEnv* env, jclass, jlong handle, jbyteArray item) {
  DispatchAddItem(FromHandle<CloudStorePeer>(handle), BytesOf(env, item));
}

// Returns a handle that owns the new store, or 0 without a delegate. The delegate is wrapped in a
// global reference because the one passed in ends with this native call, while the store lives on.
// release() hands the store to Java, whose native_close deletes it.
jlong CloudStoreCreateReal(JNIEnv* env, jclass, jbyteArray options, jobject delegate) {
  std::string bytes = BytesOf(env, options);
  if (delegate == nullptr) return 0;
  return ToHandle(CreateRealCloudStore(bytes, GlobalRef(env, delegate)).release());
}
// Makes no store, so Java gets the handle 0.
jlong CloudStoreCreateFake(JNIEnv*, jclass) { return 0; }

// Names and signatures must match the Java declarations exactly, or registering them fails. The
// functions take a jclass, so the Java methods are static and the peer comes in as the leading
// long.
const JNINativeMethod kTask[] = {
    BRANNIC_NATIVE("native_run", "(J)V", TaskRun),
    BRANNIC_NATIVE("native_close", "(J)V", TaskClose),
};
const JNINativeMethod kNetwork[] = {
    BRANNIC_NATIVE("native_close", "(J)V", NetworkClose),
    BRANNIC_NATIVE("native_call", "(JZ)V", NetworkCall),
};
// A signature mirrors its function's parameters after the jclass: "(J[BI)I" is the handle, a byte
// array and an int, answering an int. Change both together, because nothing here checks one
// against the other.
const JNINativeMethod kContext[] = {
    BRANNIC_NATIVE("native_close", "(J)V", ContextClose),
    BRANNIC_NATIVE("native_getMethod", "(J)Ljava/lang/String;", ContextGetMethod),
    BRANNIC_NATIVE("native_getUrl", "(J)Ljava/lang/String;", ContextGetUrl),
    BRANNIC_NATIVE("native_isAsync", "(J)Z", ContextIsAsync),
    BRANNIC_NATIVE("native_getRequestHeaders", "(J)[B", ContextGetRequestHeaders),
    BRANNIC_NATIVE("native_hasRequestBody", "(J)Z", ContextHasRequestBody),
    BRANNIC_NATIVE("native_addResponseHeader", "(JLjava/lang/String;Ljava/lang/String;)V",
                   ContextAddResponseHeader),
    BRANNIC_NATIVE("native_readRequestBody", "(J[BI)I", ContextReadRequestBody),
    BRANNIC_NATIVE("native_writeResponseBody", "(J[BI)Z", ContextWriteResponseBody),
    BRANNIC_NATIVE("native_onSuccess", "(JI)V", ContextOnSuccess),
    BRANNIC_NATIVE("native_onError", "(JILjava/lang/String;)V", ContextOnError),
};
const JNINativeMethod kCloudStore[] = {
    BRANNIC_NATIVE("native_close", "(J)V", CloudStoreClose),
    BRANNIC_NATIVE("native_addItem", "(J[B)V", CloudStoreAddItem),
};
const JNINativeMethod kCloudStoreFactory[] = {
    BRANNIC_NATIVE("native_createReal", "([B" BRANNIC_CB("leanbridge__PlatformDelegate") ")J",
                   CloudStoreCreateReal),
    BRANNIC_NATIVE("native_createFake", "()J", CloudStoreCreateFake),
};

}  // namespace

// The arrays above are private to this file and reach registration through these functions. They
// have static storage, so pointers to them stay valid after the return.
NativeClass PlatformDelegateTaskNatives() {
  return Table("leanbridge__PlatformDelegate_Task", kTask);
}
NativeClass NetworkStatusChangeCallbackNatives() {
  return Table("leanbridge__PlatformDelegate_NetworkStatusChangeCallback", kNetwork);
}
NativeClass HttpRequestContextNatives() {
  return Table("leanbridge__HttpRequestContext", kContext);
}
NativeClass CloudStoreNatives() { return Table("leanbridge__CloudStore", kCloudStore); }
NativeClass CloudStoreFactoryNatives() {
  return Table("leanbridge__CloudStore_Factory", kCloudStoreFactory);
}

}  // namespace brannic::jni
