// The client's platform delegate over a Java leanbridge__PlatformDelegate: tasks, the online
// state and network changes reach Java; every other operation keeps the interface's default.
#pragma once

#include <functional>
#include <mutex>

#include "client/FileSyncExport.h"
#include "client/android/jni_support.h"
#include "client/common/store_delegates.h"

namespace brannic::jni {

// One closure handed to Java's execute; Java runs it through native_run and closes it.
class FILESYNC_EXPORT PlatformDelegateTaskPeer {
 public:
  explicit PlatformDelegateTaskPeer(Closure closure) : closure_(std::move(closure)) {}
  virtual ~PlatformDelegateTaskPeer() = default;
  // May run more than once.
  virtual void Run();

 private:
  std::mutex mutex_;
  Closure closure_;
};

class FILESYNC_EXPORT NetworkStatusChangeCallbackPeer {
 public:
  explicit NetworkStatusChangeCallbackPeer(PlatformDelegate::NetworkListener listener)
      : listener_(std::move(listener)) {}
  virtual ~NetworkStatusChangeCallbackPeer() = default;
  virtual void Call(bool online);

 private:
  std::mutex mutex_;
  PlatformDelegate::NetworkListener listener_;
};

// Hands `closure` to the Java delegate's execute (a global reference that outlives the call): it
// runs where Java runs the client's tasks. Java owns the task from the call on, even when the call
// throws (logged): the host closes it, run or not. Dropped, with a log, without a VM.
FILESYNC_EXPORT void ExecuteInJava(jobject delegate, uint32_t delay_ms, Closure closure);

class FILESYNC_EXPORT JniPlatformDelegate : public PlatformDelegate {
 public:
  explicit JniPlatformDelegate(GlobalRef delegate)
      : delegate_(std::make_shared<GlobalRef>(std::move(delegate))) {}

  // A failure in Java (no VM, an exception) is logged; without a VM the closure is dropped.
  void Execute(uint32_t delay_ms, Closure closure) override;
  // False when Java cannot answer.
  bool IsOnline() override;
  void ListenForNetworkStatusChange(NetworkListener listener) override;

  const GlobalRef& delegate() const { return *delegate_; }

 private:
  // Shared with Java calls still queued for the bridge's call thread.
  SharedGlobalRef delegate_;
};

}  // namespace brannic::jni
