/*
 * Checks the texture providers that turn model texture objects into renderer textures, by drawing
 * the results and reading one pixel, or by counting calls on test doubles. A storage-backed
 * provider serves colours and files; the sub-region and sequence providers look up their sources
 * by identifier in an index and have another provider make them. A cache and a collection wrap
 * such providers, and a null answer means that a provider does not serve the object. Updates
 * receive the set of changed property ids, and the tests check that properties outside it are left
 * unapplied.
 */
#include <GLES2/gl2.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/render/ModelTextureProviders.h"
#include "effects-framework/fx/model/render/SequenceTextureProvider.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"

namespace plimo::fx {
namespace {

using testsupport::Rgba;

// What the placeholder texture shows at the pixel that shown() reads.
const Rgba kDark{60, 62, 63, 255};

class Storages : public ITextureAssetProvider {
 public:
  explicit Storages(renderer::RenderContext& context) : context_(context) {}
  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>&) override {
    return nullptr;
  }
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>&,
      const std::shared_ptr<services::MediaType>&) override {
    return nullptr;
  }
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) override {
    // Recorded before the name is checked, so requests that find nothing are listed too.
    requested.push_back(name);
    if (name != "green.png") return nullptr;
    return std::make_shared<renderer::InPlaceImageTextureStorage>(
        context_, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, kGreen, false);
  }
  std::vector<std::string> requested;

 private:
  // Static storage keeps these bytes valid after getImageStorage has returned a storage built on
  // them.
  static constexpr uint8_t kGreen[4] = {0, 255, 0, 255};
  renderer::RenderContext& context_;
};

// Counts and answers for colour textures only.
class Counting : public TextureProviderBase {
 public:
  using TextureProviderBase::TextureProviderBase;
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config&) override {
    // Counted before the type check, so refused objects count as well; the cache test relies on
    // this to see repeated requests.
    ++asked;
    if (dynamic_cast<const model::ColorTexture*>(&texture) == nullptr) return nullptr;
    return std::make_shared<renderer::Texture>(getContext());
  }
  int asked = 0;
};

// Counts the setter calls and then forwards them, so the texture still behaves normally and
// getRegion returns what was set.
class SpySubRegion : public renderer::SubRegionTexture {
 public:
  using SubRegionTexture::SubRegionTexture;
  void setMatrix(glm::mat4 matrix) override {
    ++matrices;
    SubRegionTexture::setMatrix(matrix);
  }
  void setRegion(glm::vec4 region) override {
    ++regions;
    SubRegionTexture::setRegion(region);
  }
  int matrices = 0;
  int regions = 0;
};

class ModelTextureProvidersTest : public testsupport::RendererTest {
 protected:
  Rgba shown(renderer::ITexture& texture) {
    testsupport::OffscreenTarget target(4, 4);
    EXPECT_TRUE(testsupport::drawTexturedQuad(context, texture));
    return testsupport::readPixel(1, 1);
  }

  renderer::Config config_;
  std::shared_ptr<Storages> storages_ = std::make_shared<Storages>(context);
  StorageTextureProvider storage_{context, storages_};
};

TEST_F(ModelTextureProvidersTest, ColourTexturesIgnoreTheTopByte) {
  struct Case {
    int64_t color;
    Rgba expected;
  };
  // Only the low 24 bits matter, as RRGGBB: 0x00123456 gives 0x12, 0x34, 0x56 and is still opaque
  // although its top byte is 0, while -1 has all bits set and gives white.
  for (const Case& c :
       {Case{0x80FF0000, {255, 0, 0, 255}}, Case{0x00123456, {0x12, 0x34, 0x56, 255}},
        Case{-1, {255, 255, 255, 255}}}) {
    model::ColorTexture object;
    object.color = c.color;
    auto texture = storage_.createTexture(object, config_);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(shown(*texture), c.expected) << std::hex << c.color;
  }
}

TEST_F(ModelTextureProvidersTest, FileTexturesLoadTheirStorageOrThePlaceholder) {
  model::ImageTexture object;
  object.fileName = "green.png";
  auto texture =
      std::dynamic_pointer_cast<renderer::Texture>(storage_.createTexture(object, config_));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(shown(*texture), (Rgba{0, 255, 0, 255}));
  object.fileName = "missing.png";
  // The object already names another file, but with an empty change set the provider asks for
  // nothing; the next call names fileName and reloads the same texture object in place.
  storage_.updateTexture(object, config_, *texture, {});
  EXPECT_EQ(storages_->requested.size(), 1u);  // nothing changed, nothing asked
  storage_.updateTexture(object, config_, *texture,
                         {model::propertyIdOf(model::ids::kImageTexture, "fileName")});
  EXPECT_EQ(shown(*texture), kDark);
  EXPECT_EQ(storages_->requested, (std::vector<std::string>{"green.png", "missing.png"}));

  model::BrushTexture brush;
  EXPECT_NE(storage_.createTexture(brush, config_), nullptr);
  model::SubTexture sub;
  // Null rather than the placeholder: the storage provider leaves this type to other providers.
  EXPECT_EQ(storage_.createTexture(sub, config_), nullptr);
  EXPECT_THROW(StorageTextureProvider(context, nullptr), InvariantException);
}

TEST_F(ModelTextureProvidersTest, SubTexturesSetTheirMatrixAndRegionOnlyWhenChanged) {
  TextureIndex index;
  model::ColorTexture red;
  red.identifier = "red";
  red.color = 0xFF0000;
  // The index stores the address of a local, so red has to live as long as the provider may look
  // it up.
  index["red"] = &red;
  auto source = std::make_shared<StorageTextureProvider>(context, storages_);
  SubTextureProvider provider(context, index, source);
  model::SubTexture object;
  object.sourceIdentifier = "red";
  object.x = 0.5f;
  object.width = 0.5f;
  object.height = 1.0f;
  auto texture = std::dynamic_pointer_cast<renderer::SubRegionTexture>(
      provider.createTexture(object, config_));
  ASSERT_NE(texture, nullptr);
  // glm takes the values column by column: the first column scales x by the width 0.5 and the last
  // one shifts it by 0.5. Coordinate 0 maps to 0.5 and 1 maps to 1, the right half of the source.
  const glm::mat4 expected(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1);
  EXPECT_EQ(texture->getSamplerTransform(), expected);
  EXPECT_EQ(shown(*texture), (Rgba{255, 0, 0, 255}));

  SpySubRegion spy(context);
  object.trimScaleX = 0.25f;
  provider.updateTexture(object, config_, spy,
                         {model::propertyIdOf(model::ids::kSubTexture, "trimScaleX")});
  // A trim change touches the region alone: trimScaleX lands in its third component and the matrix
  // is not set again.
  EXPECT_EQ(spy.matrices, 0);
  EXPECT_EQ(spy.regions, 1);
  EXPECT_EQ(spy.getRegion(), glm::vec4(0, 0, 0.25f, 1));

  object.sourceIdentifier = "nothing";
  provider.updateTexture(object, config_, *texture,
                         {model::propertyIdOf(model::ids::kSubTexture, "sourceIdentifier")});
  // An identifier missing from the index leaves the existing texture without a sampler instead of
  // keeping the red source.
  EXPECT_EQ(texture->getSamplerCount(), 0);
}

TEST_F(ModelTextureProvidersTest, TheCacheAsksOnceUntilForgottenAndKeepsNoEmptyAnswer) {
  auto counting = std::make_shared<Counting>(context);
  CachingTextureProvider cache(logger, counting);
  model::ColorTexture colour;
  auto first = cache.createTexture(colour, config_);
  EXPECT_EQ(cache.createTexture(colour, config_), first);
  EXPECT_EQ(counting->asked, 1);
  cache.forget(colour);
  // first keeps the forgotten texture alive, so the new one cannot share its address.
  EXPECT_NE(cache.createTexture(colour, config_), first);
  EXPECT_EQ(counting->asked, 2);
  model::SubTexture sub;
  EXPECT_EQ(cache.createTexture(sub, config_), nullptr);
  EXPECT_EQ(cache.createTexture(sub, config_), nullptr);
  // Null answers are not stored, so both requests for the sub texture reach the provider: 2 + 2 =
  // 4. The one remaining entry is the colour texture.
  EXPECT_EQ(counting->asked, 4);
  EXPECT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.createPlaceholderTexture(), cache.createPlaceholderTexture());
  EXPECT_THROW(CachingTextureProvider(logger, nullptr), InvariantException);
}

TEST_F(ModelTextureProvidersTest, TheCollectionAnswersFromTheFirstProviderThatServes) {
  TextureIndex index;
  auto counting = std::make_shared<Counting>(context);
  auto sub = std::make_shared<SubTextureProvider>(context, index, counting);
  TextureProviderCollection collection(logger);
  collection.add(counting);
  collection.add(sub);
  model::SubTexture object;
  // The counting provider comes first and answers null for a sub texture, so the collection goes
  // on to the second one. For the external texture both answer null, and so does the collection.
  EXPECT_NE(std::dynamic_pointer_cast<renderer::SubRegionTexture>(
                collection.createTexture(object, config_)),
            nullptr);
  model::ExternalTexture external;
  EXPECT_EQ(collection.createTexture(external, config_), nullptr);
  EXPECT_NE(collection.createPlaceholderTexture(), nullptr);
}

TEST_F(ModelTextureProvidersTest, AMissingMiddleFrameOfASequenceIsAnEmptyEntry) {
  TextureIndex index;
  model::ColorTexture red;
  red.identifier = "red";
  red.color = 0xFF0000;
  model::ColorTexture blue;
  blue.identifier = "blue";
  blue.color = 0x0000FF;
  index["red"] = &red;
  index["blue"] = &blue;
  auto frames = std::make_shared<StorageTextureProvider>(context, storages_);
  SequenceTextureProvider provider(context, index, frames);
  model::SequenceTexture object;
  // The middle identifier has no index entry. It still takes up a position, so the count is 3 and
  // blue stays at frame 2 instead of moving up.
  object.frames = {"red", "gone", "blue"};
  auto texture = std::dynamic_pointer_cast<renderer::FrameSequenceTexture>(
      provider.createTexture(object, config_));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getFrame(), 0.0f);
  EXPECT_EQ(texture->getImageCount(), 3);
  EXPECT_EQ(shown(*texture), (Rgba{255, 0, 0, 255}));
  // Frame 1.5 selects entry 1, the empty one, so there is no sampler; rounding up would have shown
  // blue.
  texture->setFrame(1.5f);
  EXPECT_EQ(texture->getSamplerCount(), 0);
  texture->setFrame(2.0f);
  EXPECT_EQ(shown(*texture), (Rgba{0, 0, 255, 255}));

  // Only the frame rate changed: the frames stay.
  object.frames = {"blue"};
  // The object now lists one frame, but the change set names frameRate, so the texture keeps its
  // three entries until frames is named.
  provider.updateTexture(object, config_, *texture,
                         {model::propertyIdOf(model::ids::kSequenceTexture, "frameRate")});
  EXPECT_EQ(texture->getImageCount(), 3);
  provider.updateTexture(object, config_, *texture,
                         {model::propertyIdOf(model::ids::kSequenceTexture, "frames")});
  EXPECT_EQ(texture->getImageCount(), 1);

  model::ColorTexture other;
  EXPECT_EQ(provider.createTexture(other, config_), nullptr);
  EXPECT_THROW(SequenceTextureProvider(context, index, nullptr), InvariantException);
}

}  // namespace
}  // namespace plimo::fx
