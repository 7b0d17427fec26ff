// The native peer of the Java TouchServiceImpl: taps from Java become engine touches in the
// service's queue, and the outcome of each hit-tested tap goes back to its Java callback once
// the engine has processed it. Java threads add hit tests while the frame thread answers them,
// so the pending list has a lock; the callbacks are called after it is released.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <zxjni/Hybrid.h>

#include "effects-framework/AREngineServices/TouchQueue.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT TouchServiceAndroid : public velkor::jni::HybridClass<TouchServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/TouchServiceImpl;";

  TouchServiceAndroid();
  ~TouchServiceAndroid() override;

  virtual std::shared_ptr<TouchQueue> getTouchQueue();
  // Answers every processed hit test in arrival order, on the calling thread; deliveries on
  // several threads answer each hit test once. A callback that throws stops the walk: its entry
  // and the later ones are answered on the next call. A callback may release this peer (a tap
  // that stops the effect): the walk then answers no more. Requires: the caller keeps the peer
  // (the host's getTouchServiceAndroid hands out such a handle).
  virtual void deliverHitTestResults();

  // The natives.
  void sendGesture(velkor::jni::alias_ref<velkor::jni::JObject> gesture);
  void enqueueForHitTest(velkor::jni::alias_ref<velkor::jni::JObject> gesture,
                         velkor::jni::alias_ref<velkor::jni::JObject> callback);

  static void registerNatives();

  // The host's way to the peer, cleared first by the destructor.
  std::shared_ptr<PeerLink<TouchServiceAndroid>> link() const { return link_; }

 private:
  struct PendingHitTest {
    int64_t id;
    std::shared_ptr<Touch> touch;
    velkor::jni::global_ref<velkor::jni::JObject> callback;
  };

  // Shared with a delivery under way, which outlives the peer when a callback releases it.
  struct Pending {
    std::mutex mutex;
    std::vector<std::shared_ptr<PendingHitTest>> entries;  // Guarded by mutex.
  };

  std::shared_ptr<TouchQueue> queue_;
  std::shared_ptr<Pending> pending_;
  std::shared_ptr<PeerLink<TouchServiceAndroid>> link_;
};

}  // namespace plimo::services::android
