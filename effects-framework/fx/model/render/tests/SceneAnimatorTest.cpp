// The scene animator: sequence positions (loop, clamp, the script's frame), brush canvases and
// the frame signal, over a scene synchroniser of a read document.
#include <cmath>
#include <limits>

#include "effects-framework/fx/model/render/SceneAnimator.h"
#include "effects-framework/fx/model/render/tests/RenderGraphFixture.h"
#include "effects-framework/renderer/texture/FrameSequenceTexture.h"

namespace plimo::fx::model {
namespace {

using SceneAnimatorTest = testing::RenderGraphTest;

TEST(SequencePosition, LoopsAndClamps) {
  struct Case {
    float position;
    size_t frames;
    bool loop;
    float expected;
  };
  // With four frames, looping wraps -0.5 to 3.5 and 9.5 to 9.5 - 8 = 1.5, while 4 lands on 0
  // again. Clamping stops at the last index, 3, and keeps fractions such as 2.5. A position that
  // is not a number must give 0, as it would otherwise spread into later positions.
  const std::vector<Case> cases = {
      {-0.5f, 4, true, 3.5f},
      {9.5f, 4, true, 1.5f},
      {4.0f, 4, true, 0.0f},
      {5.0f, 4, false, 3.0f},
      {-2.0f, 4, false, 0.0f},
      {2.5f, 4, false, 2.5f},
      {1.0f, 0, true, 0.0f},
      {1.0f, 0, false, 0.0f},  // nothing to show: stays at 0
      {std::numeric_limits<float>::quiet_NaN(), 4, true, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(sequencePosition(c.position, c.frames, c.loop), c.expected)
        << c.position << " " << c.frames << " " << c.loop;
  }
}

constexpr const char* kAnimated = R"({"version": 16, "modelName": "document", "children": [
  {"modelName": "textures", "children": [
    {"modelName": "colorTexture", "identifier": "t0", "color": 4294901760},
    {"modelName": "colorTexture", "identifier": "t1", "color": 4278255360},
    {"modelName": "sequenceTexture", "identifier": "seq", "frameRate": 2, "loop": false,
     "frames": ["t0", "t1", "t0", "t1"]},
    {"modelName": "sequenceTexture", "identifier": "empty", "frameRate": 2},
    {"modelName": "brush_texture_model", "identifier": "brush"}]},
  {"modelName": "scene", "identifier": "root"}]})";

TEST_F(SceneAnimatorTest, SequencesAdvanceByRateOrTakeTheScriptsFrame) {
  build(kAnimated);
  frame();
  auto texture = [&](const char* id) {
    for (const auto& t : document_->textures) {
      if (t->identifier == id) return t;
    }
    // Throws for an unknown name, so the callers can dereference the result directly.
    throw std::logic_error(id);
  };
  // Asks the provider for the texture of the same model and reads its position, which shows what
  // animate() did. The cast holds for sequence textures only.
  auto position = [&](const char* id) {
    auto made = synchroniser_->getTextureProvider()->createTexture(*texture(id), config_);
    return static_cast<renderer::FrameSequenceTexture&>(*made).getFrame();
  };
  std::vector<float> steps;
  Subscription subscription = animator_->animated().subscribe([&](float d) { steps.push_back(d); });
  // The rate is 2 frames a second, so half a second moves the position by 1.
  animator_->animate(context, config_, view_, *synchroniser_, 0.5f);
  EXPECT_FLOAT_EQ(position("seq"), 1.0f);
  animator_->animate(context, config_, view_, *synchroniser_, 0.5f);  // a second viewport
  EXPECT_FLOAT_EQ(position("seq"), 2.0f);
  // 2 + 1.0 * 2 would be 4, past the last of the four frames, and "seq" does not loop.
  animator_->animate(context, config_, view_, *synchroniser_, 1.0f);
  EXPECT_FLOAT_EQ(position("seq"), 3.0f);  // clamped at n - 1
  EXPECT_FLOAT_EQ(position("empty"), 0.0f);
  // The signal passes on the raw time step of each call, not the clamped position. It is checked
  // here because the calls below add more steps.
  EXPECT_EQ(steps, (std::vector<float>{0.5f, 0.5f, 1.0f}));

  // A frame set by the script takes the place of time: two more seconds leave the position at 1.
  static_cast<SequenceTexture&>(*texture("seq")).currentFrame = 1;
  animator_->animate(context, config_, view_, *synchroniser_, 1.0f);
  animator_->animate(context, config_, view_, *synchroniser_, 1.0f);
  EXPECT_FLOAT_EQ(position("seq"), 1.0f);
}

TEST_F(SceneAnimatorTest, ABrushGetsACanvasOfAtLeastSixteenPixels) {
  build(kAnimated);
  frame();
  BrushTexture* brush = nullptr;
  for (const auto& t : document_->textures) {
    if (t->identifier == "brush") brush = static_cast<BrushTexture*>(t.get());
  }
  ASSERT_NE(brush, nullptr);
  // A width below the minimum and a height above it, so one canvas shows that each side is limited
  // separately: 4 becomes 16 and 300 stays.
  brush->width = 4;
  brush->height = 300;
  animator_->animate(context, config_, view_, *synchroniser_, 0.1f);
  EXPECT_EQ(brush->canvas, nullptr);  // nothing changed yet
  // Only a dirty brush gets a canvas; new sizes alone did nothing in the call above.
  brush->dirty = true;
  animator_->animate(context, config_, view_, *synchroniser_, 0.1f);
  ASSERT_NE(brush->canvas, nullptr);
  EXPECT_EQ(brush->canvas->getWidth(), 16u);
  EXPECT_EQ(brush->canvas->getHeight(), 300u);
  brush->height = 200;
  brush->dirty = true;
  // The existing canvas must follow the new height, not just be kept.
  animator_->animate(context, config_, view_, *synchroniser_, 0.1f);
  EXPECT_EQ(brush->canvas->getHeight(), 200u);
}

}  // namespace
}  // namespace plimo::fx::model
