// The two hand-over cells between Java threads and the frame thread.
#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/TouchQueue.h"
#include "effects-framework/renderer/texture/ITexture.h"
#include "native/rivozorevoder/services/video/VideoDataProviderAndroid.h"

namespace plimo::services::android {
namespace {

using dataprovider::IVideoDataProvider;
using dataprovider::VideoFrame;

// Only its identity and its life matter here.
class StubTexture : public renderer::ITexture {
 public:
  void bind(int) override {}
  glm::mat4 getSamplerTransform() override { return glm::mat4(1.0f); }
  glm::vec4 getRegion() override { return {}; }
  int getSamplerCount() override { return 1; }
  std::unique_ptr<renderer::ShaderComponents> createSamplerComponents(int) override {
    return nullptr;
  }
  void attachHolder(renderer::TextureHolder*) override {}
  void detachHolder(renderer::TextureHolder*) override {}
  void markSamplerComponentsDirty() override {}
  bool shouldUpdateSamplerComponents(renderer::TextureHolder*) const override { return false; }
  void onSamplerComponentsUpdated(renderer::TextureHolder*) override {}
};

TEST(FrameCellTest, StartsNotReadyAndAnEarlierCopyKeepsItsFrame) {
  VideoDataProviderAndroid cell;
  const auto first = cell.getLatestVideoData();
  ASSERT_TRUE(first->hasError());
  EXPECT_EQ(first->error(), IVideoDataProvider::NotReady);

  auto texture = std::make_shared<StubTexture>();
  std::weak_ptr<renderer::ITexture> watch = texture;
  cell.setVideoData(VideoFrame{texture, 7});
  const auto withFrame = cell.getLatestVideoData();
  texture.reset();

  cell.setVideoData(wemble::makeUnexpected(IVideoDataProvider::PlaybackError));
  EXPECT_EQ(cell.getLatestVideoData()->error(), IVideoDataProvider::PlaybackError);
  ASSERT_TRUE(withFrame->hasValue());
  EXPECT_EQ(withFrame->value().timestampMs, 7);
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(first->error(), IVideoDataProvider::NotReady);
}

TEST(FrameCellTest, DestroyingTheCellReleasesItsShareOfTheTexture) {
  auto texture = std::make_shared<StubTexture>();
  std::weak_ptr<renderer::ITexture> watch = texture;
  {
    VideoDataProviderAndroid cell;
    cell.setVideoData(VideoFrame{std::move(texture), 1});
  }
  EXPECT_TRUE(watch.expired());
}

TEST(TouchQueueTest, AnEmptyQueueGivesNoListAndATakeEmptiesIt) {
  TouchQueue queue;
  EXPECT_FALSE(queue.takeTouches().has_value());
  std::vector<std::shared_ptr<Touch>> pushed;
  for (uint32_t i = 0; i < 3; ++i) {
    pushed.push_back(std::make_shared<Touch>(std::make_pair(i, i), 0, 2));
    queue.push(pushed.back());
  }
  const auto taken = queue.takeTouches();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, pushed);
  EXPECT_FALSE(queue.takeTouches().has_value());
}

}  // namespace
}  // namespace plimo::services::android
