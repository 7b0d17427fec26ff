/*
 * Checks which service calls prepareServices and stopEffect make, and in what order, by comparing
 * a host's recorded calls with complete expected lists. kNothingSet is the baseline walk, and most
 * manifest cases derive their list from it by swapping single entries. All tests share one Java
 * VM, set up once before the first of them, while each builds its own hosts. The frame natives are
 * registered here, but no test sends a frame.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "servicehost/EffectServiceHostAndroid.h"
#include "servicehost/tests/RecordingHost.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Initialize.h"

namespace plimo::services::android {
namespace {

using Calls = std::vector<std::string>;

// prepareServices for a manifest with no capability, no flag record, no peers.
const Calls kNothingSet = {
    "setManifest(true, false)",
    "destroyFaceTrackerDataProvider",
    "destroyTouchService",
    "destroyMotionDataProvider",
    "destroySpeedDataProvider",
    "destroyWorldTrackerProvider",
    "destroyOpticalFlowProvider",
    "destroySegmentationDataProvider",
    "destroyIdentityService",
    "destroyAudioService",
    "destroyVideoService",
    "destroyLiveStreamingService",
    "destroyLocationService",
    "destroyDateService",
    "destroyMusicService",
    "destroyWeatherService",
    "destroyInterEffectLinkingService",
    "createInstructionService",
    "destroyUIControlService",
    "createCaptureEventService",
    "createCameraShareService",
    "createLocaleService",
};

// Works on a copy, so kNothingSet stays unchanged, and swaps the first entry equal to "from" for
// all of "to". The list may grow: replacing destroyInterEffectLinkingService in the 22 baseline
// calls with a create and linking.onManifest gives 23. "from" must occur in the list.
Calls replaced(Calls calls, const std::string& from, const Calls& to) {
  auto at = std::find(calls.begin(), calls.end(), from);
  EXPECT_NE(at, calls.end()) << from;
  // erase returns the position after the removed entry, so the insert lands exactly where the old
  // call stood and the order of the rest is kept.
  at = calls.erase(at);
  calls.insert(at, to.begin(), to.end());
  return calls;
}

class EffectServiceHostAndroidTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    velkor::omnil::initialize(testsupport::Jvm::shared().vm(),
                              [] { EffectServiceHostAndroid::registerNatives(); });
    // A failed registration would show up as a Java exception, so the suite stops here if one is
    // found. An empty string means there was none.
    ASSERT_EQ(testsupport::Jvm::takeException(testsupport::Jvm::shared().env()), "");
  }
  // A JNIEnv belongs to one thread, so each test asks for the one of the thread it runs on.
  void SetUp() override { env_ = testsupport::Jvm::shared().env(); }
  // A Java exception left behind is charged to the test that caused it.
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  JNIEnv* env_ = nullptr;
};

TEST_F(EffectServiceHostAndroidTest, ManifestsGiveTheirCallSequences) {
  // "set" edits a default manifest, "withPeers" decides whether the host hands out the two
  // manifest consumers, and "name" identifies the case when a comparison fails.
  struct Case {
    const char* name;
    std::function<void(manifest::Manifest&)> set;
    bool withPeers;
    Calls expected;
  };
  // World tracking alone turns two steps into creates, since it needs the motion provider as well.
  // An id list that is present but empty still creates the linking service, and without a peer no
  // onManifest follows.
  const Case cases[] = {
      {"nothing set", [](manifest::Manifest&) {}, false, kNothingSet},
      {"world tracking without device motion",
       [](manifest::Manifest& m) { m.worldTracking = true; }, false,
       replaced(replaced(kNothingSet, "destroyMotionDataProvider", {"createMotionDataProvider"}),
                "destroyWorldTrackerProvider", {"createWorldTrackerProvider"})},
      {"linking and instruction with peers",
       [](manifest::Manifest& m) { m.linkableEffectIds = std::vector<std::string>{"e1"}; }, true,
       replaced(replaced(kNothingSet, "destroyInterEffectLinkingService",
                         {"createInterEffectLinkingService", "linking.onManifest"}),
                "createInstructionService",
                {"createInstructionService", "instruction.onManifest"})},
      {"linking without a peer",
       [](manifest::Manifest& m) { m.linkableEffectIds = std::vector<std::string>{}; }, false,
       replaced(kNothingSet, "destroyInterEffectLinkingService",
                {"createInterEffectLinkingService"})},
      {"every capability and a flag record",
       [](manifest::Manifest& m) {
         // World tracking and linking are left unset, which is why two destroys remain in this
         // case's expected list.
         m.faceTracking = m.touch = m.deviceMotion = m.speed = m.opticalFlow = m.segmentation =
             m.identity = m.video = m.liveStreaming = m.location = m.date = m.music = m.weather =
                 true;
         // Default-constructed values suffice: the presence of audio options and of editable text
         // is what yields createAudioService and createUIControlService.
         m.audio = manifest::AudioOptions{};
         m.editableText = services::EditableText{};
         // The two flags reach setManifest in this order, giving (false, true). Without a flag
         // record the baseline shows (true, false).
         m.effectManifestFlags = manifest::EffectManifestFlags{false, true};
       },
       false,
       {"setManifest(false, true)",
        "createFaceTrackerDataProvider",
        "createTouchService",
        "createMotionDataProvider",
        "createSpeedDataProvider",
        "destroyWorldTrackerProvider",
        "createOpticalFlowProvider",
        "createSegmentationDataProvider",
        "createIdentityService",
        "createAudioService",
        "createVideoService",
        "createLiveStreamingService",
        "createLocationService",
        "createDateService",
        "createMusicService",
        "createWeatherService",
        "destroyInterEffectLinkingService",
        "createInstructionService",
        "createUIControlService",
        "createCaptureEventService",
        "createCameraShareService",
        "createLocaleService"}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    // Both consumers are built on the host, so their onManifest entries appear in the host's own
    // list, in sequence with the creates.
    RecordingManifestConsumer instruction(host, "instruction");
    RecordingManifestConsumer linking(host, "linking");
    if (c.withPeers) {
      host.instruction = &instruction;
      host.linking = &linking;
    }
    auto made = std::make_shared<manifest::Manifest>();
    c.set(*made);
    host.prepareServices(made);
    // Comparing whole lists catches an extra, missing or misplaced call alike.
    EXPECT_EQ(host.calls, c.expected) << c.name;
    EXPECT_EQ(host.manifest(), made) << c.name;
  }
}

TEST_F(EffectServiceHostAndroidTest, TwoPreparesInARowAndANullManifest) {
  RecordingHost host;
  auto first = std::make_shared<manifest::Manifest>();
  first->touch = true;
  auto second = std::make_shared<manifest::Manifest>();
  host.prepareServices(first);
  // Cleared so that the next comparison sees the second walk only.
  host.calls.clear();
  host.prepareServices(second);
  EXPECT_EQ(host.calls, kNothingSet);  // the touch service of the first is destroyed
  EXPECT_EQ(host.manifest(), second);
  host.calls.clear();
  // A null manifest returns before any step, so neither the call list nor the kept manifest
  // changes.
  host.prepareServices(nullptr);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(host.manifest(), second);
}

TEST_F(EffectServiceHostAndroidTest, AnExceptionMidWalkStopsLaterStepsAndKeepsTheManifest) {
  RecordingHost host;
  host.throwAt = "destroySpeedDataProvider";
  auto made = std::make_shared<manifest::Manifest>();
  EXPECT_THROW(host.prepareServices(made), std::runtime_error);
  // The first five entries are setManifest and the destroys for face tracker, touch, motion and
  // speed. The throwing step is itself recorded, and nothing after it runs.
  EXPECT_EQ(host.calls, Calls(kNothingSet.begin(), kNothingSet.begin() + 5));
  // The manifest is stored before the first step, so a broken walk still leaves the new one in
  // place.
  EXPECT_EQ(host.manifest(), made);
  // A failing setManifest stops before any service.
  RecordingHost early;
  // throwAt must equal the recorded text, arguments included; a manifest without a flag record
  // produces (true, false).
  early.throwAt = "setManifest(true, false)";
  EXPECT_THROW(early.prepareServices(made), std::runtime_error);
  EXPECT_EQ(early.calls, Calls{"setManifest(true, false)"});
}

// The order differs from the prepareServices walk: live streaming comes after weather and date
// comes last. The HTTP client and asset destroys occur only in a stop.
TEST_F(EffectServiceHostAndroidTest, StopEffectDestroysTwentyServicesInOrder) {
  const Calls expected = {"destroyFaceTrackerDataProvider",
                          "destroyTouchService",
                          "destroyMotionDataProvider",
                          "destroySpeedDataProvider",
                          "destroyWorldTrackerProvider",
                          "destroyOpticalFlowProvider",
                          "destroySegmentationDataProvider",
                          "destroyIdentityService",
                          "destroyHTTPClientService",
                          "destroyAssetService",
                          "destroyAudioService",
                          "destroyVideoService",
                          "destroyLocationService",
                          "destroyMusicService",
                          "destroyWeatherService",
                          "destroyLiveStreamingService",
                          "destroyInstructionService",
                          "destroyInterEffectLinkingService",
                          "destroyUIControlService",
                          "destroyDateService"};
  RecordingHost fresh;  // before any prepareServices
  fresh.stopEffect();
  // The destroys are issued without asking whether a service exists, so each one has to accept an
  // absent service.
  EXPECT_EQ(fresh.calls, expected);
  EXPECT_EQ(fresh.manifest(), nullptr);

  RecordingHost prepared;
  auto made = std::make_shared<manifest::Manifest>();
  prepared.prepareServices(made);
  prepared.calls.clear();
  prepared.stopEffect();
  EXPECT_EQ(prepared.calls, expected);
  EXPECT_EQ(prepared.manifest(), made);
}

// A host that overrides only setManifest: the base stores, hands over and hands out nothing.
class BareHost : public EffectServiceHostAndroid {
 public:
  void setManifest(jobject) override { ++handedOver; }
  int handedOver = 0;
};

TEST_F(EffectServiceHostAndroidTest, TheBaseHandsOutNothing) {
  BareHost host;
  host.prepareServices(std::make_shared<manifest::Manifest>());
  host.stopEffect();
  // The single hand-over comes from prepareServices; stopEffect makes none.
  EXPECT_EQ(host.handedOver, 1);
  // A sample of services, frame peers and a raw manifest consumer pointer, each of which must be
  // empty even after a full prepare and stop.
  EXPECT_EQ(host.getAudioService(), nullptr);
  EXPECT_EQ(host.getCaptureInfoSource(), nullptr);
  EXPECT_EQ(host.getSpeedDataProvider(), nullptr);
  EXPECT_EQ(host.getFaceTrackingProviderAndroid(), nullptr);
  EXPECT_EQ(host.getWorldTrackerProviderAndroid(), nullptr);
  EXPECT_EQ(host.getVideoServiceAndroid(), nullptr);
  EXPECT_EQ(host.getInstructionServiceAndroid(), nullptr);
}

}  // namespace
}  // namespace plimo::services::android
