// The effect service host object of the host library: the host base filled in. It keeps a
// global reference to its Java host, through which it asks Java for every service; it keeps the
// services and peers it gets and hands them out through the base's getters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <jni.h>

#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/JavaServiceCalls.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "servicehost/EffectServiceHostAndroid.h"
#include "zxjni/References.h"

namespace plimo::dataprovider::android {
class FaceTrackerDataProviderAndroid;
class OpticalFlowProviderAndroid;
class SegmentationDataProviderAndroid;
}  // namespace plimo::dataprovider::android

namespace plimo::services {
class InstructionService;
class InterEffectLinkingService;
}  // namespace plimo::services

namespace plimo::services::android {

class VideoDataServiceAndroid;

// Hands the manifest to the service the host holds, so that the host keeps no pointer to the
// peer (which Java may release at any time). Lives as long as the host; everything here runs
// under the host's members lock, which onManifest takes (the service's setManifest calls no
// Java). A service stored gets the manifest of the call that asked for it last, however its
// create and the prepares met; a manifest from a call older than the one the service has is
// left.
template <class Service>
class ManifestForwarder final : public ManifestConsumer {
 public:
  explicit ManifestForwarder(std::mutex& membersMutex) : membersMutex_(membersMutex) {}
  // Requires: the members lock is held.
  void setService(std::shared_ptr<Service> service,
                  const std::shared_ptr<const manifest::Manifest>& manifest, uint64_t order);
  bool held() const { return service_ != nullptr; }
  void onManifest(const manifest::Manifest& manifest) override;

 private:
  std::mutex& membersMutex_;
  std::shared_ptr<Service> service_;  // Guarded by membersMutex_.
  uint64_t order_ = 0;                // The call whose manifest the service has.
};

// What a create's Java call is made with, which decides whether a later prepare may take its
// answer: `args`, the manifest's values the call passes to Java (0 for one that passes none),
// must be the later prepare's; a kind Java is asked for at every prepare lends its answer to no
// other prepare.
struct CreateArgs {
  uint64_t args = 0;
  bool askedEveryPrepare = false;
};

// The Java objects whose peers, links or peers' services the host keeps, each held by a global
// reference until its destroy (or the host's end), so that Java cannot collect an object the
// app itself does not keep, and with it the peer the host uses.
//
// It also knows, for each member, which call changed it last and which creates and destroys
// are in Java, so that every create and destroy runs its own Java on its own call's thread,
// waits for no other call and runs no Java for one (Java's methods may be synchronized on, or
// post to, a thread that is in another call): each decides, when its own Java returns, what to
// do with what it finds. The call asked last wins: a create whose answer comes after a later
// call began a change of its member parks it (fed nothing, handed to nobody) for the next
// destroy, which tells Java, or the next prepare, which takes it as held when it was made with
// that prepare's arguments; a change from a call older than the last that changed the member is
// dropped.
//
// A create whose Java overlapped a destroy of its member in Java is doubtful: a host with one
// field for the current object may have released the new one. Its answer is parked as one no
// prepare takes, for the next destroy to tell Java (the host's release drops it). When no
// destroy of the member is in Java any more as the answer comes, the same create asks Java once
// more, on its own thread, and stores that answer as any other; while one still is, the next
// prepare that wants the member makes its own.
class KeptJavaObjects {
 public:
  // An overtaken or doubtful create's answer: its Java object, its liveness, how to store it,
  // and whether a later prepare with `args` may take it.
  struct Parked {
    velkor::jni::global_ref<velkor::jni::JObject> object;
    std::function<bool()> alive;
    std::function<void()> store;
    uint64_t args = 0;
    bool takeable = false;
  };
  using ParkedList = std::vector<std::shared_ptr<Parked>>;

  // Holds `object` for the member at `member`, replacing what it held; null drops it. `alive`,
  // when set, tells whether the peer the member was built from is still there (its link):
  // a member whose peer Java let go of counts as not held.
  void keep(const void* member, velkor::jni::alias_ref<velkor::jni::JObject> object,
            std::function<bool()> alive);
  void drop(const void* member) { objects_.erase(member); }
  void clear();
  // False once the peer of the object kept for `member` is gone. Requires: the members lock is
  // held.
  bool alive(const void* member) const;

  // Everything below requires the members lock.
  //
  // Begins a change of `member` by the call at `order` (the service host's call order); a
  // create carries the manifest of its prepare. False, and the change dropped, when a later
  // call changed the member already.
  bool begin(const void* member, uint64_t order, bool create,
             std::shared_ptr<const manifest::Manifest> manifest);
  // Whether the call at `order` is the last that changed `member` and asked for it.
  bool lastAsksAt(const void* member, uint64_t order) const;
  uint64_t lastOrder(const void* member) const;
  std::shared_ptr<const manifest::Manifest> lastManifest(const void* member) const;
  // A create of `member` enters Java; it ends with endCreate, which tells whether a destroy of
  // the member was in Java meanwhile (the answer is doubtful).
  uint64_t beginCreate(const void* member);
  bool endCreate(const void* member, uint64_t create);
  // A destroy of `member` enters Java and leaves it: every create in Java meanwhile becomes
  // doubtful.
  void beginDestroy(const void* member);
  void endDestroy(const void* member);
  // Whether a destroy of `member` is in Java.
  bool destroyInJava(const void* member) const;
  // A destroy that tells Java before it releases is in Java for what `member` holds now (the
  // object it stored `stored` times in, for setDestroying).
  bool destroying(const void* member) const;
  void setDestroying(const void* member, uint64_t stored, bool destroying);
  // How many times `member` was stored: a destroy releases only what it told Java about.
  uint64_t stored(const void* member) const;

  // Parks the answer of an overtaken or doubtful create.
  void park(const void* member, std::shared_ptr<Parked> parked);
  // Takes the newest parked answer of `member` a prepare with `args` may take, to be stored now
  // (its Java object kept for the member from then on); empty when none or while a destroy of
  // the member is in Java. Takeable ones whose peer Java let go of are dropped into `gone`, to
  // end after the lock.
  std::function<void()> takeParked(const void* member, const CreateArgs& args,
                                   std::shared_ptr<void>& gone);
  // Takes every parked answer of `member`, for the caller to tell Java of (and to end after the
  // lock); `restore` puts back those it could not tell.
  ParkedList takeAllParked(const void* member);
  void restore(const void* member, ParkedList parked);

 private:
  struct Kept {
    velkor::jni::global_ref<velkor::jni::JObject> object;
    std::function<bool()> alive;
  };
  struct Change {
    uint64_t order = 0;
    bool create = false;
    std::shared_ptr<const manifest::Manifest> manifest;
  };
  // The creates and destroys of a member in Java; each create with whether a destroy met it.
  struct InJava {
    int destroys = 0;
    std::map<uint64_t, bool> creates;
  };
  std::map<const void*, Kept> objects_;
  std::map<const void*, ParkedList> parked_;
  std::map<const void*, Change> last_;
  std::map<const void*, uint64_t> stored_;
  std::map<const void*, InJava> inJava_;
  uint64_t creates_ = 0;
  std::set<std::pair<const void*, uint64_t>> destroying_;
};

class FXBRIDGE_EXPORT EffectServiceHostMain : public EffectServiceHostAndroid {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/arengineservices/effectservicehostmain/"
      "EffectServiceHostMain;";

  // Holds a global reference to `javaHost`; std::bad_alloc when JNI cannot make one.
  explicit EffectServiceHostMain(jobject javaHost);
  // Releases the services and the kept Java objects without calling Java; the peer pointers
  // are not owned.
  ~EffectServiceHostMain() override;

  // Registers "initHybrid" and "stopEffect" on the Java host class, then the base's natives on
  // its Java base class, in a second call.
  static void registerNatives();

  // Every operation of the service host but the hostless ones, declared from the host's list.
  // Each create asks Java and each destroy tells Java with no native lock held; the members
  // change under the members lock.
  // The host holds a global reference to every Java object whose peer, link or peer's service
  // it keeps, from the create to the destroy, so an object the app drops is not collected.
  //
  // Getters: copies of the members; the face tracker's is its peer's pipeline (empty without a
  // peer or before its init). The HTTP client, asset and deep-link texture services are made
  // on their getters' first use. The instruction and linking consumers forward the manifest to
  // the services held (no peer pointer), and are null while none is.
  //
  // Data providers: face tracker, optical flow and segmentation are asked for only while none
  // with a live peer is held (one the app freed early is asked for again); destroy forgets
  // them, then tells Java. Motion and speed ask Java every time and
  // keep the provider of the last answer; every motion answer's peer gets its matrix reset.
  //
  // Platform services: Java is asked when none is held; destroy releases the service and tells
  // Java (Java first for weather, music, location, date, video and UI control, which stay held
  // when Java's destroy throws). Capture events, camera share and locale last as long as the
  // host. A held instruction service is reset and a held linking service forgets its ids,
  // without Java. Audio gets the manifest's two options (false without an audio record); UI
  // control the manifest's editable text.
#define PLIMO_HOST_MAIN_GET(Type, name) Type name() override;
#define PLIMO_HOST_MAIN_CHANGE(name) void name() override;
#define PLIMO_HOST_MAIN_CREATE_FOR_MANIFEST(name) \
  void name(std::shared_ptr<const manifest::Manifest> manifest) override;
  PLIMO_SERVICE_HOST_OPERATIONS(PLIMO_HOST_MAIN_GET, PLIMO_HOST_MAIN_CHANGE, PLIMO_HOST_MAIN_CHANGE,
                                PLIMO_HOST_MAIN_CREATE_FOR_MANIFEST, PLIMO_SERVICE_HOST_NONE)
#undef PLIMO_HOST_MAIN_GET
#undef PLIMO_HOST_MAIN_CHANGE
#undef PLIMO_HOST_MAIN_CREATE_FOR_MANIFEST

  // The only folder whose files played videos may delete (after links and ".." are resolved);
  // empty, the default: none. Takes effect for video services made later.
  void setVideoCacheFolder(std::string folder);

  // Calls the Java host's "setManifest" with the object.
  void setManifest(jobject javaManifest) override;

  jobject javaHost() const { return javaHost_.get(); }

 private:
  velkor::jni::global_ref<velkor::jni::JObject> javaHost_;
  CachedMethod createFaceTrackerMethod_;
  CachedMethod destroyFaceTrackerMethod_;
  CachedMethod createMotionMethod_;
  CachedMethod destroyMotionMethod_;
  CachedMethod createSpeedMethod_;
  CachedMethod destroySpeedMethod_;
  CachedMethod createOpticalFlowMethod_;
  CachedMethod destroyOpticalFlowMethod_;
  CachedMethod createSegmentationMethod_;
  CachedMethod destroySegmentationMethod_;

  // Guards every member below, which the getters read on the engine's threads while
  // prepareServices and stopEffect change them on others. Never held while Java is called.
  mutable std::mutex membersMutex_;
  KeptJavaObjects keptJavaObjects_;
  ManifestForwarder<InstructionService> instructionManifest_{membersMutex_};
  ManifestForwarder<InterEffectLinkingService> interEffectLinkingManifest_{membersMutex_};

  // Links to peers (the Java objects' holders own the peers, and clear the links when they
  // free them, early included). The peer getters hand out keeps taken through them: a peer
  // Java releases during a frame or a delivery is freed when that use ends.
  std::shared_ptr<PeerLink<dataprovider::android::FaceTrackerDataProviderAndroid>> faceTrackerLink_;
  std::shared_ptr<PeerLink<TouchServiceAndroid>> touchLink_;
  std::string videoCacheFolder_;
  std::shared_ptr<PeerLink<dataprovider::android::OpticalFlowProviderAndroid>> opticalFlowLink_;
  std::shared_ptr<PeerLink<dataprovider::android::SegmentationDataProviderAndroid>>
      segmentationLink_;

  // Released by the destructor in the reverse of this order.
  std::shared_ptr<dataprovider::IMotionDataProvider> motionDataProvider_;
  std::shared_ptr<dataprovider::IOpticalFlowDataProvider> opticalFlowProvider_;
  std::shared_ptr<dataprovider::ISegmentationDataProvider> segmentationDataProvider_;
  std::shared_ptr<dataprovider::ISpeedDataProvider> speedDataProvider_;
  std::shared_ptr<services::ITouchService> touchService_;
  // Read and written through std::atomic_load and std::atomic_store only.
  std::shared_ptr<services::ICaptureEventService> captureEventService_;
  std::shared_ptr<services::IHTTPClientService> httpClientService_;
  std::shared_ptr<services::IAssetService> assetService_;
  std::shared_ptr<services::ICameraShareService> cameraShareService_;
  std::shared_ptr<services::IDeepLinkTextureService> deepLinkTextureService_;
  std::shared_ptr<services::ILocaleService> localeService_;
  std::shared_ptr<services::ILocationService> locationService_;
  std::shared_ptr<services::IMusicService> musicService_;
  std::shared_ptr<services::IWeatherService> weatherService_;
  std::shared_ptr<services::IIdentityService> identityService_;
  std::shared_ptr<services::IAudioService> audioService_;
  std::shared_ptr<VideoDataServiceAndroid> videoService_;
  std::shared_ptr<services::ILiveStreamingService> liveStreamingService_;
  std::shared_ptr<services::IInstructionService> instructionService_;
  std::shared_ptr<services::IInterEffectLinkingService> interEffectLinkingService_;
  std::shared_ptr<services::IUIControlService> uiControlService_;
  std::shared_ptr<services::IDateService> dateService_;
};

}  // namespace plimo::services::android
