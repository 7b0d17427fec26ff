#include "client/android/platform_delegate_jni.h"

#include "client/android/method_ids.h"
#include "client/base/logging.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/platform_delegate_jni";

}  // namespace

void PlatformDelegateTaskPeer::Run() {
  Closure closure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closure = closure_;
  }
  if (closure) closure();
}

void PlatformDelegateTaskPeer::Drop() {
  Closure dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(closure_);
}

void NetworkStatusChangeCallbackPeer::Call(bool online) {
  PlatformDelegate::NetworkListener listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener) listener(online);
}

void NetworkStatusChangeCallbackPeer::Drop() {
  PlatformDelegate::NetworkListener dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(listener_);
}

void JniPlatformDelegate::Execute(uint32_t delay_ms, Closure closure) {
  JNIEnv* env = AttachCurrentThreadIfNeeded();
  if (env == nullptr) {
    BRANNIC_LOG(ERROR, "No Java VM: task dropped");
    return;
  }
  auto* peer = new PlatformDelegateTaskPeer(std::move(closure));
  // The delay is widened without sign extension.
  env->CallVoidMethod(delegate_.get(), GetMethodIds().platform_delegate_execute,
                      static_cast<jlong>(static_cast<uint64_t>(delay_ms)), ToHandle(peer));
  if (ClearJavaException(env, "execute")) peer->Drop();
}

bool JniPlatformDelegate::IsOnline() {
  JNIEnv* env = AttachCurrentThreadIfNeeded();
  if (env == nullptr) return false;
  const jboolean online =
      env->CallBooleanMethod(delegate_.get(), GetMethodIds().platform_delegate_is_online);
  if (ClearJavaException(env, "isOnline")) return false;
  return online != JNI_FALSE;
}

void JniPlatformDelegate::ListenForNetworkStatusChange(NetworkListener listener) {
  JNIEnv* env = AttachCurrentThreadIfNeeded();
  if (env == nullptr) {
    BRANNIC_LOG(ERROR, "No Java VM: network listener dropped");
    return;
  }
  auto* peer = new NetworkStatusChangeCallbackPeer(std::move(listener));
  env->CallVoidMethod(delegate_.get(),
                      GetMethodIds().platform_delegate_listen_for_network_status_change,
                      ToHandle(peer));
  if (ClearJavaException(env, "listenForNetworkStatusChange")) peer->Drop();
}

}  // namespace brannic::jni
