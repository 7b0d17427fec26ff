/*
 * Checks the values handed to a draw: matrix products that follow every setter, a parameter bundle
 * that refers to its sources, and render layers that override just what was set. The bundle's
 * refusal of temporaries is checked at compile time, so breaking it stops the build. The runtime
 * tests change inputs between reads to expose stale products or hidden copies. The last test
 * follows ownership of a layer through a weak pointer.
 */
#include <type_traits>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/scene/DrawParams.h"
#include "effects-framework/scene/RenderLayer.h"

namespace plimo::scene {
namespace {

// Scales first, then translates: (1, 1, 1) becomes (2, 2, 2) and then (3, 4, 5). The two steps
// don't commute, so a product taken in the wrong order shows.
const glm::mat4 kModel = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
const glm::mat4 kView =
    glm::lookAt(glm::vec3(0.0f, 1.0f, 10.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
const glm::mat4 kProjection = glm::perspective(0.8f, 0.5f, 1.0f, 100.0f);

// DrawParams keeps references: a temporary in any of the three places would dangle.
using V = ViewParams;
using T = TransformParams;
using R = renderer::RenderParams;
static_assert(std::is_constructible_v<DrawParams, const V&, const T&, const R&, RenderPass>);
// Objects that aren't const must still be accepted; refusing temporaries must not catch them too.
static_assert(std::is_constructible_v<DrawParams, V&, T&, R&, RenderPass>);
// A plain type in this trait stands for a temporary, unlike the reference types above.
static_assert(!std::is_constructible_v<DrawParams, V, const T&, const R&, RenderPass>);
static_assert(!std::is_constructible_v<DrawParams, const V&, T, const R&, RenderPass>);
static_assert(!std::is_constructible_v<DrawParams, const V&, const T&, R, RenderPass>);
// A const temporary needs its own check: it can't bind to V&&, so it could otherwise slip through
// to a const V& parameter.
static_assert(!std::is_constructible_v<DrawParams, const V&&, const T&, const R&, RenderPass>);
static_assert(!std::is_constructible_v<DrawParams, V, T, R, RenderPass>);

// Comparisons are exact, and float matrix products aren't associative, so the expected values keep
// the grouping projection * (view * model).
TEST(TransformParamsTest, ProductsFollowEveryChangeInAnyOrder) {
  TransformParams t;
  EXPECT_EQ(t.modelViewProjectionMatrix(), glm::mat4(1.0f));

  t.setModelMatrix(kModel);
  t.setViewMatrix(kView);
  t.setProjectionMatrix(kProjection);
  // The full product first: it must bring the model-view up to date on its way.
  EXPECT_EQ(t.modelViewProjectionMatrix(), kProjection * (kView * kModel));
  EXPECT_EQ(t.modelViewMatrix(), kView * kModel);

  const glm::mat4 other = glm::ortho(-1.0f, 1.0f, -2.0f, 2.0f, 0.5f, 5.0f);
  // Changes the projection alone, so the model-view product from before must still be used
  // correctly.
  t.setProjectionMatrix(other);
  EXPECT_EQ(t.modelViewProjectionMatrix(), other * (kView * kModel));

  const glm::mat4 model2 = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f));
  t.setModelMatrix(model2);
  // Products must also be readable through a const reference, and must reflect setters called
  // later on the object itself.
  const TransformParams& constView = t;
  EXPECT_EQ(constView.modelViewMatrix(), kView * model2);
  EXPECT_EQ(constView.modelViewProjectionMatrix(), other * (kView * model2));

  // The full product is read straight after the view changes, with no model-view read in between
  // to refresh it.
  t.setViewMatrix(glm::mat4(1.0f));
  EXPECT_EQ(constView.modelViewProjectionMatrix(), other * model2);
  EXPECT_EQ(constView.modelMatrix(), model2);
  EXPECT_EQ(constView.projectionMatrix(), other);
}

TEST(DrawParamsTest, RefersToWhatItWasBuiltWith) {
  ViewParams view;
  TransformParams transform;
  renderer::RenderParams render;
  const DrawParams params(view, transform, render, kMainPass);
  // The model matrix changes after params was built and is still seen through it, so params holds
  // a reference. The three sources must therefore outlive it.
  transform.setModelMatrix(kModel);
  EXPECT_EQ(&params.getViewParams(), &view);
  EXPECT_EQ(params.getTransformParams().modelMatrix(), kModel);
  EXPECT_EQ(&params.getRenderParams(), &render);
  EXPECT_EQ(params.getRenderPass(), kMainPass);
}

TEST(RenderLayerTest, OverridesOnlyWhatWasSet) {
  renderer::RenderLayer layer;
  EXPECT_FALSE(layer.getRenderingOrder());
  EXPECT_FALSE(layer.getHidden());
  EXPECT_FALSE(layer.getDepthTest());
  EXPECT_FALSE(layer.getDepthWrite());
  EXPECT_FALSE(layer.getDoubleSided());
  EXPECT_FALSE(layer.getCullFace());
  EXPECT_FALSE(layer.getName());

  layer.setHidden(false);
  layer.setCullFace(1);
  layer.setName("front");
  // Compared with false instead of tested for truth: an unset value is also falsy, but it doesn't
  // equal false.
  EXPECT_EQ(layer.getHidden(), false);
  EXPECT_EQ(layer.getCullFace(), 1);
  EXPECT_EQ(layer.getName(), "front");
  EXPECT_FALSE(layer.getDepthTest());
}

TEST(RenderLayerTest, ReplacingTheLayerReleasesTheOldOne) {
  struct Holder : WithRenderLayer {};
  Holder holder;
  EXPECT_EQ(holder.getRenderLayer(), nullptr);
  auto first = std::make_shared<renderer::RenderLayer>();
  const std::weak_ptr<renderer::RenderLayer> watch = first;
  // The move leaves the holder as the sole owner, so the weak pointer can tell when the layer is
  // released.
  holder.setRenderLayer(std::move(first));
  // lock() makes a temporary owner that is gone at the end of this statement, so it doesn't keep
  // the layer alive for the check below.
  EXPECT_EQ(holder.getRenderLayer(), watch.lock());
  holder.setRenderLayer(std::make_shared<renderer::RenderLayer>());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace plimo::scene
