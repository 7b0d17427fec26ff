// The instruction and linking services as the host prepares a next effect on its own thread
// (reset, then the manifest; the linking ids cleared, then set) while the running effect
// renders and links on another.
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/InstructionService.h"
#include "effects-framework/AREngineServices/InterEffectLinkingService.h"

namespace plimo::services {
namespace {

constexpr int kPrepares = 2000;

struct CountingDisplay : IInstructionDisplay {
  void setVisibleAutomaticInstruction(int32_t) override { ++calls; }
  void showInstructionWithDuration(int32_t, int64_t) override { ++calls; }
  void showCustomInstructionWithDuration(std::string, int64_t) override { ++calls; }
  void hideInstruction() override { ++calls; }
  std::atomic<int> calls{0};
};

struct CountingHandler : IGoToEffectHandler {
  void goToEffect(std::string) override { ++links; }
  std::atomic<int> links{0};
};

manifest::Manifest effectManifest(int round) {
  manifest::Manifest manifest;
  manifest.faceTracking = round % 2 == 0;
  manifest.instructions = manifest::InstructionSettings{};
  manifest.linkableEffectIds = std::vector<std::string>{"effect-" + std::to_string(round), "next"};
  return manifest;
}

EffectDataSnapshot frameWithoutFaces() {
  std::promise<std::vector<tracking::FaceVO>> faces;
  faces.set_value({});
  auto tracking = std::make_shared<FaceTrackingData>();
  tracking->faces = faces.get_future().share();
  EffectDataSnapshot frame;
  frame.faceTracking = tracking;
  return frame;
}

TEST(PrepareWhileRenderingRaceTest, PreparingHeldServicesWhileAnEffectRendersAndLinks) {
  auto display = std::make_shared<CountingDisplay>();
  auto handler = std::make_shared<CountingHandler>();
  InstructionService instruction;
  instruction.setDisplay(display);
  InterEffectLinkingService linking;
  linking.setGoToEffectHandler(handler);
  instruction.setManifest(effectManifest(0));
  linking.setManifest(effectManifest(0));

  std::atomic<bool> prepared{false};
  std::thread rendering([&] {
    const EffectDataSnapshot frame = frameWithoutFaces();
    while (!prepared) {
      instruction.update(frame);
      instruction.showInstruction(1, 1000);
      instruction.setAutomaticInstructionsEnabled(true);
      linking.goToEffect("next");
    }
  });
  for (int round = 1; round <= kPrepares; ++round) {
    // What prepareServices does with both services held.
    instruction.reset();
    instruction.setManifest(effectManifest(round));
    linking.clearLinkableEffectIds();
    linking.setManifest(effectManifest(round));
  }
  prepared = true;
  rendering.join();

  EXPECT_GT(display->calls.load(), 0);
  // After the last prepare the listed id still links.
  const int before = handler->links.load();
  linking.goToEffect("next");
  EXPECT_EQ(handler->links.load(), before + 1);
}

}  // namespace
}  // namespace plimo::services
