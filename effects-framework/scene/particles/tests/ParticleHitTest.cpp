// Touch rays against particle shapes: each live particle is a ball of radius size * sqrt(2)
// around its world position, and render-state resolution reads the shape's material.
#include <gtest/gtest.h>

#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/HitTest.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

constexpr int64_t kMs = 1000000;

class ParticleHitTest : public ::testing::Test {
 protected:
  // A node whose shape holds `count` particles of size 1 at `position`, made without GL: a
  // shape without a material counts as drawn and never touches GL.
  std::shared_ptr<tree::Node> particlesAt(glm::vec3 position, int count = 1) {
    ParticleEmitterConfig config;
    config.rate = 1000.0f;
    config.minLifetimeMs = config.maxLifetimeMs = 100000;
    config.minPosition = config.maxPosition = position;
    auto shape =
        std::make_shared<ParticleShape>(context, renderer::Config{false, false}, config, clock);
    shape->getMaterial()->setOpacity(0.25f);
    shape->setRenderingOrder(7);
    const renderer::RenderParams resolved = resolveRenderParams(*shape).getRenderParams();
    EXPECT_EQ(resolved.alpha, 0.25f);
    EXPECT_EQ(resolveRenderParams(*shape).getSortKey(), 7);
    shape->setMaterial(nullptr);
    ViewParams view;
    const TransformParams transform;
    const renderer::RenderParams params;
    shape->draw(DrawParams(view, transform, params, kMainPass));
    shape->update();
    clock->setNow(clock->now() + count * kMs);
    shape->update();
    EXPECT_EQ(shape->getParticles().size(), static_cast<size_t>(count));
    auto node = std::make_shared<tree::Node>();
    node->shape = shape;
    return node;
  }
  std::vector<Hit> cast(const std::shared_ptr<tree::Node>& root) {
    HitTestVisitor visitor(logger, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f), glm::vec2(0.0f));
    if (visitor.visit(*root)) root->traverse(visitor);
    return visitor.takeHitsByDistance();
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  renderer::RenderContext context{gl, logger};
  std::shared_ptr<platform::TimeProvider> clock = std::make_shared<platform::TimeProvider>();
};

TEST_F(ParticleHitTest, ParticlesWithinSizeTimesRootTwoOfTheRayAreHit) {
  auto root = std::make_shared<tree::Node>();
  root->addChild(particlesAt({0.0f, 0.0f, -5.0f}, 2));
  root->addChild(particlesAt({1.4f, 0.0f, -3.0f}));
  root->addChild(particlesAt({1.5f, 0.0f, -2.0f}));
  root->addChild(particlesAt({0.0f, 0.0f, 4.0f}));  // behind the ray's origin
  const std::vector<Hit> hits = cast(root);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_FLOAT_EQ(hits[0].distance, 3.0f);
  EXPECT_EQ(hits[0].node, root->children[1]);
  EXPECT_FLOAT_EQ(hits[1].distance, 5.0f);
  EXPECT_FLOAT_EQ(hits[2].distance, 5.0f);
  EXPECT_FALSE(hits[1].backFacing);
  EXPECT_EQ(hits[1].point, glm::vec3(0.0f, 0.0f, -5.0f));
  EXPECT_EQ(hits[1].renderData, nullptr);
}

}  // namespace
}  // namespace plimo::scene
