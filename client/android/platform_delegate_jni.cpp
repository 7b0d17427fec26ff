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

void NetworkStatusChangeCallbackPeer::Call(bool online) {
  PlatformDelegate::NetworkListener listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener) listener(online);
}

void ExecuteInJava(jobject delegate, uint32_t delay_ms, Closure closure) {
  if (GetJavaVm() == nullptr) {
    BRANNIC_LOG(ERROR, "No Java VM: task dropped");
    return;
  }
  auto* peer = new PlatformDelegateTaskPeer(std::move(closure));
  CallJava(
      "execute",
      [peer, delegate, delay_ms](JNIEnv* env) {
        // The delay is widened without sign extension. Java owns the peer from the call on,
        // thrown or not: before it threw it may have kept, run or closed it, on any thread, so
        // the peer is not touched here again.
        env->CallVoidMethod(delegate, GetMethodIds().platform_delegate_execute,
                            static_cast<jlong>(static_cast<uint64_t>(delay_ms)), ToHandle(peer));
        ClearJavaException(env, "execute");
      },
      false);
}

void JniPlatformDelegate::Execute(uint32_t delay_ms, Closure closure) {
  // A queued call keeps the reference alive with it.
  ExecuteInJava(delegate_->get(), delay_ms,
                [delegate = delegate_, closure = std::move(closure)] { closure(); });
}

bool JniPlatformDelegate::IsOnline() {
  bool online = false;
  CallJava(
      "isOnline",
      [&online, delegate = delegate_](JNIEnv* env) {
        const jboolean answer =
            env->CallBooleanMethod(delegate->get(), GetMethodIds().platform_delegate_is_online);
        online = !ClearJavaException(env, "isOnline") && answer != JNI_FALSE;
      },
      true);
  return online;
}

void JniPlatformDelegate::ListenForNetworkStatusChange(NetworkListener listener) {
  if (GetJavaVm() == nullptr) {
    BRANNIC_LOG(ERROR, "No Java VM: network listener dropped");
    return;
  }
  auto* peer = new NetworkStatusChangeCallbackPeer(std::move(listener));
  CallJava(
      "listenForNetworkStatusChange",
      [peer, delegate = delegate_](JNIEnv* env) {
        env->CallVoidMethod(delegate->get(),
                            GetMethodIds().platform_delegate_listen_for_network_status_change,
                            ToHandle(peer));
        // As for execute: Java owns the peer, thrown or not.
        ClearJavaException(env, "listenForNetworkStatusChange");
      },
      false);
}

}  // namespace brannic::jni
