/*
 * Exercises the state cache alone, with plain numbers for the GL enums, so no GL context is
 * involved. Each test reads the returned flag as "a GL call is needed" and builds on the state
 * left by the lines before it, so the order of the expectations matters.
 */
#include <gtest/gtest.h>

#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::gl {
namespace {

constexpr uint32_t kTexture0 = 33984;
constexpr uint32_t kDepthTest = 2929;
constexpr uint32_t kCullFace = 2884;
constexpr uint32_t kArrayBuffer = 34962;
constexpr uint32_t kElementArrayBuffer = 34963;

TEST(GlStateCacheTest, ActiveTextureIsAskedOncePerChange) {
  GlStateCache cache;
  EXPECT_TRUE(cache.updateActiveTexture(kTexture0));
  EXPECT_FALSE(cache.updateActiveTexture(kTexture0));
  EXPECT_TRUE(cache.updateActiveTexture(kTexture0 + 1));
  // Only the latest unit is remembered, so going back to an earlier one counts as a change.
  EXPECT_TRUE(cache.updateActiveTexture(kTexture0));
}

TEST(GlStateCacheTest, EnableAndDisableTrackEachCapability) {
  GlStateCache cache;
  EXPECT_TRUE(cache.updateEnable(kDepthTest));
  EXPECT_FALSE(cache.updateEnable(kDepthTest));
  EXPECT_TRUE(cache.updateDisable(kDepthTest));
  EXPECT_FALSE(cache.updateDisable(kDepthTest));
  // GL's default state is not assumed for a capability never seen.
  EXPECT_TRUE(cache.updateDisable(kCullFace));
  EXPECT_FALSE(cache.updateDisable(kCullFace));
  EXPECT_TRUE(cache.updateEnable(kCullFace));
}

TEST(GlStateCacheTest, BufferTargetsAreIndependent) {
  GlStateCache cache;
  EXPECT_TRUE(cache.updateBindBuffer(kArrayBuffer, 5));
  EXPECT_FALSE(cache.updateBindBuffer(kArrayBuffer, 5));
  EXPECT_TRUE(cache.updateBindBuffer(kArrayBuffer, 7));
  // Buffer 7 is already bound to the other target, yet this target has no record of its own and
  // still needs the call.
  EXPECT_TRUE(cache.updateBindBuffer(kElementArrayBuffer, 7));
  EXPECT_FALSE(cache.updateBindBuffer(kElementArrayBuffer, 7));
  // Binding the element array target left the record of the array target at 7.
  EXPECT_FALSE(cache.updateBindBuffer(kArrayBuffer, 7));
}

TEST(GlStateCacheTest, FlushForgetsEverything) {
  GlStateCache cache;
  cache.updateActiveTexture(kTexture0);
  cache.updateEnable(kDepthTest);
  cache.updateDisable(kCullFace);
  cache.updateBindBuffer(kArrayBuffer, 3);
  cache.flush();
  // These repeat the exact requests made before flush(); without it all four would return false.
  EXPECT_TRUE(cache.updateActiveTexture(kTexture0));
  EXPECT_TRUE(cache.updateEnable(kDepthTest));
  EXPECT_TRUE(cache.updateDisable(kCullFace));
  EXPECT_TRUE(cache.updateBindBuffer(kArrayBuffer, 3));
}

TEST(GlStateCacheTest, ContextIsItsCache) {
  GlContext context;
  // Both names reach the same records: what is enabled through the base reference is already known
  // through the context.
  GlStateCache& cache = context;
  EXPECT_TRUE(cache.updateEnable(kDepthTest));
  EXPECT_FALSE(context.updateEnable(kDepthTest));
  EXPECT_EQ(context.glCallCount, 0);
  EXPECT_EQ(context.extensions, nullptr);
}

}  // namespace
}  // namespace plimo::gl
