// A host over the base that records every create, destroy and manifest hand-over in order,
// hands out the frame consumers a test gives it, and can throw at a named step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "servicehost/EffectServiceHostAndroid.h"

namespace plimo::services::android {

// The overrides do no real work: a create only leaves its name in the journal and makes no
// consumer. What the getters return depends solely on the public members, so a test can set
// consumers without any create call, and a destroy leaves them in place.
class RecordingHost : public EffectServiceHostAndroid {
 public:
  // Every recorded step passes through here, which is why throwAt can make any of them fail.
  void record(const std::string& call);

  void createFaceTrackerDataProvider() override { record("createFaceTrackerDataProvider"); }
  void destroyFaceTrackerDataProvider() override { record("destroyFaceTrackerDataProvider"); }
  void createTouchService() override { record("createTouchService"); }
  void destroyTouchService() override { record("destroyTouchService"); }
  void createMotionDataProvider() override { record("createMotionDataProvider"); }
  void destroyMotionDataProvider() override { record("destroyMotionDataProvider"); }
  void createSpeedDataProvider() override { record("createSpeedDataProvider"); }
  void destroySpeedDataProvider() override { record("destroySpeedDataProvider"); }
  void createOpticalFlowProvider() override { record("createOpticalFlowProvider"); }
  void destroyOpticalFlowProvider() override { record("destroyOpticalFlowProvider"); }
  void createSegmentationDataProvider() override { record("createSegmentationDataProvider"); }
  void destroySegmentationDataProvider() override { record("destroySegmentationDataProvider"); }
  void destroyWorldTrackerProvider() override { record("destroyWorldTrackerProvider"); }
  void createIdentityService() override { record("createIdentityService"); }
  void destroyIdentityService() override { record("destroyIdentityService"); }
  // Capture events, camera share and locale have only a create override here, while the HTTP
  // client and asset services have only a destroy one, so the journal shows just one side of their
  // lives.
  void createCaptureEventService() override { record("createCaptureEventService"); }
  void createCameraShareService() override { record("createCameraShareService"); }
  void createLocaleService() override { record("createLocaleService"); }
  void createLocationService() override { record("createLocationService"); }
  void destroyLocationService() override { record("destroyLocationService"); }
  void createDateService() override { record("createDateService"); }
  void destroyDateService() override { record("destroyDateService"); }
  void createMusicService() override { record("createMusicService"); }
  void destroyMusicService() override { record("destroyMusicService"); }
  void createWeatherService() override { record("createWeatherService"); }
  void destroyWeatherService() override { record("destroyWeatherService"); }
  void destroyHTTPClientService() override { record("destroyHTTPClientService"); }
  void destroyAssetService() override { record("destroyAssetService"); }
  void createAudioService() override { record("createAudioService"); }
  void destroyAudioService() override { record("destroyAudioService"); }
  void createVideoService() override { record("createVideoService"); }
  void destroyVideoService() override { record("destroyVideoService"); }
  void createLiveStreamingService() override { record("createLiveStreamingService"); }
  void destroyLiveStreamingService() override { record("destroyLiveStreamingService"); }
  void createInstructionService() override { record("createInstructionService"); }
  void destroyInstructionService() override { record("destroyInstructionService"); }
  void createInterEffectLinkingService() override { record("createInterEffectLinkingService"); }
  void destroyInterEffectLinkingService() override { record("destroyInterEffectLinkingService"); }
  void createUIControlService() override { record("createUIControlService"); }
  void destroyUIControlService() override { record("destroyUIControlService"); }
  // Recorded with the suffix "(other)" unless the handle passed in is the one the host's own
  // manifest() returns.
  void createWorldTrackerProvider(std::shared_ptr<const manifest::Manifest> manifest) override;
  // Reads the boolean fields "first" and "second" of the Java object and puts them in the entry,
  // for example "setManifest(true, false)". The object must not be null and must have both fields.
  void setManifest(jobject javaManifest) override;

  // Returns a copy of the handle, empty until a test sets the member, which stands for a host
  // without that consumer.
  std::shared_ptr<FaceTrackerFrameConsumer> getFaceTrackingProviderAndroid() override {
    return faceTracker;
  }
  std::shared_ptr<OpticalFlowFrameConsumer> getOpticalFlowDataProviderAndroid() override {
    return opticalFlow;
  }
  std::shared_ptr<SegmentationFrameConsumer> getSegmentationDataProviderAndroid() override {
    return segmentation;
  }
  std::shared_ptr<WorldTrackerProviderAndroid> getWorldTrackerProviderAndroid() override {
    return worldTracker;
  }
  // Plain pointers here, unlike the frame consumers: the test keeps ownership, and null means
  // there is no such service.
  ManifestConsumer* getInstructionServiceAndroid() override { return instruction; }
  ManifestConsumer* getInterEffectLinkingServiceAndroid() override { return linking; }
  std::shared_ptr<CaptureInfoSource> getCaptureInfoSource() override { return captureInfo; }

  using EffectServiceHostAndroid::manifest;

  // In call order, with repeats kept; nothing in this class clears it, so a test that checks a
  // second phase has to clear it or compare the whole list.
  std::vector<std::string> calls;
  // Compared with the full recorded text, so a manifest step needs its arguments too, as in
  // "setManifest(true, false)". It stays set after firing, and each later call with that text
  // throws again.
  std::string throwAt;  // a call name: that call throws std::runtime_error after recording
  // Consumers the test owns, handed out as they are (borrowed() makes the handles).
  std::shared_ptr<FaceTrackerFrameConsumer> faceTracker;
  std::shared_ptr<OpticalFlowFrameConsumer> opticalFlow;
  std::shared_ptr<SegmentationFrameConsumer> segmentation;
  std::shared_ptr<WorldTrackerProviderAndroid> worldTracker;
  ManifestConsumer* instruction = nullptr;
  ManifestConsumer* linking = nullptr;
  std::shared_ptr<CaptureInfoSource> captureInfo;
};

// A handle to an object the test owns, which the handle does not free.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
  // The aliasing constructor with an empty owner gives a handle that points at the object but
  // counts no references: it tests as true, yet use_count() is 0. It cannot keep the object alive,
  // so nothing may call through it once the test's object is gone.
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

// Records "onManifest" into a host's journal under its own name.
class RecordingManifestConsumer : public ManifestConsumer {
 public:
  RecordingManifestConsumer(RecordingHost& host, std::string name)
      : host_(host), name_(std::move(name)) {}
  // With the name "linking" the entry is "linking.onManifest". As it goes through record(),
  // throwAt can make the consumer fail as well.
  void onManifest(const manifest::Manifest&) override { host_.record(name_ + ".onManifest"); }

 private:
  // A reference, so the host must outlive this consumer.
  RecordingHost& host_;
  std::string name_;
};

}  // namespace plimo::services::android
