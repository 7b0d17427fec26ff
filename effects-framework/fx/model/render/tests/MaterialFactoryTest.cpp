/*
 * Turns model material objects into renderer materials through MaterialFactory, draws them on a
 * small offscreen target and compares the pixels, sampler slots and uniforms with worked-out
 * values. The fixture registers image textures in an index, and its texture provider answers them
 * with one-pixel solid colours, so a pixel read back tells which texture and blend equation were
 * used. The draw helper clears to a background, sets the uniforms, uploads a quad and reports
 * whether the program linked. Other tests cover partial updates, the per-object mapping and the
 * refusal of null arguments. On teardown, messages in the shader logger become test failures.
 */
#include <cmath>
#include <map>
#include <string>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/render/MaterialFactory.h"
#include "effects-framework/renderer/ElementStream.h"
#include "effects-framework/renderer/IndexStream.h"
#include "effects-framework/renderer/LayoutField.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/VertexStream.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

using renderer::Material;
using testsupport::readPixel;
using testsupport::Rgba;

// The pixel array and the storage are both local, so the upload through loadTexture has to happen
// before this function returns; the caller receives just the texture.
std::shared_ptr<renderer::Texture> solid(renderer::RenderContext& context, Rgba colour) {
  const uint8_t pixels[] = {colour.r, colour.g, colour.b, colour.a};
  auto texture = std::make_shared<renderer::Texture>(context);
  renderer::InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1,
                                               pixels, false);
  storage.loadTexture(*texture);
  return texture;
}

// Image textures become solid textures of the colour named by their file name's entry.
class ColourTextures : public TextureProviderBase {
 public:
  using TextureProviderBase::TextureProviderBase;
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& object,
                                                    const renderer::Config&) override {
    // Counts calls, not textures: a lookup that fails below has been counted as well. The update
    // test compares this number before and after to show that no texture was requested.
    ++created;
    // The lookup key is the object's identifier; an identifier without an entry gives null.
    auto found = colours.find(object.identifier);
    if (found == colours.end()) return nullptr;
    return solid(getContext(), found->second);
  }
  std::shared_ptr<renderer::ITexture> createPlaceholderTexture() override {
    ++placeholders;
    return TextureProviderBase::createPlaceholderTexture();
  }
  std::map<std::string, Rgba> colours;
  int created = 0;
  int placeholders = 0;
};

class MaterialFactoryTest : public testsupport::RendererTest {
 protected:
  // The default member initialisers run before this body, so textureProvider_ already exists here,
  // and factory_ has been built while index_ was still empty.
  MaterialFactoryTest() {
    textureProvider_->colours = {
        {"paint", {200, 100, 40, 255}}, {"env", {0, 0, 255, 255}}, {"mul", {255, 0, 0, 255}}};
    for (const auto& [identifier, colour] : textureProvider_->colours) {
      auto texture = std::make_unique<model::ImageTexture>();
      texture->identifier = identifier;
      // The index holds a raw pointer, taken before the move below empties the local unique_ptr.
      // It stays valid when objects_ grows, because moving a unique_ptr does not move the object
      // it owns.
      index_[identifier] = texture.get();
      objects_.push_back(std::move(texture));
    }
  }

  // Builds four corners from -1 to 1 at depth 0, with texture coordinates from 0 to 1 and normals
  // along +z. Under identity matrices this covers the whole target.
  std::shared_ptr<renderer::RenderData> quad() {
    using renderer::ElementStream;
    using renderer::IndexStream;
    using renderer::LayoutField;
    using renderer::VertexStream;
    ElementStream::ElementLayout vertexLayout;
    vertexLayout.add(VertexStream::PosField(3));
    vertexLayout.add(VertexStream::TexCoordField(0, 2));
    vertexLayout.add(VertexStream::NormalField());
    ElementStream::ElementLayout indexLayout;
    indexLayout.add(IndexStream::IndexField());
    auto data = std::make_shared<renderer::RenderData>(context, vertexLayout, indexLayout, true, 0);
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Both triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise, which
    // is front-facing by GL's default, so culling back faces leaves the quad visible.
    const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
    // The streams need room for four vertices before the putFloat calls write into them.
    for (auto& [semantic, stream] : data->vertexStreams) stream.resize(4);
    data->vertexStreams.at(LayoutField::kPosition)
        .putFloat(LayoutField::kPosition, positions, 0, 0, 4);
    data->vertexStreams.at(LayoutField::kTexCoords0)
        .putFloat(LayoutField::kTexCoords0, texCoords, 0, 0, 4);
    data->vertexStreams.at(LayoutField::kNormal).putFloat(LayoutField::kNormal, normals, 0, 0, 4);
    data->indexStream->resize(6);
    data->indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 6);
    data->vertexCount = 4;
    data->indexCount = 6;
    return data;
  }

  // Draws a full-target quad over a cleared background; false when nothing could be drawn.
  bool draw(Material& material, Rgba background = {0, 0, 0, 255}) {
    // The background becomes the destination colour of the blend equations; the 0 to 255 channels
    // are scaled to GL's 0 to 1.
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f,
                 background.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With identity matrices the quad's positions are already clip coordinates, and the plane size
    // of 2 by 2 set below matches its span from -1 to 1.
    for (const char* name : {"u_MVPMatrix", "u_MVMatrix", "u_NormalMatrix", "u_VideoProjMatrix"}) {
      material.setUniformMatrix(name, glm::mat4(1.0f));
    }
    material.setUniformFloat2("u_VideoPlaneSize", 2.0f, 2.0f);
    auto data = quad();
    material.makeCurrent(material.getRenderParams());
    // The program is examined after makeCurrent and before any geometry is bound, so a shader that
    // fails to link shows up as false instead of as a wrong pixel.
    if (material.getShaderProgram() == nullptr || !material.getShaderProgram()->isLinked()) {
      return false;
    }
    if (data->dirty) testsupport::setupRenderData(*data);
    material.bindRenderData(data, 0);
    data->indexStream->drawElements(GL_TRIANGLES, data->indexCount, GL_UNSIGNED_SHORT, 0);
    material.unbindRenderData(data);
    material.doneCurrent();
    return true;
  }

  // A shader message fails the test even when its pixels came out right. The reports are read
  // before the base class tears down.
  void TearDown() override {
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }

  // Declaration order matters: members are initialised from top to bottom, and the initialiser of
  // factory_ reads index_, camera_ and textureProvider_, so it has to stay below them.
  std::shared_ptr<ColourTextures> textureProvider_ = std::make_shared<ColourTextures>(context);
  std::shared_ptr<renderer::Texture> camera_ = solid(context, {10, 200, 30, 255});
  TextureIndex index_;
  std::vector<std::unique_ptr<model::TextureBase>> objects_;
  renderer::Config config_;
  MaterialFactory factory_{context, index_, camera_, textureProvider_};
};

// Runs each shader through a real draw, because draw returns false if the program is missing or
// unlinked. Samplers 0 and 1 are both filled, so the variants can share one setup.
TEST_F(MaterialFactoryTest, EveryShaderVariantLinks) {
  using model::render::createMaterialTextureShader;
  const std::vector<std::pair<std::string, std::shared_ptr<renderer::TextureShader>>> variants = {
      {"alpha", createMaterialTextureShader(renderer::AlphaTextureInput())},
      {"add", createMaterialTextureShader(renderer::AddTextureInput())},
      {"subtract", createMaterialTextureShader(renderer::SubtractTextureInput())},
      {"multiply", createMaterialTextureShader(renderer::MultiplyTextureInput())},
      {"screen", createMaterialTextureShader(renderer::ScreenTextureInput())},
      {"replace", createMaterialTextureShader(renderer::ReplaceTextureInput())},
      {"colour paint", createMaterialTextureShader(renderer::ColorPaintInput())},
  };
  testsupport::OffscreenTarget target(4, 4);
  for (const auto& [name, shader] : variants) {
    Material material(context);
    material.setShader(shader);
    material.setSamplerTexture(0, camera_);
    material.setSamplerTexture(1, solid(context, {1, 2, 3, 255}));
    // EXPECT rather than ASSERT lets the remaining variants run after a failure, and the name
    // tells which one failed.
    EXPECT_TRUE(draw(material)) << name;
  }
}

// Holds a function instead of an object, so that each case makes a fresh material and both
// material types fit in one table through their base class.
struct BlendCase {
  std::string name;
  std::function<std::unique_ptr<model::MaterialBase>()> make;
  // The comparison covers red, green and blue; the alpha of 0 in the table is not checked.
  Rgba expected;
};

std::unique_ptr<model::MaterialBase> defaultOf(model::DefaultMaterial::BlendMode mode) {
  auto material = std::make_unique<model::DefaultMaterial>();
  material->blendMode = mode;
  return material;
}

std::unique_ptr<model::MaterialBase> blendedOf(model::BlendedMaterial::BlendMode mode) {
  auto material = std::make_unique<model::BlendedMaterial>();
  material->blendMode = mode;
  return material;
}

TEST_F(MaterialFactoryTest, EachBlendModeGivesItsEquationsPixel) {
  // Source (200, 100, 40) at opacity 0.5 over (40, 80, 160): S = source, a = 0.5, D = background.
  using D = model::DefaultMaterial::BlendMode;
  using B = model::BlendedMaterial::BlendMode;
  // Products treat channels as fractions of 255. For red, multiply gives 100 * 40 / 255 + 20,
  // about 36, and screen gives 100 + (1 - 200 / 255) * 40, about 109. Subtract would reach 40 -
  // 100 = -60 and is clamped to 0.
  const std::vector<BlendCase> cases = {
      {"add", [] { return defaultOf(D::Add); }, {140, 130, 180, 0}},         // aS + D
      {"subtract", [] { return defaultOf(D::Subtract); }, {0, 30, 140, 0}},  // D - aS
      {"multiply", [] { return defaultOf(D::Multiply); }, {36, 56, 93, 0}},  // aS*D + (1-a)D
      {"screen", [] { return defaultOf(D::Screen); }, {109, 99, 155, 0}},    // aS + (1-S)D
      {"replace", [] { return defaultOf(D::Replace); }, {200, 100, 40, 0}},  // S
      {"alpha", [] { return defaultOf(D::Alpha); }, {120, 90, 100, 0}},      // aS + (1-a)D
      {"blended normal", [] { return blendedOf(B::Normal); }, {120, 90, 100, 0}},
      {"blended add", [] { return blendedOf(B::Add); }, {140, 130, 180, 0}},
      {"blended multiply", [] { return blendedOf(B::Multiply); }, {36, 56, 93, 0}},
  };
  testsupport::OffscreenTarget target(4, 4);
  for (const BlendCase& c : cases) {
    auto object = c.make();
    object->diffuseTextureName = "paint";
    object->transparency = 0.5;
    auto material = factory_.getMaterial(*object, config_);
    ASSERT_TRUE(draw(*material, {40, 80, 160, 255})) << c.name;
    const Rgba pixel = readPixel(2, 2);
    // The tolerance of 2 absorbs the rounding to 8-bit channels, such as 92.5 for the blue of
    // multiply.
    EXPECT_NEAR(pixel.r, c.expected.r, 2) << c.name;
    EXPECT_NEAR(pixel.g, c.expected.g, 2) << c.name;
    EXPECT_NEAR(pixel.b, c.expected.b, 2) << c.name;
  }
}

TEST_F(MaterialFactoryTest, ReflectionAndMultiplyStagesFollowTheTextureNames) {
  testsupport::OffscreenTarget target(4, 4);
  model::DefaultMaterial object;
  object.blendMode = model::DefaultMaterial::BlendMode::Alpha;
  object.diffuseTextureName = "paint";
  object.multiplyTextureName = "mul";
  auto material = factory_.getMaterial(object, config_);
  auto variables = material->getShader()->getVariables();
  // Searches the shader's current variables on each call and gives null for an absent name, so the
  // same helper can compare inputs before and after an update.
  auto find = [&](const std::string& name) -> std::shared_ptr<renderer::ShaderInput> {
    for (const auto& [n, input] : material->getShader()->getVariables()) {
      if (n == name) return input;
    }
    return nullptr;
  };
  EXPECT_EQ(find("SphericalReflection"), nullptr);
  EXPECT_NE(find("MultiplyColor"), nullptr);
  EXPECT_NE(find("AlphaTest"), nullptr);
  // The multiply texture sits in slot 2 although slot 1 stays empty: the slots are fixed, not
  // packed.
  EXPECT_FALSE(material->hasSamplerTexture(1));
  EXPECT_TRUE(material->hasSamplerTexture(2));
  // Paint times red: only the red channel is left.
  ASSERT_TRUE(draw(*material));
  EXPECT_TRUE(readPixel(1, 1).near({200, 0, 0, 255}, 2)) << readPixel(1, 1);

  // An empty diffuse name gets the placeholder, an empty multiply name empties its slot.
  model::DefaultMaterial bare;
  auto plain = factory_.getMaterial(bare, config_);
  EXPECT_TRUE(plain->hasSamplerTexture(0));
  EXPECT_FALSE(plain->hasSamplerTexture(2));
  EXPECT_GE(textureProvider_->placeholders, 1);

  // An update that changes nothing rebinds only the alpha test.
  const auto alphaTest = find("AlphaTest");
  const auto multiply = find("MultiplyColor");
  const int created = textureProvider_->created;
  // An empty set of changed properties; the equal created count afterwards shows that the diffuse
  // and multiply textures were not requested again.
  factory_.updateMaterial(object, config_, *material, {}, false);
  EXPECT_NE(find("AlphaTest"), alphaTest);
  EXPECT_EQ(find("MultiplyColor"), multiply);
  EXPECT_EQ(textureProvider_->created, created);
}

TEST_F(MaterialFactoryTest, ColourPaintBrightnessAndSamplers) {
  struct Case {
    double paintBrightness;
    float expected;
  };
  // The positive cases fit 0.5 / paintBrightness: 2 gives 0.25 and 1 gives 0.5. Zero and negative
  // values give 1. These results are exact in binary floating point, so they can be compared with
  // EXPECT_EQ.
  for (const Case& c : {Case{0.0, 1.0f}, Case{-1.0, 1.0f}, Case{2.0, 0.25f}, Case{1.0, 0.5f}}) {
    model::ColorPaintMaterial object;
    object.paintBrightness = c.paintBrightness;
    object.backgroundInfluence = 0.75;
    object.diffuseTextureName = "paint";
    auto material = factory_.getMaterial(object, config_);
    EXPECT_EQ(material->getUniformFloat("u_Brightness"), c.expected) << c.paintBrightness;
    EXPECT_EQ(material->getUniformFloat("u_BackgroundInfluence"), 0.75f);
    EXPECT_EQ(material->getUniformFloat("u_FaceBrightness"), 0.5f);
    // The camera image takes slot 0 here, which moves the paint texture to slot 1; the diffuse
    // sampler index has to follow it.
    EXPECT_EQ(material->getSamplerTexture(0), camera_);
    EXPECT_TRUE(material->hasSamplerTexture(1));
    EXPECT_EQ(material->getDiffuseSamplerIndex(), 1);
  }
}

TEST_F(MaterialFactoryTest, AnUnknownCullModeIsASoftErrorAndCullsBackFaces) {
  // Has to exist before the calls it observes. The valid mode goes first and must leave the count
  // at 0, so the single report later belongs to the unknown value 7.
  testsupport::SoftErrorRecorder soft;
  model::DefaultMaterial object;
  object.cullMode = model::MaterialBase::CullMode::Front;
  EXPECT_EQ(factory_.getMaterial(object, config_)->getCullFace(), 1);
  EXPECT_EQ(soft.count(), 0u);
  object.cullMode = static_cast<model::MaterialBase::CullMode>(7);
  auto material = factory_.getMaterial(object, config_);
  EXPECT_EQ(material->getCullFace(), 0);
  ASSERT_EQ(soft.count(), 1u);
  EXPECT_NE(soft.reports()[0].file.find("MaterialFactory"), std::string::npos);

  // Only a changed property is applied.
  object.cullMode = model::MaterialBase::CullMode::Front;
  object.doubleSided = true;
  factory_.updateMaterial(object, config_, *material,
                          {model::propertyIdOf(model::ids::kDefaultMaterial, "doubleSided")},
                          false);
  EXPECT_TRUE(material->isDoubleSided());
  EXPECT_EQ(material->getCullFace(), 0);
}

TEST_F(MaterialFactoryTest, TheMappingMakesOneMaterialPerObjectUntilRemoved) {
  // The aliasing constructor with an empty owner gives a pointer that does not own factory_, so
  // releasing the mapping does not delete a member of the fixture.
  auto mapping = std::make_shared<MaterialMapping>(
      logger, std::shared_ptr<IMaterialProvider>(std::shared_ptr<MaterialFactory>(), &factory_));
  model::BlendedMaterial object;
  auto first = mapping->getMaterial(object, config_);
  EXPECT_EQ(mapping->getMaterial(object, config_), first);
  EXPECT_EQ(mapping->entries().size(), 1u);
  mapping->remove(&object);
  // first still holds the removed material, so the new one cannot appear at the same address and
  // the inequality is meaningful.
  EXPECT_NE(mapping->getMaterial(object, config_), first);
  EXPECT_EQ(mapping->getDefaultMaterial(config_), mapping->getDefaultMaterial(config_));
}

TEST_F(MaterialFactoryTest, NullCollaboratorsAreRefused) {
  // Takes a callable so that the construction happens inside the try. Without an exception it
  // returns an empty string, which then fails the comparison with the expected text.
  auto message = [](auto&& make) {
    try {
      make();
    } catch (const InvariantException& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  // Both arguments are null and the message names the camera texture, which fixes the order of the
  // checks; the next case supplies the camera to reach the provider check.
  EXPECT_EQ(message([&] { MaterialFactory(context, index_, nullptr, nullptr); }),
            "Precondition violation: null cameraTexture_");
  EXPECT_EQ(message([&] { MaterialFactory(context, index_, camera_, nullptr); }),
            "Precondition violation: null textureProvider_");
  EXPECT_EQ(message([&] { MaterialMapping(logger, nullptr); }),
            "Precondition violation: null provider_");
}

}  // namespace
}  // namespace plimo::fx
