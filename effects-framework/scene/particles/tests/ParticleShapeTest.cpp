// The particle shape on the real GL ES 2.0 context: batches of 30 quads per draw call, the
// draw order of every sort mode, sprite-sheet frames, and sprites read back where they project.
#include <algorithm>
#include <map>
#include <new>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/tests/ShapeDrawFixture.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"

namespace plimo::scene {
namespace {

// Nanoseconds in a millisecond, the step in which the tests move the clock.
constexpr int64_t kMs = 1000000;

// A sheet of `images` frames whose sampler transform scales to one cell.
class SheetTexture : public renderer::Texture {
 public:
  SheetTexture(renderer::RenderContext& context, int images, float cellWidth, float cellHeight)
      : Texture(context), images_(images), cell_(cellWidth, cellHeight) {}
  int getImageCount() const override { return images_; }
  // The diagonal is the size of one cell in texture units, from which the layout follows: 0.25 by
  // 0.5 means 4 columns and 2 rows.
  glm::mat4 getSamplerTransform() override {
    return glm::mat4{{cell_.x, 0, 0, 0}, {0, cell_.y, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  }

 private:
  int images_;
  glm::vec2 cell_;
};

// The fixture's clock is handed to each shape it makes and moves only when a test sets it, so
// emission depends on no real time. It is not reset between shapes within one test.
class ParticleShapeTest : public testgeometry::ShapeDrawTest {
 protected:
  // Equal minimum and maximum values take the randomness out of size, colour and lifetime. A life
  // of 100 s outlasts the emission in these tests, so no particle dies while it is being counted.
  ParticleEmitterConfig config(float size = 0.25f) const {
    ParticleEmitterConfig c;
    c.rate = 1000.0f;  // one particle per millisecond, no start phase
    c.minLifetimeMs = c.maxLifetimeMs = 100000;
    c.minSize = c.maxSize = size;
    c.minColor = c.maxColor = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    return c;
  }
  std::unique_ptr<ParticleShape> makeShape(const ParticleEmitterConfig& c) {
    auto shape = std::make_unique<ParticleShape>(context, renderer::Config{true, false}, c, clock);
    shape->getMaterial()->setShader(std::make_shared<renderer::ParticleShader>(logger));
    shape->getMaterial()->setSamplerTexture(0, testsupport::solidTexture(context, 255, 255, 255));
    return shape;
  }
  // Drawn once, then `count` milliseconds of emission.
  void populate(ParticleShape& shape, int count) {
    draw(shape);
    shape.update();
    clock->setNow(clock->now() + count * kMs);
    shape.update();
    ASSERT_EQ(shape.getParticles().size(), static_cast<size_t>(count));
  }
  // Performs a draw of its own while the recorder is alive, so earlier draws do not count.
  // Argument 1 of glDrawElements is the index count, six for each quad.
  std::vector<int64_t> drawnIndexCounts(ParticleShape& shape) {
    testsupport::GlRecorder recorder;
    draw(shape);
    std::vector<int64_t> counts;
    for (const auto& call : recorder.callsOf("glDrawElements")) counts.push_back(call.intArg(1));
    return counts;
  }

  std::shared_ptr<platform::TimeProvider> clock = std::make_shared<platform::TimeProvider>();
};

TEST_F(ParticleShapeTest, DrawsInBatchesOfThirty) {
  struct Case {
    int particles;
    std::vector<int64_t> indexCounts;
  };
  // 75 particles split into 30 + 30 + 15, which gives 180, 180 and 90 indices. Exactly 30 must not
  // be followed by an empty batch.
  for (const Case& c : {Case{75, {180, 180, 90}}, Case{30, {180}}, Case{1, {6}}}) {
    auto shape = makeShape(config());
    populate(*shape, c.particles);
    EXPECT_EQ(drawnIndexCounts(*shape), c.indexCounts) << c.particles;
  }
  auto empty = makeShape(config());
  EXPECT_FALSE(empty->hasBeenDrawn());
  empty->update();
  EXPECT_TRUE(empty->getParticles().empty());
  // With no particles there is no draw call, yet the shape counts as drawn afterwards. Without
  // that the emitter, which waits for a draw, could not start.
  EXPECT_TRUE(drawnIndexCounts(*empty).empty());
  EXPECT_TRUE(empty->hasBeenDrawn());
}

// At 1000 per second the 50 ms would have brought 50 particles had the emitter been running.
TEST_F(ParticleShapeTest, EmitterRunsOnlyAfterTheFirstDraw) {
  auto shape = makeShape(config());
  shape->update();
  clock->setNow(50 * kMs);
  shape->update();
  EXPECT_TRUE(shape->getParticles().empty());
}

// The uploaded slots in draw order: (z, rotation) of each particle.
std::vector<std::pair<float, float>> uploadedOrder(const testsupport::GlRecorder& recorder,
                                                   size_t count) {
  std::vector<std::pair<float, float>> order;
  for (const auto& call : recorder.callsOf("glUniform4fv")) {
    // A batch upload is 30 slots of 16 floats, 480 in all; other vec4 uniforms are passed over by
    // their length. Within a slot, float 6 is z and float 7 the rotation. The limit on the count
    // leaves out unused slots: 40 particles fill 30 and then 10 of the second upload.
    if (call.values.size() != 480) continue;
    for (size_t k = 0; k < 30 && order.size() < count; ++k) {
      order.emplace_back(call.values[k * 16 + 6], call.values[k * 16 + 7]);
    }
  }
  return order;
}

// Forty particles reach into a second batch, so the order is also checked across the batch border.
// Without a spread in z all depths are equal and the ids alone decide.
TEST_F(ParticleShapeTest, SortModesOrderByDepthAndTiesById) {
  struct Case {
    ParticleSortMode mode;
    bool spreadZ;
  };
  for (const Case& c : {Case{kSortByZAscending, true}, Case{kSortByZDescending, true},
                        Case{kSortByProjectedDepth, true}, Case{kSortByZAscending, false},
                        Case{kSortByZDescending, false}, Case{kSortByProjectedDepth, false}}) {
    ParticleEmitterConfig settings = config();
    // The uploads carry no id, so a random rotation serves as a name tag by which a drawn slot is
    // traced back to its particle.
    settings.minRotation = 0.0f;
    settings.maxRotation = 100.0f;
    if (c.spreadZ) {
      settings.minPosition.z = -0.5f;
      settings.maxPosition.z = 0.5f;
    }
    auto shape = makeShape(settings);
    shape->setSortMode(c.mode);
    populate(*shape, 40);
    std::map<float, int32_t> idByRotation;
    // A copy taken before the draw, so it does not depend on what the draw does to the shape's own
    // list.
    std::vector<Particle> expected = shape->getParticles();
    for (const Particle& p : expected) idByRotation[p.rotation] = p.id;
    testsupport::GlRecorder recorder;
    draw(*shape);
    const auto order = uploadedOrder(recorder, 40);
    ASSERT_EQ(order.size(), 40u);
    // Checking neighbours is enough: if each pair is in order, so is the whole sequence.
    for (size_t i = 1; i < order.size(); ++i) {
      const auto& a = order[i - 1];
      const auto& b = order[i];
      // Identity view and projection: projected depth is z, drawn far (large) first.
      if (a.first != b.first) {
        // The smaller z must come first in ascending mode and in no other; the other two modes
        // want the larger one first.
        EXPECT_EQ(a.first < b.first, c.mode == kSortByZAscending) << c.mode << " at " << i;
      } else {
        EXPECT_LT(idByRotation.at(a.second), idByRotation.at(b.second)) << c.mode << " at " << i;
      }
    }
  }
}

TEST_F(ParticleShapeTest, SpriteSheetFramesFollowTheParticlesAge) {
  auto shape = makeShape(config());
  shape->getMaterial()->setSamplerTexture(0,
                                          std::make_shared<SheetTexture>(context, 8, 0.25f, 0.5f));
  draw(*shape);
  ParticleSpriteAnimation sprite = shape->getSpriteAnimation();
  EXPECT_EQ(sprite.frameCount, 8);
  EXPECT_EQ(sprite.columns, 4);
  EXPECT_FLOAT_EQ(sprite.cellWidth, 0.25f);
  EXPECT_FLOAT_EQ(sprite.cellHeight, 0.5f);

  shape->setSpriteAnimation(10.0f, true, false);
  clock->setNow(350 * kMs);
  // Giving the same settings again must not restart the animation: the time stands at 350 ms, not
  // back at 0.
  shape->setSpriteAnimation(10.0f, true, false);
  EXPECT_DOUBLE_EQ(shape->getSpriteAnimation().timeMs, 350.0);
  Particle p;
  sprite = shape->getSpriteAnimation();
  // At 10 frames per second a frame lasts 100 ms, so 350 ms is frame 3: column 3, row 0, x = 0.75.
  // At 450 ms frame 4 wraps to column 0 of row 1, and at 850 ms frame 8 loops back to frame 0.
  EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.75f, 0.0f, 0.25f, 0.5f));
  sprite.timeMs = 450.0;
  EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.0f, 0.5f, 0.25f, 0.5f));
  sprite.timeMs = 850.0;
  EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.0f, 0.0f, 0.25f, 0.5f));
  sprite.loop = false;
  // Without looping the animation holds its last frame, 7, at column 3 of row 1, from its first
  // moment at 700 ms to any later time.
  for (double t : {700.0, 850.0, 1e9}) {
    sprite.timeMs = t;
    EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.75f, 0.5f, 0.25f, 0.5f)) << t;
  }
  // Random start: 48271 mod 8 = 7 frames ahead, for id 1 and for id 0 alike.
  sprite.loop = true;
  sprite.randomStart = true;
  sprite.timeMs = 0.0;
  for (int32_t id : {0, 1}) {
    p.id = id;
    EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.75f, 0.5f, 0.25f, 0.5f)) << id;
  }
  // A NaN rate names frame 0, random start or not.
  sprite.frameRate = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.0f, 0.0f, 0.25f, 0.5f));
  sprite.randomStart = false;
  EXPECT_EQ(sprite.frameRect(p), glm::vec4(0.0f, 0.0f, 0.25f, 0.5f));

  // One image: the whole texture; a cell wider than two still makes one column.
  shape->getMaterial()->setSamplerTexture(0, testsupport::solidTexture(context, 1, 2, 3));
  draw(*shape);
  EXPECT_EQ(shape->getSpriteAnimation().frameRect(p), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
  shape->getMaterial()->setSamplerTexture(0,
                                          std::make_shared<SheetTexture>(context, 4, 3.0f, 1.0f));
  draw(*shape);
  // 1 / 3 rounds to zero columns, and a frame number cannot be divided into row and column by
  // zero; hence the minimum of one.
  EXPECT_EQ(shape->getSpriteAnimation().columns, 1);
}

// The allocator may hand a freed block out again: here the second sheet is built in the very
// storage of the first.
TEST_F(ParticleShapeTest, ANewSheetWhereAFreedOneStoodGetsItsOwnLayout) {
  // Declared before the shape, so it is released after the shape and the sheet that its material
  // still holds.
  alignas(SheetTexture) unsigned char storage[sizeof(SheetTexture)];
  const auto inStorage = [&](int images, float cellWidth, float cellHeight) {
    // The storage is on the stack, so the deleter runs the destructor and frees no memory.
    return std::shared_ptr<SheetTexture>(new (storage)
                                             SheetTexture(context, images, cellWidth, cellHeight),
                                         [](SheetTexture* sheet) { sheet->~SheetTexture(); });
  };
  auto shape = makeShape(config());
  shape->getMaterial()->setSamplerTexture(0, inStorage(8, 0.25f, 0.5f));
  draw(*shape);
  ASSERT_EQ(shape->getSpriteAnimation().frameCount, 8);
  // Dropping the first sheet must end its life before the next is built in the same bytes. Both
  // then have the same address, so a layout remembered by address alone would still report 8
  // frames in 4 columns.
  shape->getMaterial()->setSamplerTexture(0, nullptr);
  shape->getMaterial()->setSamplerTexture(0, inStorage(4, 0.5f, 0.5f));
  draw(*shape);
  EXPECT_EQ(shape->getSpriteAnimation().frameCount, 4);
  EXPECT_EQ(shape->getSpriteAnimation().columns, 2);
  EXPECT_FLOAT_EQ(shape->getSpriteAnimation().cellWidth, 0.5f);
}

TEST_F(ParticleShapeTest, SpritesLightThePixelsTheyProjectTo) {
  ParticleEmitterConfig settings = config(0.25f);
  // The size is half the side of the quad: 0.5 - 0.25 to 0.5 + 0.25 in clip space, which (clip +
  // 1) * 4 turns into pixel edges 5 and 7.
  settings.minPosition = settings.maxPosition = glm::vec3(0.5f, 0.5f, 0.0f);
  auto shape = makeShape(settings);
  populate(*shape, 1);
  clear();
  draw(*shape);
  // Clip 0.25 to 0.75 on both axes of the 8 x 8 target.
  expectLitBox(5, 5, 7, 7);
  // The configured colour (0, 0, 1, 1) over a white texture is expected to come out as opaque
  // white.
  EXPECT_EQ(testsupport::readPixel(5, 5), (testsupport::Rgba{255, 255, 255, 255}));
}

// A camera turned 60 degrees about y: a billboard still faces it; without billboarding the quad
// lies in the world x-y plane and shows half its width (cos 60).
TEST_F(ParticleShapeTest, WithoutBillboardingQuadsLieInTheWorldXYPlane) {
  TransformParams turned;
  turned.setViewMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(60.0f), glm::vec3(0, 1, 0)));
  struct Case {
    bool billboarding;
    const TransformParams* transform;
    int x0, x1;
  };
  const TransformParams straight;
  // Half a side of 0.5 gives pixel edges (1 - 0.5) * 4 = 2 and (1 + 0.5) * 4 = 6. Turned and
  // without billboarding it shrinks to 0.25 in x, so the edges are 3 and 5; the height stays, as
  // the turn is about y.
  for (const Case& c : {Case{true, &straight, 2, 6}, Case{false, &straight, 2, 6},
                        Case{true, &turned, 2, 6}, Case{false, &turned, 3, 5}}) {
    SCOPED_TRACE(testing::Message() << c.billboarding << " " << (c.transform == &turned));
    auto shape = makeShape(config(0.5f));
    shape->setBillboarding(c.billboarding);
    populate(*shape, 1);
    clear();
    draw(*shape, *c.transform);
    expectLitBox(c.x0, 2, c.x1, 6);
  }
}

// The world transform places a spawn before the flow pulls it and the curves change it.
TEST_F(ParticleShapeTest, ItsOwnModifiersRunTransformFlowInterpolation) {
  auto shape = makeShape(config());
  const auto& modifiers = shape->getEmitterHub().modifiers();
  ASSERT_EQ(modifiers.size(), 3u);
  // A dynamic_cast of a pointer yields null for another type, so each line pins both the kind of
  // modifier and its place.
  EXPECT_NE(dynamic_cast<ParticleTransformModifier*>(modifiers[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<OpticalFlowParticleModifier*>(modifiers[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<ParticleInterpolationModifier*>(modifiers[2].get()), nullptr);
}

TEST_F(ParticleShapeTest, WithoutAMaterialNothingIsDrawn) {
  auto shape = makeShape(config());
  // Forty live particles rule out an empty list as the reason for the lack of draw calls. The
  // material goes afterwards, because populating needs a draw first.
  populate(*shape, 40);
  shape->setMaterial(nullptr);
  EXPECT_TRUE(drawnIndexCounts(*shape).empty());
}

}  // namespace
}  // namespace plimo::scene
