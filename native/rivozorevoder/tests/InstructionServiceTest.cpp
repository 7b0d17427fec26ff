/*
 * Feeds manifests and frames to the instruction service and checks which calls arrive at its Java
 * peer. A manifest enters through the Android-side object, frames enter through update(), and a
 * change in the resulting decision is sent to Java as 0 or 1. Explicit show and hide requests go
 * to the same peer. Reading the Java log also empties it, so tests drain it before the step they
 * measure; creating the service already leaves one entry there.
 */
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/instruction/implementation/"
    "InstructionServiceImpl;";

// A snapshot whose faces are ready: `faces` faces, or none. Absent camera: no capture record.
EffectDataSnapshot snapshot(std::optional<size_t> faces, std::optional<CameraPosition> camera) {
  EffectDataSnapshot frame;
  // Zero faces and no value are different inputs. With 0 the frame carries a finished result
  // holding an empty vector; with nullopt faceTracking stays null, meaning there is no result to
  // judge.
  if (faces) {
    std::promise<std::vector<tracking::FaceVO>> promise;
    // The value is set before the future is shared, so update() cannot block when it reads the
    // faces.
    promise.set_value(std::vector<tracking::FaceVO>(*faces));
    auto tracking = std::make_shared<FaceTrackingData>();
    tracking->faces = promise.get_future().share();
    frame.faceTracking = tracking;
  }
  if (camera) {
    CaptureInfo info;
    info.captureDevicePosition = *camera;
    frame.captureInfo = info;
  }
  return frame;
}

// Without an argument the manifest has no instruction settings at all, which is distinct from
// settings whose two flags are false.
manifest::Manifest tracksFaces(std::optional<manifest::InstructionSettings> instructions = {}) {
  manifest::Manifest manifest;
  manifest.faceTracking = true;
  manifest.instructions = instructions;
  return manifest;
}

class InstructionServiceTest : public ServicesJvmTest {
 protected:
  void SetUp() override {
    ServicesJvmTest::SetUp();
    host_->createInstructionService();
    service_ = host_->getInstructionService();
    ASSERT_NE(service_, nullptr);
    // The lookup needs the Java object made by createInstructionService() above, so this line must
    // stay after it.
    java_ = madeService("instruction", kImpl);
  }
  std::string javaCalls() { return callText(java_, "callLog", "()Ljava/lang/String;"); }
  // Needs a live peer: the host returns null for it after destroyInstructionService(), so tests
  // set the manifest before destroying.
  void setManifest(const manifest::Manifest& manifest) {
    host_->getInstructionServiceAndroid()->onManifest(manifest);
  }

  std::shared_ptr<IInstructionService> service_;
  jobject java_ = nullptr;
};

TEST_F(InstructionServiceTest, InitHybridShowsZeroAndFramesWithoutFacesShowOneOnce) {
  EXPECT_EQ(javaCalls(), "setVisibleAutomaticInstruction(0)");
  setManifest(tracksFaces());
  // Three equal frames produce one call, because Java is told about a change and not about each
  // frame.
  for (int i = 0; i < 3; ++i) service_->update(snapshot(0, std::nullopt));
  EXPECT_EQ(javaCalls(), "setVisibleAutomaticInstruction(1)");
  // A frame without a face-tracking result keeps the decision.
  service_->update(snapshot(std::nullopt, std::nullopt));
  EXPECT_EQ(javaCalls(), "");
  // One face and two faces lead to the same decision, so the first frame sends 0 and the second
  // sends nothing.
  service_->update(snapshot(1, std::nullopt));
  service_->update(snapshot(2, std::nullopt));
  EXPECT_EQ(javaCalls(), "setVisibleAutomaticInstruction(0)");
}

TEST_F(InstructionServiceTest, DisablingHidesTheInstructionOnce) {
  setManifest(tracksFaces());
  service_->update(snapshot(0, std::nullopt));
  // Disabling sends nothing by itself, as the log read below still ends with 1. The hide goes out
  // with the next frame, and the frame after that adds nothing.
  service_->setAutomaticInstructionsEnabled(false);
  EXPECT_FALSE(service_->automaticInstructionsEnabled());
  EXPECT_EQ(javaCalls(), "setVisibleAutomaticInstruction(0),setVisibleAutomaticInstruction(1)");
  service_->update(snapshot(0, std::nullopt));
  service_->update(snapshot(0, std::nullopt));
  EXPECT_EQ(javaCalls(), "setVisibleAutomaticInstruction(0)");
}

TEST_F(InstructionServiceTest, CameraPositionFlagsDecideWhereTheInstructionShows) {
  // One row is a manifest's two position flags, the camera reported by the frame, and the log
  // expected after a single frame without faces.
  struct Case {
    bool front;
    bool back;
    std::optional<CameraPosition> camera;
    const char* sent;
  };
  // A set flag limits the instruction to that side: back alone stays hidden for FRONT and shows
  // for BACK. With neither flag set the position does not matter, so even a frame without a
  // capture record shows it.
  const Case cases[] = {
      {false, true, CameraPosition::FRONT, ""},
      {false, true, CameraPosition::BACK, "setVisibleAutomaticInstruction(1)"},
      {true, false, CameraPosition::BACK, ""},
      {true, false, CameraPosition::FRONT, "setVisibleAutomaticInstruction(1)"},
      {false, false, CameraPosition::UNSPECIFIED, "setVisibleAutomaticInstruction(1)"},
      {false, false, std::nullopt, "setVisibleAutomaticInstruction(1)"},
  };
  javaCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sent) + (c.front ? " front" : "") + (c.back ? " back" : ""));
    setManifest(tracksFaces(manifest::InstructionSettings{c.front, c.back}));
    service_->update(snapshot(0, c.camera));
    EXPECT_EQ(javaCalls(), c.sent);
    // The next manifest starts from 0 without telling Java; hide it here to start clean.
    setManifest(manifest::Manifest());
    service_->update(snapshot(0, std::nullopt));
    // Throws away what the clean-up frame sent, so the next row's log holds its own calls.
    javaCalls();
  }
}

TEST_F(InstructionServiceTest, AManifestWithoutFaceTrackingNeverShowsTheInstruction) {
  javaCalls();
  setManifest(manifest::Manifest());
  // Zero faces would show the instruction under a tracking manifest, so the manifest is what holds
  // it back here.
  service_->update(snapshot(0, CameraPosition::FRONT));
  service_->update(snapshot(std::nullopt, std::nullopt));
  EXPECT_EQ(javaCalls(), "");
}

TEST_F(InstructionServiceTest, AFailureInTheFacesReachesTheCaller) {
  setManifest(tracksFaces());
  EffectDataSnapshot frame;
  std::promise<std::vector<tracking::FaceVO>> promise;
  // The error sits in the future and comes out when update() reads the faces, so a failed tracker
  // is not mistaken for a frame without faces.
  promise.set_exception(std::make_exception_ptr(std::runtime_error("tracker failed")));
  auto tracking = std::make_shared<FaceTrackingData>();
  tracking->faces = promise.get_future().share();
  frame.faceTracking = tracking;
  EXPECT_EQ(errorOf([&] { service_->update(frame); }), "tracker failed");
}

TEST_F(InstructionServiceTest, InstructionsReachJavaInSeconds) {
  javaCalls();
  // Durations are converted on the way: 5000 arrives as 5.0 and 250 as 0.25.
  service_->showInstruction(9, 5000);
  service_->showInstruction(42, 250);
  service_->showCustomInstruction("", 5000);
  // Milliseconds times 0.001 in single precision: 1500 gives 1.5000001.
  service_->showCustomInstruction("Tippe für mehr", 1500);
  service_->hideInstruction();
  EXPECT_EQ(javaCalls(),
            "showInstructionWithDuration(9, 5.0),showInstructionWithDuration(42, 0.25),"
            "showCustomInstructionWithDuration(\"\", 5.0),"
            "showCustomInstructionWithDuration(\"Tippe für mehr\", 1.5000001),hideInstruction()");
  // Makes the Java methods throw, to check that the exception's class and message come back as a
  // C++ error.
  env_->SetBooleanField(java_, env_->GetFieldID(classOf(java_), "throwing", "Z"), true);
  EXPECT_EQ(errorOf([&] { service_->hideInstruction(); }),
            "java.lang.IllegalStateException: hideInstruction() failed");
}

TEST_F(InstructionServiceTest, AServiceWhosePeerIsGoneIsSilent) {
  setManifest(tracksFaces());
  // The fixture's shared pointer keeps the service usable after the host drops it. With the Java
  // side released as well, the calls below find no peer and return without an error.
  host_->destroyInstructionService();
  EXPECT_EQ(host_->getInstructionServiceAndroid(), nullptr);
  callVoid(java_, "release");
  javaCalls();
  service_->showInstruction(1, 5000);
  service_->showCustomInstruction("x", 1);
  service_->hideInstruction();
  service_->update(snapshot(0, std::nullopt));
  EXPECT_EQ(javaCalls(), "");
}

TEST_F(InstructionServiceTest, ASecondCreateResetsTheHeldServiceWithoutJava) {
  setManifest(tracksFaces());
  service_->setAutomaticInstructionsEnabled(false);
  // The existing object is kept and its enabled flag returns to true. The host log holds one
  // creation, so no second Java object was requested.
  host_->createInstructionService();
  EXPECT_EQ(host_->getInstructionService(), service_);
  EXPECT_TRUE(service_->automaticInstructionsEnabled());
  EXPECT_EQ(hostCalls(), "createInstructionService");
}

}  // namespace
}  // namespace plimo::services::android::testing
