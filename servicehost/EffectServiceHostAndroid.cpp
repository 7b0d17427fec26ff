/*
 * Brings an effect's services in line with its manifest. prepareServices stores the manifest,
 * passes a Java object with its flags to setManifest, then creates or destroys services by
 * capability, mostly through tables; stopEffect destroys them by an explicit list. Both run inside
 * a ServiceCall, which gives the thread's call a place from one shared counter and, for a prepare,
 * its manifest, so code reached from within can ask serviceCallOrder and callManifest which call
 * it belongs to. The operations generated at the end do nothing, and their getters return null.
 */
#include "servicehost/EffectServiceHostAndroid.h"

#include <atomic>
#include <utility>

#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

struct JavaEffectManifest : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectManifest;";
};

// A new Java EffectManifest: the manifest's flag record, or (true, false) without one.
jni::local_ref<jni::JObject> makeJavaManifest(std::shared_ptr<const manifest::Manifest> manifest) {
  // Looked up once, on the first call, and kept for later ones; the constructor lookup needs the
  // class, so their order matters. The signature is that of a constructor taking two booleans.
  static const jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<JavaEffectManifest>();
  static const jmethodID constructor =
      type->getMethod("<init>", jni::methodDescriptor({"Z", "Z"}, "V").c_str());
  manifest::EffectManifestFlags flags;
  if (manifest->getEffectManifestFlags()) flags = *manifest->getEffectManifestFlags();
  JNIEnv* env = jni::Environment::current();
  auto made = jni::adopt_local<jni::JObject>(env->NewObject(type.get(), constructor,
                                                            static_cast<jboolean>(flags.first),
                                                            static_cast<jboolean>(flags.second)));
  // The pending Java exception is checked first, because a failed NewObject returns null as well
  // and the null check alone would hide the cause.
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(!made);
  return made;
}

// The calls begun so far, and the place of the one the thread is in (0 outside any), with the
// manifest of that call when it is a prepare.
std::atomic<uint64_t> serviceCallsBegun{0};
thread_local uint64_t threadServiceCall = 0;
// Points at the shared_ptr of the running prepare and does not own it, so it must not outlast that
// call; ServiceCall puts the outer value back in time.
thread_local const std::shared_ptr<const manifest::Manifest>* threadCallManifest = nullptr;

// Gives the thread's prepare or stop its place for its whole run; a call made inside another
// (Java calling back into the host) is a later one, and the outer call's place comes back after.
class ServiceCall {
 public:
  // The outer values are saved before the body overwrites them. If a prepare has place 5 and Java
  // calls stopEffect from inside it, the stop may get 6, and the thread is back at 5 when it
  // returns.
  explicit ServiceCall(const std::shared_ptr<const manifest::Manifest>* manifest)
      : outer_(threadServiceCall), outerManifest_(threadCallManifest) {
    threadServiceCall = ++serviceCallsBegun;
    threadCallManifest = manifest;
  }
  // Runs on an exception too, such as one from makeJavaManifest, so a failed prepare does not
  // leave its place or a dangling manifest pointer on the thread.
  ~ServiceCall() {
    threadServiceCall = outer_;
    threadCallManifest = outerManifest_;
  }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;

 private:
  const uint64_t outer_;
  const std::shared_ptr<const manifest::Manifest>* const outerManifest_;
};

// A service an effect's capability decides: made when the manifest has the capability (or
// `alsoWanted`), dropped otherwise.
struct CapabilityService {
  bool (manifest::Manifest::*capability)() const;
  void (IEffectServiceHost::*create)();
  void (IEffectServiceHost::*destroy)();
  bool (manifest::Manifest::*alsoWanted)() const = nullptr;
};

using Manifest = manifest::Manifest;
using Host = IEffectServiceHost;

// The walk of prepareServices, in its order; the world tracker (made with the manifest) comes
// between the two tables, the manifest consumers after them.
const CapabilityService kBeforeWorldTracker[] = {
    {&Manifest::hasFaceTrackingCapability, &Host::createFaceTrackerDataProvider,
     &Host::destroyFaceTrackerDataProvider},
    {&Manifest::hasTouchCapability, &Host::createTouchService, &Host::destroyTouchService},
    // The world tracker reads the device motion too.
    {&Manifest::hasDeviceMotionCapability, &Host::createMotionDataProvider,
     &Host::destroyMotionDataProvider, &Manifest::hasWorldTrackingCapability},
    {&Manifest::hasSpeedCapability, &Host::createSpeedDataProvider,
     &Host::destroySpeedDataProvider},
};
const CapabilityService kAfterWorldTracker[] = {
    {&Manifest::hasOpticalFlowCapability, &Host::createOpticalFlowProvider,
     &Host::destroyOpticalFlowProvider},
    {&Manifest::hasSegmentationCapability, &Host::createSegmentationDataProvider,
     &Host::destroySegmentationDataProvider},
    {&Manifest::hasIdentityCapability, &Host::createIdentityService, &Host::destroyIdentityService},
    {&Manifest::hasAudioCapability, &Host::createAudioService, &Host::destroyAudioService},
    {&Manifest::hasVideoCapability, &Host::createVideoService, &Host::destroyVideoService},
    {&Manifest::hasLiveStreamingCapability, &Host::createLiveStreamingService,
     &Host::destroyLiveStreamingService},
    {&Manifest::hasLocationCapability, &Host::createLocationService, &Host::destroyLocationService},
    {&Manifest::hasDateCapability, &Host::createDateService, &Host::destroyDateService},
    {&Manifest::hasMusicCapability, &Host::createMusicService, &Host::destroyMusicService},
    {&Manifest::hasWeatherCapability, &Host::createWeatherService, &Host::destroyWeatherService},
};
// Kept out of the tables because its turn comes after the manifest consumers.
const CapabilityService kUiControl = {&Manifest::hasUiControlCapability,
                                      &Host::createUIControlService,
                                      &Host::destroyUIControlService};

}  // namespace

FaceTrackerFrameConsumer::~FaceTrackerFrameConsumer() = default;
OpticalFlowFrameConsumer::~OpticalFlowFrameConsumer() = default;
SegmentationFrameConsumer::~SegmentationFrameConsumer() = default;
WorldTrackerProviderAndroid::~WorldTrackerProviderAndroid() = default;
ManifestConsumer::~ManifestConsumer() = default;
IEffectServiceHost::~IEffectServiceHost() = default;

EffectServiceHostAndroid::EffectServiceHostAndroid() = default;
EffectServiceHostAndroid::~EffectServiceHostAndroid() = default;

std::shared_ptr<const manifest::Manifest> EffectServiceHostAndroid::manifest() const {
  // The copy to return is made under the lock, so the caller's manifest stays alive even if
  // another prepare replaces the stored one.
  std::lock_guard<std::mutex> lock(manifestMutex_);
  return manifest_;
}

uint64_t EffectServiceHostAndroid::serviceCallOrder() {
  // Within a prepare or stop each call gives the same number; outside, each takes a new place.
  // Counting up before use makes the first place 1, which leaves 0 free to mean "outside".
  return threadServiceCall != 0 ? threadServiceCall : ++serviceCallsBegun;
}

std::shared_ptr<const manifest::Manifest> EffectServiceHostAndroid::callManifest() {
  // Null outside a prepare and during a stop. Unlike manifest(), this is not affected by a prepare
  // on another thread.
  return threadCallManifest != nullptr ? *threadCallManifest : nullptr;
}

void EffectServiceHostAndroid::prepareServices(std::shared_ptr<const manifest::Manifest> manifest) {
  // Returns before taking a place, so a null manifest changes neither the stored one nor any
  // service.
  if (!manifest) return;
  const ServiceCall call(&manifest);
  {
    // Held for the assignment only: the mutex is not recursive, so a callback from the steps below
    // that calls manifest() would deadlock if it were still locked.
    std::lock_guard<std::mutex> lock(manifestMutex_);
    manifest_ = manifest;
  }
  jni::local_ref<jni::JObject> javaManifest = makeJavaManifest(manifest);
  // The local reference ends with this function; keeping the Java object longer takes a global
  // reference.
  setManifest(javaManifest.get());

  const manifest::Manifest& m = *manifest;
  const auto decide = [this, &m](const CapabilityService& service) {
    // World tracking without device motion still creates the motion provider, through alsoWanted.
    // One of the two operations runs on every prepare, so create can meet a service that already
    // exists and destroy one that was never made.
    const bool wanted =
        (m.*service.capability)() || (service.alsoWanted != nullptr && (m.*service.alsoWanted)());
    wanted ? (this->*service.create)() : (this->*service.destroy)();
  };
  for (const CapabilityService& service : kBeforeWorldTracker) decide(service);
  // Not a table entry because its create operation takes the manifest.
  m.hasWorldTrackingCapability() ? createWorldTrackerProvider(manifest)
                                 : destroyWorldTrackerProvider();
  for (const CapabilityService& service : kAfterWorldTracker) decide(service);
  if (m.hasEffectLinkingCapability()) {
    createInterEffectLinkingService();
    // Asked for only after the create call, and checked because the getter may return null, as the
    // one defined below does.
    if (ManifestConsumer* linking = getInterEffectLinkingServiceAndroid()) linking->onManifest(m);
  } else {
    destroyInterEffectLinkingService();
  }
  // Created whatever the capabilities are, as are the three services at the end.
  createInstructionService();
  if (ManifestConsumer* instruction = getInstructionServiceAndroid()) instruction->onManifest(m);
  decide(kUiControl);
  createCaptureEventService();
  createCameraShareService();
  createLocaleService();
}

// Does not walk the tables, so a service added there needs its destroy call here too. The stored
// manifest stays, and manifest() keeps returning it after a stop. Capture event, camera share and
// locale services are not touched.
void EffectServiceHostAndroid::stopEffect() {
  const ServiceCall call(nullptr);
  destroyFaceTrackerDataProvider();
  destroyTouchService();
  destroyMotionDataProvider();
  destroySpeedDataProvider();
  destroyWorldTrackerProvider();
  destroyOpticalFlowProvider();
  destroySegmentationDataProvider();
  destroyIdentityService();
  destroyHTTPClientService();
  destroyAssetService();
  destroyAudioService();
  destroyVideoService();
  destroyLocationService();
  destroyMusicService();
  destroyWeatherService();
  destroyLiveStreamingService();
  destroyInstructionService();
  destroyInterEffectLinkingService();
  destroyUIControlService();
  destroyDateService();
}

// Each macro defines one kind of operation; for instance, the change macro applied to
// createTouchService gives an empty void member of that name. The list takes it twice, for two
// kinds that share this form.
#define PLIMO_SERVICE_HOST_BASE_GET(Type, name) \
  Type EffectServiceHostAndroid::name() { return nullptr; }
#define PLIMO_SERVICE_HOST_BASE_CHANGE(name) \
  void EffectServiceHostAndroid::name() {}
#define PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST(name) \
  void EffectServiceHostAndroid::name(std::shared_ptr<const manifest::Manifest>) {}
PLIMO_SERVICE_HOST_OPERATIONS(PLIMO_SERVICE_HOST_BASE_GET, PLIMO_SERVICE_HOST_BASE_CHANGE,
                              PLIMO_SERVICE_HOST_BASE_CHANGE,
                              PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST, PLIMO_SERVICE_HOST_EVERY)
#undef PLIMO_SERVICE_HOST_BASE_GET
#undef PLIMO_SERVICE_HOST_BASE_CHANGE
#undef PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST

}  // namespace plimo::services::android
