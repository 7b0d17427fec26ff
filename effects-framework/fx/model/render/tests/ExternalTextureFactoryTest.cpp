/*
 * Drives the external and deep link texture providers with fake assets, storages and document
 * textures, then draws the result and reads a pixel back to tell which texture is showing. A test
 * changes the fake asset or the model object, calls updateTexture, and looks at the slots of the
 * returned SwitchableTexture. For external textures slot 0 is content, slot 1 wait and slot 2
 * fail; for deep links slot 0 is content and slot 1 fail. The fakes count loads and requests, so a
 * test can also show that work was not repeated. The fixture shares one object_ and one service_
 * between its helpers, and createTexture must run before a poll because it fetches the asset.
 */
#include <map>
#include <string>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/render/DeepLinkTextureFactory.h"
#include "effects-framework/fx/model/render/ExternalTextureFactory.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/VideoTexture.h"
#include "testing/effects/FakeServices.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

using services::IExternalAsset;
using testsupport::Rgba;

// The four colours differ from each other, so a single pixel identifies the texture drawn. kDark
// is the colour expected of the placeholder, which no fake here uploads.
const Rgba kDark{60, 62, 63, 255};
const Rgba kWait{0, 0, 255, 255};
const Rgba kFail{255, 0, 0, 255};
const Rgba kContent{0, 255, 0, 255};

// Uploads a single RGBA pixel, enough for a solid colour at any drawn size. The pixel array is a
// local, so the upload has to happen before this function returns.
void loadSolid(renderer::RenderContext& context, renderer::ITexture& texture, Rgba colour) {
  const uint8_t pixels[] = {colour.r, colour.g, colour.b, colour.a};
  renderer::InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1,
                                               pixels, false);
  storage.loadTexture(texture);
}

// Uploads one colour into plain textures; counts every load.
class CountingStorage : public renderer::ITextureStorage {
 public:
  CountingStorage(renderer::RenderContext& context, int& loads)
      : context_(context), loads_(loads) {}
  // The count goes up before the type check, so a texture that is not a renderer::Texture is
  // counted as a load yet receives no pixels.
  void loadTexture(renderer::ITexture& texture) override {
    ++loads_;
    if (dynamic_cast<renderer::Texture*>(&texture) != nullptr)
      loadSolid(context_, texture, kContent);
  }

 private:
  renderer::RenderContext& context_;
  // Refers to the counter in Storages, so the total covers all the storages handed out; the
  // Storages object has to outlive them.
  int& loads_;
};

// Hands out CountingStorage objects and records what was asked for. A request is counted even when
// answer is false and null is returned, so tests can tell "asked and refused" from "never asked".
class Storages : public ITextureAssetProvider {
 public:
  explicit Storages(renderer::RenderContext& context) : context_(context) {}
  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>&) override {
    ++deepLinkRequests;
    if (!answer) return nullptr;
    return std::make_shared<CountingStorage>(context_, loads);
  }
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>&,
      const std::shared_ptr<services::MediaType>& type) override {
    ++externalRequests;
    // A null type is recorded as empty text, so lastType does not distinguish it from an empty
    // media type.
    lastType = type ? type->get() : "";
    if (!answer) return nullptr;
    return std::make_shared<CountingStorage>(context_, loads);
  }
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string&) override {
    return nullptr;
  }

  // Set to false to make both stream-based requests return null, as if no storage could handle the
  // content.
  bool answer = true;
  int loads = 0;
  int deepLinkRequests = 0;
  int externalRequests = 0;
  std::string lastType;

 private:
  renderer::RenderContext& context_;
};

// Document textures "wait" and "fail" become solid blue and red textures.
class SourceTextures : public TextureProviderBase {
 public:
  using TextureProviderBase::TextureProviderBase;
  // Any identifier other than "wait" gives red. Each call makes a new texture and raises created,
  // which lets tests detect both reuse and rebuilding by pointer or by count.
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& object,
                                                    const renderer::Config&) override {
    ++created;
    auto texture = std::make_shared<renderer::Texture>(getContext());
    loadSolid(getContext(), *texture, object.identifier == "wait" ? kWait : kFail);
    return texture;
  }
  int created = 0;
};

// An empty stream. Its presence is what matters, since the pixels come from CountingStorage and
// not from bytes read here.
class Stream : public platform::IInputStream {
 public:
  bool isType(const char*) const override { return false; }
  uint32_t size() override { return 0; }
  uint32_t read(void*, uint32_t) override { return 0; }
  uint32_t seek(uint32_t) override { return 0; }
};

class ExternalTextureFactoryTest : public testsupport::RendererTest {
 protected:
  ExternalTextureFactoryTest() {
    for (const char* identifier : {"wait", "fail"}) {
      auto texture = std::make_unique<model::ImageTexture>();
      texture->identifier = identifier;
      // The index keeps a plain pointer while documentTextures_ owns the object. The pointer is
      // taken before the move and stays valid after it, because moving a unique_ptr does not move
      // what it points to.
      index_[identifier] = texture.get();
      documentTextures_.push_back(std::move(texture));
    }
    object_.identifier = "ext";
    object_.descriptor.uri = "asset://one";
    object_.waitTextureIdentifier = "wait";
    object_.failTextureIdentifier = "fail";
    asset_->stream = std::make_shared<Stream>();
    service_->assets["asset://one"] = asset_;
  }

  // The colour the texture shows at its centre.
  Rgba shown(renderer::ITexture& texture) {
    // With solid textures any covered pixel would do; a 4 by 4 target just keeps the draw small.
    testsupport::OffscreenTarget target(4, 4);
    EXPECT_TRUE(testsupport::drawTexturedQuad(context, texture));
    return testsupport::readPixel(1, 1);
  }

  // Passes an empty change list, so whatever happens comes from the asset's state and not from an
  // edited property.
  void poll(renderer::SwitchableTexture& target) {
    provider_.updateTexture(object_, config_, target, {},
                            ExternalTextureUpdateMode::PollExternalData);
  }

  std::shared_ptr<renderer::SwitchableTexture> create() {
    auto texture = std::dynamic_pointer_cast<renderer::SwitchableTexture>(
        provider_.createTexture(object_, config_));
    // ASSERT_NE cannot be used in a function that returns a value, so this failure does not stop
    // the test.
    EXPECT_NE(texture, nullptr);
    return texture;
  }

  testsupport::SoftErrorRecorder soft_;
  renderer::Config config_;
  TextureIndex index_;
  std::vector<std::unique_ptr<model::TextureBase>> documentTextures_;
  model::ExternalTexture object_;
  std::shared_ptr<SourceTextures> source_ = std::make_shared<SourceTextures>(context);
  std::shared_ptr<Storages> storages_ = std::make_shared<Storages>(context);
  std::shared_ptr<fxtest::FakeAssetService> service_ = std::make_shared<fxtest::FakeAssetService>();
  std::shared_ptr<fxtest::FakeExternalAsset> asset_ = std::make_shared<fxtest::FakeExternalAsset>();
  // Declared last because its initialiser uses the members above, and members are built in
  // declaration order. index_ is still empty at that moment and is filled in the constructor body,
  // so the wait and fail textures appear only because the provider looks identifiers up later.
  ExternalTextureProvider provider_{context, true, index_, source_, service_, storages_};
};

TEST_F(ExternalTextureFactoryTest, AnImageAssetShowsTheWaitSlotThenLoadsOnce) {
  auto target = create();
  ASSERT_NE(target, nullptr);
  // Creation stores the fetched asset in the model object but leaves assetState unset; the first
  // poll is what records a state.
  EXPECT_EQ(object_.asset, asset_);
  EXPECT_FALSE(object_.assetState.hasValue());
  EXPECT_EQ(shown(*target->getTexture(1)), kWait);
  EXPECT_EQ(shown(*target->getTexture(2)), kFail);

  poll(*target);
  // The first poll finds the asset in its initial state, recorded as 0, and selects the wait slot.
  EXPECT_EQ(target->getCurrentIndex(), 1u);
  EXPECT_EQ(shown(*target), kWait);
  EXPECT_EQ(*object_.assetState, 0);

  asset_->state = IExternalAsset::State::AVAILABLE;
  asset_->mediaType = std::make_shared<services::MediaType>("image/png");
  poll(*target);
  EXPECT_EQ(target->getCurrentIndex(), 0u);
  EXPECT_EQ(storages_->loads, 1);
  EXPECT_EQ(storages_->lastType, "image/png");
  EXPECT_EQ(shown(*target), kContent);
  // Two more polls with an unchanged state must neither ask for a storage nor load again.
  // Comparing the pointer also catches a slot refilled with an identical looking texture.
  const auto loaded = target->getTexture(0);
  poll(*target);
  poll(*target);
  EXPECT_EQ(storages_->loads, 1);
  EXPECT_EQ(storages_->externalRequests, 1);
  EXPECT_EQ(target->getTexture(0), loaded);

  // A failure after a successful load still moves the display to slot 2.
  asset_->state = IExternalAsset::State::FAILED;
  poll(*target);
  EXPECT_EQ(target->getCurrentIndex(), 2u);
  EXPECT_EQ(shown(*target), kFail);
}

// The video choice needs the exact lower case prefix "video/": "Video/mp4" and "videomp4" both end
// at the placeholder. The two long entries check that length does not matter: 1 << 20 is 1048576
// characters, so the first is 1048582 long with its prefix and still video, while the second has
// no slash and is not.
TEST_F(ExternalTextureFactoryTest, MediaTypesChooseVideoImageOrPlaceholder) {
  struct Case {
    std::string type;
    bool video;
    bool image;
  };
  const std::vector<Case> cases = {
      {"video/mp4", true, false},
      {"video/webm", true, false},
      {"image/jpeg", false, true},
      {"audio/mpeg", false, false},
      {"Video/mp4", false, false},
      {"videomp4", false, false},
      {"", false, false},
      {"video/" + std::string(1 << 20, 'x'), true, false},
      {std::string(1 << 20, 'v'), false, false},
  };
  for (const Case& c : cases) {
    // A copy per case starts without an asset or a recorded state, because object_ itself is never
    // given to the provider in this test. Otherwise the state AVAILABLE left by one case could
    // hide the change in the next.
    model::ExternalTexture object = object_;
    auto asset = std::make_shared<fxtest::FakeExternalAsset>();
    asset->state = IExternalAsset::State::AVAILABLE;
    asset->mediaType = std::make_shared<services::MediaType>(std::string(c.type));
    asset->stream = std::make_shared<Stream>();
    // Must be replaced before createTexture, which looks the URI up and keeps the asset it finds.
    service_->assets["asset://one"] = asset;
    auto target = std::dynamic_pointer_cast<renderer::SwitchableTexture>(
        provider_.createTexture(object, config_));
    ASSERT_NE(target, nullptr);
    provider_.updateTexture(object, config_, *target, {},
                            ExternalTextureUpdateMode::PollExternalData);
    auto content = target->getTexture(0);
    auto video = std::dynamic_pointer_cast<renderer::VideoTexture>(content);
    // Only the first 20 characters go into the failure message, as some types are a megabyte long.
    EXPECT_EQ(video != nullptr, c.video) << c.type.substr(0, 20);
    if (video) {
      // A video sits in slot 0 as a switchable texture of its own. Until it is ready it carries
      // its own wait and fail textures in entries 1 and 2.
      EXPECT_EQ(video->getCurrentIndex(), renderer::VideoTexture::kNotReadyEntry);
      EXPECT_EQ(shown(*video->getTexture(1)), kWait);
      EXPECT_EQ(shown(*video->getTexture(2)), kFail);
    } else {
      EXPECT_EQ(shown(*content), c.image ? kContent : kDark) << c.type.substr(0, 20);
    }
  }
}

TEST_F(ExternalTextureFactoryTest, AnUnknownStateIsRecordedAndIgnored) {
  auto target = create();
  poll(*target);
  ASSERT_EQ(target->getCurrentIndex(), 1u);
  // 7 stands for a state the provider does not know. It is still recorded in assetState, but the
  // slot stays at 1 and no storage is requested.
  asset_->state = static_cast<IExternalAsset::State>(7);
  poll(*target);
  EXPECT_EQ(target->getCurrentIndex(), 1u);
  EXPECT_EQ(*object_.assetState, 7);
  EXPECT_EQ(storages_->externalRequests, 0);
}

TEST_F(ExternalTextureFactoryTest, FallbacksFollowTheirIdentifiersAndTheRefreshMode) {
  auto target = create();
  const int created = source_->created;
  // "nothing" is not in index_, so slot 1 gets the placeholder and the source provider is not
  // called, which leaves created unchanged.
  object_.waitTextureIdentifier = "nothing";
  provider_.updateTexture(
      object_, config_, *target,
      {model::propertyIdOf(model::ids::kExternalTexture, "waitTextureIdentifier")},
      ExternalTextureUpdateMode::ApplyChanges);
  EXPECT_EQ(shown(*target->getTexture(1)), kDark);  // the placeholder
  EXPECT_EQ(source_->created, created);
  const auto fail = target->getTexture(2);
  // No property is listed as changed, yet this mode rebuilds the fallbacks. The count rises by
  // exactly one: fail is made again, while the unresolved wait identifier costs no source call.
  provider_.updateTexture(object_, config_, *target, {},
                          ExternalTextureUpdateMode::RefreshFallbacks);
  EXPECT_NE(target->getTexture(2), fail);
  EXPECT_EQ(source_->created, created + 1);
}

TEST_F(ExternalTextureFactoryTest, ANewDescriptorReplacesTheAssetAndPollsAgain) {
  auto target = create();
  poll(*target);
  auto second = std::make_shared<fxtest::FakeExternalAsset>();
  second->state = IExternalAsset::State::PENDING;
  service_->assets["asset://two"] = second;
  object_.descriptor.uri = "asset://two";
  // Moves away from the wait slot on purpose. If the target stayed at 1, the last check would pass
  // even when the poll did nothing.
  target->switchTo(0);
  provider_.updateTexture(object_, config_, *target,
                          {model::propertyIdOf(model::ids::kExternalTexture, "descriptor")},
                          ExternalTextureUpdateMode::ApplyChanges);
  EXPECT_EQ(object_.asset, second);
  poll(*target);  // same state as before, but a new asset
  EXPECT_EQ(target->getCurrentIndex(), 1u);
}

TEST_F(ExternalTextureFactoryTest, DisabledOrWithoutServiceAndOtherKinds) {
  // A disabled provider returns a plain placeholder instead of a switchable texture and never
  // fetches the asset, so object_.asset stays null.
  ExternalTextureProvider disabled(context, false, index_, source_, service_, storages_);
  auto plain = disabled.createTexture(object_, config_);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<renderer::SwitchableTexture>(plain), nullptr);
  EXPECT_EQ(shown(*plain), kDark);
  EXPECT_EQ(object_.asset, nullptr);
  // Starts with empty slots, so a null slot 0 afterwards shows that the disabled update did not
  // touch it.
  renderer::SwitchableTexture target(context);
  disabled.updateTexture(object_, config_, target, {}, ExternalTextureUpdateMode::PollExternalData);
  EXPECT_EQ(target.getTexture(0), nullptr);

  model::ImageTexture image;
  // Null means "not my kind of texture"; it is not an error.
  EXPECT_EQ(provider_.createTexture(image, config_), nullptr);

  // A null service is accepted at construction and throws only once an enabled provider has to
  // create or update a texture.
  ExternalTextureProvider serviceless(context, true, index_, source_, nullptr, storages_);
  EXPECT_THROW(serviceless.createTexture(object_, config_), std::runtime_error);
  EXPECT_THROW(serviceless.updateTexture(object_, config_, target, {},
                                         ExternalTextureUpdateMode::PollExternalData),
               std::runtime_error);
  // EXPECT_THROW checks the type alone, so the message needs a try block. Both the source and the
  // storage provider are null here, and the message names the source.
  try {
    ExternalTextureProvider(context, true, index_, nullptr, service_, nullptr);
    ADD_FAILURE();
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null sourceTextureProvider_");
  }
}

TEST_F(ExternalTextureFactoryTest, AMissingAssetIsASoftErrorOnEveryPoll) {
  class NullService : public services::IAssetService {
   public:
    std::shared_ptr<IExternalAsset> getAsset(const std::string&) override { return nullptr; }
  };
  ExternalTextureProvider nulls(context, true, index_, source_, std::make_shared<NullService>(),
                                storages_);
  // Drops earlier soft errors so the counts are exact: creation adds one and each of the two polls
  // adds another, giving 3. No state is recorded, as there is no asset to read it from.
  soft_.clear();
  auto target =
      std::dynamic_pointer_cast<renderer::SwitchableTexture>(nulls.createTexture(object_, config_));
  EXPECT_EQ(soft_.count(), 1u);
  nulls.updateTexture(object_, config_, *target, {}, ExternalTextureUpdateMode::PollExternalData);
  nulls.updateTexture(object_, config_, *target, {}, ExternalTextureUpdateMode::PollExternalData);
  EXPECT_EQ(soft_.count(), 3u);
  EXPECT_FALSE(object_.assetState.hasValue());
}

// Reuses the external texture fixture for its source textures, storages and index, and adds a deep
// link object that has a fail texture but no wait texture.
class DeepLinkTextureFactoryTest : public ExternalTextureFactoryTest {
 protected:
  DeepLinkTextureFactoryTest() {
    deepLink_.identifier = "deep";
    deepLink_.descriptor.name = "picture";
    deepLink_.failTextureIdentifier = "fail";
  }
  model::DeepLinkTexture deepLink_;
  std::shared_ptr<fxtest::FakeDeepLinkTextureService> deepLinks_ =
      std::make_shared<fxtest::FakeDeepLinkTextureService>();
};

TEST_F(DeepLinkTextureFactoryTest, ContentShowsInSlotZeroAndItsAbsenceShowsTheFailTexture) {
  deepLinks_->textures["picture"] = std::make_shared<Stream>();
  DeepLinkTextureProvider provider(context, index_, source_, deepLinks_, storages_);
  auto target = std::dynamic_pointer_cast<renderer::SwitchableTexture>(
      provider.createTexture(deepLink_, config_));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->getCurrentIndex(), 0u);
  EXPECT_EQ(shown(*target), kContent);
  EXPECT_EQ(shown(*target->getTexture(1)), kFail);

  // No storage for the content: a soft error and the placeholder.
  storages_->answer = false;
  soft_.clear();
  // The descriptor's value is the same as before; listing it as changed is what makes the provider
  // load the content again.
  provider.updateTexture(deepLink_, config_, *target,
                         {model::propertyIdOf(model::ids::kDeepLinkTexture, "descriptor")});
  EXPECT_EQ(soft_.count(), 1u);
  // Dark and not red: the stream exists but has no storage, so the placeholder goes into the
  // content slot. The fail slot is kept for a name the service has no stream for, as in the next
  // step.
  EXPECT_EQ(shown(*target), kDark);

  deepLink_.descriptor.name = "unknown";
  provider.updateTexture(deepLink_, config_, *target,
                         {model::propertyIdOf(model::ids::kDeepLinkTexture, "descriptor")});
  EXPECT_EQ(target->getCurrentIndex(), 1u);

  // Unlike the external provider, this one works without a service and simply shows the fail
  // texture.
  DeepLinkTextureProvider serviceless(context, index_, source_, nullptr, storages_);
  auto alone = std::dynamic_pointer_cast<renderer::SwitchableTexture>(
      serviceless.createTexture(deepLink_, config_));
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->getCurrentIndex(), 1u);
  EXPECT_EQ(shown(*alone), kFail);
  EXPECT_EQ(serviceless.createTexture(object_, config_), nullptr);
  try {
    DeepLinkTextureProvider(context, index_, nullptr, deepLinks_, nullptr);
    ADD_FAILURE();
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null sourceTextureProvider_");
  }
}

}  // namespace
}  // namespace plimo::fx
