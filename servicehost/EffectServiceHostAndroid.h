// The base of the Android effect service host. It fixes the contract through which the
// camera-effects side reaches platform services (getters, one create/destroy per service, the
// Java manifest hand-over), creates and destroys services by an effect's manifest, stops an
// effect's services, and carries camera frames from Java to the frame consumers a host holds.
// The base holds no service: a host overrides what it supports.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <jni.h>

#include "effects-framework/fx/manifest/Manifest.h"
#include "servicehost/ArInterfacesExport.h"
#include "servicehost/IEffectServiceHost.h"
#include "zxjni/HybridData.h"

namespace plimo::services::android {

// The Java object refers to the host through its HybridPeer part, the second base.
class ARINTERFACES_EXPORT EffectServiceHostAndroid : public IEffectServiceHost,
                                                     public velkor::jni::HybridPeer {
 public:
  // The Java base class whose objects hold the host in "mHybridData".
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectServiceHost;";

  EffectServiceHostAndroid();
  ~EffectServiceHostAndroid() override;
  EffectServiceHostAndroid(const EffectServiceHostAndroid&) = delete;
  EffectServiceHostAndroid& operator=(const EffectServiceHostAndroid&) = delete;

  // Keeps the manifest, hands Java an EffectManifest through setManifest, then creates or
  // destroys every service by the manifest's capabilities in a fixed order. A null manifest
  // does nothing. An exception stops the walk at that step (earlier steps stay; the new
  // manifest stays kept). No native lock is held across the walk: Java's create and destroy
  // methods may wait, synchronized, for a thread that is calling stopEffect, so a walk and a
  // stop on two threads interleave step by step, each step whole. Requires: a thread attached
  // to the Java VM.
  void prepareServices(std::shared_ptr<const manifest::Manifest> manifest);
  // Destroys the per-effect services in a fixed order; capture events, camera share and
  // locale survive, and so does the kept manifest.
  void stopEffect();
  // Registers the frame natives on the Java EffectServiceHost class.
  static void registerNatives();

  // The place of the prepareServices or stopEffect the calling thread is in among all that have
  // begun, in the order they began (a later one is greater); outside them, a new place, later
  // than every call begun. A host's create or destroy that meets another call's change of the
  // same service tells by it which call is the later one.
  static uint64_t serviceCallOrder();
  // The manifest of the prepareServices the calling thread is in; empty outside one.
  static std::shared_ptr<const manifest::Manifest> callManifest();

  // Frame natives (also reachable from Java through registerNatives). Each consumer that
  // exists gets its part, in order: face tracker, optical flow, segmentation, world tracker;
  // a consumer's exception ends the call at that step.
  void setupImageSourceFacet(const ImageSourceFacet& facet);
  void updateFrame(jbyteArray frame, int64_t timestamp);
  void updateFrame(jobject yPlane, jobject uPlane, jobject vPlane, int64_t timestamp);

  // Every getter, create and destroy: the base's getters hand out empty pointers, its creates
  // and destroys do nothing.
#define PLIMO_SERVICE_HOST_BASE_GET(Type, name) Type name() override;
#define PLIMO_SERVICE_HOST_BASE_CHANGE(name) void name() override;
#define PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST(name) \
  void name(std::shared_ptr<const manifest::Manifest> manifest) override;
  PLIMO_SERVICE_HOST_OPERATIONS(PLIMO_SERVICE_HOST_BASE_GET, PLIMO_SERVICE_HOST_BASE_CHANGE,
                                PLIMO_SERVICE_HOST_BASE_CHANGE,
                                PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST,
                                PLIMO_SERVICE_HOST_EVERY)
#undef PLIMO_SERVICE_HOST_BASE_GET
#undef PLIMO_SERVICE_HOST_BASE_CHANGE
#undef PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST

 protected:
  // The manifest of the last prepareServices with one; empty before.
  std::shared_ptr<const manifest::Manifest> manifest() const;

 private:
  void feedWorldTracker(WorldTrackerProviderAndroid* worldTracker);

  mutable std::mutex manifestMutex_;
  std::shared_ptr<const manifest::Manifest> manifest_;
};

}  // namespace plimo::services::android
