// A complete effect document (every class, every kind of property) read over the full model
// registration and checked field by field.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::model {
namespace {

// MODEL_TEST_DATA must expand to a string literal, since it is joined with the file name at
// compile time. A file that cannot be opened gives an empty string, which the test rejects before
// parsing.
std::string completeEffect() {
  std::ifstream file(MODEL_TEST_DATA "/CompleteEffect.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Checks the concrete class of an element and returns it as that class. A null element or another
// class records a failure and returns a default object, so the remaining field checks can go on
// without dereferencing null. T therefore needs a default constructor.
template <typename T, typename B>
const T& as(const std::shared_ptr<B>& element) {
  const T* object = dynamic_cast<const T*>(element.get());
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function that returns something.
  EXPECT_NE(object, nullptr);
  // Static, because the function returns a reference and a plain local would be gone by then.
  static const T none{};
  return object != nullptr ? *object : none;
}

// Like as, but looks the object up by identifier, starting at the scene. Both an unknown
// identifier and a different class end in the failure below.
template <typename T>
const T& find(const Document& document, const char* identifier) {
  const T* object = dynamic_cast<const T*>(document.scene.findByIdentifier(identifier));
  // All lookups fail on this same line, so the identifier is printed to tell them apart.
  EXPECT_NE(object, nullptr) << identifier;
  static const T none{};
  return object != nullptr ? *object : none;
}

// Where the defaults are known, the document uses other values, such as 0.5 for a cameraNear of 10
// or false for needsFaceTracker. A field that was skipped would therefore not pass by accident.
TEST(CompleteDocument, EveryFieldArrives) {
  const std::string json = completeEffect();
  ASSERT_FALSE(json.empty());
  fx::testing::RecordingLogger logger;
  // read owns the document, and every reference taken below points into it, so it has to live to
  // the end of the test.
  unique_ref<Document> read = deserialiseDocument(logger, wemble::parseJson(json));
  const Document& d = *read;
  // The one refused element is the second texture "t0".
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].rfind("2:", 0), 0u);
  EXPECT_NE(logger.lines[0].find("duplicate"), std::string::npos);

  EXPECT_EQ(d.cameraIdentifier, "cam");
  EXPECT_EQ(d.minimumSupportedNumberOfFaces, 2);
  EXPECT_EQ(d.maximumSupportedNumberOfFaces, 3);
  EXPECT_TRUE(d.useFaceDistortionProcessor);
  // EXPECT_FLOAT_EQ compares in float precision. EXPECT_DOUBLE_EQ, used for other fields below, is
  // much stricter.
  EXPECT_FLOAT_EQ(d.cameraNear, 0.5f);
  EXPECT_FLOAT_EQ(d.cameraFar, 2000.0f);
  EXPECT_EQ(d.script.fileName, "script.js");
  EXPECT_FALSE(d.script.needsFaceTracker);

  // The refused duplicate takes no place, so the indices below count only the textures that were
  // kept.
  ASSERT_EQ(d.textures.size(), 8u);
  const auto& image = as<ImageTexture>(d.textures[0]);
  EXPECT_EQ(image.identifier, "t0");
  EXPECT_EQ(image.name, "logo");
  EXPECT_EQ(image.fileName, "logo.png");
  // The number is larger than 2147483647, the limit of a signed 32-bit integer, so it must not be
  // narrowed to one on the way.
  EXPECT_EQ(as<ColorTexture>(d.textures[1]).color, 4278190335);
  const auto& sequence = as<SequenceTexture>(d.textures[2]);
  EXPECT_FLOAT_EQ(sequence.frameRate, 12);
  EXPECT_FALSE(sequence.loop);
  EXPECT_TRUE(sequence.startFrameRandom);
  // The frames are plain strings that have to keep the order of the document.
  EXPECT_EQ(sequence.frames, (std::vector<std::string>{"t0", "t1"}));
  const auto& sub = as<SubTexture>(d.textures[3]);
  EXPECT_EQ(sub.sourceIdentifier, "t0");
  // The four values differ, so two swapped fields would be noticed. They are also powers of two
  // and thus exact in float.
  EXPECT_FLOAT_EQ(sub.x, 0.25f);
  EXPECT_FLOAT_EQ(sub.y, 0.5f);
  EXPECT_FLOAT_EQ(sub.width, 0.125f);
  EXPECT_FLOAT_EQ(sub.height, 0.0625f);
  EXPECT_FLOAT_EQ(sub.trimOffsetX, 1);
  EXPECT_FLOAT_EQ(sub.trimOffsetY, 2);
  EXPECT_FLOAT_EQ(sub.trimScaleX, 3);
  EXPECT_FLOAT_EQ(sub.trimScaleY, 4);
  const auto& external = as<ExternalTexture>(d.textures[4]);
  EXPECT_EQ(external.descriptor.uri, "https://host/y.png");
  EXPECT_EQ(external.waitTextureIdentifier, "t0");
  EXPECT_EQ(external.failTextureIdentifier, "t1");
  const auto& deepLink = as<DeepLinkTexture>(d.textures[5]);
  EXPECT_EQ(deepLink.descriptor.name, "link");
  EXPECT_EQ(deepLink.failTextureIdentifier, "t1");
  EXPECT_EQ(as<BrushTexture>(d.textures[6]).name, "brush");
  // Two unnamed textures with their own identifiers are both kept.
  EXPECT_EQ(as<ImageTexture>(d.textures[7]).identifier, "t7");

  ASSERT_EQ(d.materials.size(), 3u);
  const auto& material = as<DefaultMaterial>(d.materials[0]);
  EXPECT_EQ(material.name, "base");
  EXPECT_EQ(material.diffuseTextureName, "t0");
  EXPECT_TRUE(material.readDepth);
  EXPECT_TRUE(material.writeDepth);
  EXPECT_TRUE(material.doubleSided);
  EXPECT_EQ(material.cullMode, MaterialBase::CullMode::Front);
  EXPECT_DOUBLE_EQ(material.transparency, 0.25);
  EXPECT_EQ(material.reflectiveTextureName, "t1");
  EXPECT_EQ(material.multiplyTextureName, "t2");
  EXPECT_EQ(material.blendMode, DefaultMaterial::BlendMode::Screen);
  const auto& paint = as<ColorPaintMaterial>(d.materials[1]);
  EXPECT_DOUBLE_EQ(paint.paintBrightness, 0.75);
  EXPECT_DOUBLE_EQ(paint.backgroundInfluence, 0.125);
  // This class has a BlendMode enum of its own, separate from the one of DefaultMaterial above.
  EXPECT_EQ(as<BlendedMaterial>(d.materials[2]).blendMode, BlendedMaterial::BlendMode::Multiply);

  ASSERT_EQ(d.prefabs.size(), 2u);
  EXPECT_EQ(as<ObjPrefab>(d.prefabs[0]).fileName, "m.obj");
  EXPECT_EQ(as<GltfPrefab>(d.prefabs[1]).fileName, "m.glb");
  // The name is read through the base pointer, so no cast is needed.
  EXPECT_EQ(d.prefabs[1]->name, "g");

  ASSERT_EQ(d.layers.size(), 2u);
  const Layer& layer = *d.layers[0];
  EXPECT_EQ(layer.name, "front");
  EXPECT_EQ(layer.hidden.value(), true);
  // A false that was given must count as present, unlike a property that was left out; the second
  // layer shows the other case.
  EXPECT_EQ(layer.readDepth.value(), false);
  EXPECT_EQ(layer.writeDepth.value(), true);
  EXPECT_EQ(layer.renderingOrder.value(), 4);
  EXPECT_EQ(layer.cullMode.value(), Layer::CullMode::Front);
  EXPECT_EQ(layer.doubleSided.value(), false);
  // Left out in the document, so it has to stay without a value and not turn into false.
  EXPECT_FALSE(d.layers[1]->hidden.hasValue());
  EXPECT_FALSE(d.layers[1]->cullMode.hasValue());

  ASSERT_EQ(d.sounds.size(), 1u);
  EXPECT_EQ(d.sounds[0]->name, "beep");
  EXPECT_EQ(d.sounds[0]->fileName, "a.m4a");
  ASSERT_EQ(d.fonts.size(), 2u);
  EXPECT_EQ(as<LocalFont>(d.fonts[0]).fileName, "f.ttf");
  EXPECT_EQ(as<ExternalFont>(d.fonts[1]).descriptor.uri, "https://host/f.ttf");

  const Preprocessor& pre = d.preprocessor;
  EXPECT_EQ(pre.identifier, "pre");
  EXPECT_EQ(pre.name, "prepass");
  EXPECT_EQ(pre.vertexShaderName, "pre.vert");
  EXPECT_EQ(pre.fragmentShaderName, "pre.frag");
  // Seven separate fields are put into one vector, so that a single comparison shows them all. The
  // numbering is shifted by one: texture1 holds "t0" and texture7 holds "t6".
  EXPECT_EQ((std::vector<std::string>{pre.texture1, pre.texture2, pre.texture3, pre.texture4,
                                      pre.texture5, pre.texture6, pre.texture7}),
            (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5", "t6"}));
  EXPECT_TRUE(pre.useFaceTrackingMask);
  EXPECT_TRUE(pre.useSegmentationMask);
  EXPECT_TRUE(pre.useStyleTransferImage);
  EXPECT_EQ(pre.passTargets, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(pre.passBuffers.size(), 2u);
  EXPECT_EQ(pre.passBuffers[0].name, "buf");
  EXPECT_FLOAT_EQ(pre.passBuffers[0].size, 0.5f);
  EXPECT_EQ(pre.passBuffers[1].name, "b2");
  ASSERT_EQ(pre.parameters.size(), 3u);
  // Each parameter is checked by its type and by the one value field that belongs to this type:
  // 1.5 as a float, -3 as an integer, true as a boolean.
  EXPECT_EQ(pre.parameters[0].type, ShaderParameter::Type::Float);
  EXPECT_FLOAT_EQ(pre.parameters[0].floatValue, 1.5f);
  EXPECT_EQ(pre.parameters[1].type, ShaderParameter::Type::Integer);
  EXPECT_EQ(pre.parameters[1].intValue, -3);
  EXPECT_EQ(pre.parameters[2].type, ShaderParameter::Type::Boolean);
  EXPECT_TRUE(pre.parameters[2].booleanValue);
  // The values differ from those of the preprocessor, so reading one into the other would be
  // noticed.
  EXPECT_EQ(d.postprocessor.fragmentShaderName, "post.frag");
  EXPECT_EQ(d.postprocessor.passTargets, std::vector<std::string>{"z"});

  const Scene& scene = d.scene;
  EXPECT_DOUBLE_EQ(scene.transform.X, 7);
  EXPECT_DOUBLE_EQ(scene.transform.Y, 8);
  EXPECT_DOUBLE_EQ(scene.transform.Z, 9);
  EXPECT_DOUBLE_EQ(scene.transform.scaleX, 2);
  EXPECT_DOUBLE_EQ(scene.transform.scaleY, 3);
  EXPECT_DOUBLE_EQ(scene.transform.scaleZ, 4);
  // 0.1 has no exact binary form. Passed through a float it would become about 0.1000000015, which
  // is far outside the tolerance of EXPECT_DOUBLE_EQ, so the value has to stay a double all the
  // way.
  EXPECT_DOUBLE_EQ(scene.transform.rotationX, 0.1);
  EXPECT_DOUBLE_EQ(scene.transform.rotationY, 0.2);
  EXPECT_DOUBLE_EQ(scene.transform.rotationZ, 0.3);
  EXPECT_FALSE(scene.visibility.cameraUnspecified);
  EXPECT_TRUE(scene.visibility.frontCamera);
  EXPECT_FALSE(scene.visibility.backCamera);
  // Counts direct children only. Nested objects belong to their parent's own list, such as the
  // four in group "a".
  ASSERT_EQ(scene.children.size(), 10u);

  const auto& group = find<SceneObject>(d, "a");
  EXPECT_EQ(group.name, "group");
  EXPECT_TRUE(group.hidden);
  EXPECT_EQ(group.rendering_order, 2);
  EXPECT_EQ(group.layerIdentifier, "l0");
  EXPECT_DOUBLE_EQ(group.transform.X, 1);
  EXPECT_DOUBLE_EQ(group.transform.Y, 2.5);
  EXPECT_DOUBLE_EQ(group.transform.scaleX, 1);
  EXPECT_DOUBLE_EQ(group.transform.scaleZ, 3);
  // The camera flags are the reverse of the scene's, so the group must have been given its own and
  // not the scene's.
  EXPECT_FALSE(group.visibility.frontCamera);
  EXPECT_TRUE(group.visibility.backCamera);
  ASSERT_EQ(group.children.size(), 4u);

  const auto& face = find<HighPolyFace>(d, "a1");
  EXPECT_EQ(face.materialIdentifier, "m0");
  EXPECT_EQ(face.indicesType, HighPolyFace::IndicesType::FullWithHalo);
  EXPECT_EQ(face.faceId, 1);
  EXPECT_EQ(face.deformationPrefabIdentifier, "p0");
  EXPECT_EQ(face.renderPass, HighPolyFace::RenderPass::Postprocessor);
  EXPECT_EQ(face.faceDistortionMode, HighPolyFace::FaceDistortionMode::Refraction);
  EXPECT_DOUBLE_EQ(face.faceDistortionStrength, 0.75);
  const auto& mesh = find<Mesh>(d, "a2");
  EXPECT_EQ(mesh.prefabIdentifier, "p1");
  ASSERT_EQ(mesh.surfaces.children.size(), 2u);
  EXPECT_EQ(mesh.surfaces.children[0]->identifier, "s1");
  EXPECT_EQ(mesh.surfaces.children[0]->name, "skin");
  EXPECT_EQ(mesh.surfaces.children[0]->materialIdentifier, "m1");
  EXPECT_EQ(mesh.surfaces.children[1]->materialIdentifier, "m2");
  // The result is not used: the lookup is itself the check that the object exists and has this
  // class.
  find<Joint>(d, "a3");
  find<Skeleton>(d, "a4");

  const auto& plane = find<ScreenPlane>(d, "b");
  EXPECT_EQ(plane.materialIdentifier, "m1");
  EXPECT_DOUBLE_EQ(plane.verticalSpacing, 1.5);
  EXPECT_DOUBLE_EQ(plane.horizontalSpacing, 2.5);
  EXPECT_DOUBLE_EQ(plane.textureWidth, 640);
  EXPECT_DOUBLE_EQ(plane.textureHeight, 480);
  ASSERT_EQ(plane.planarObjects.size(), 2u);
  // Objects on the plane are taken by position from its own list and then checked for their class.
  const auto& label = as<PlanarText>(plane.planarObjects[0]);
  EXPECT_EQ(label.name, "label");
  EXPECT_TRUE(label.hidden);
  EXPECT_EQ(label.layerIdentifier, "l1");
  EXPECT_EQ(label.color, 16711935);
  EXPECT_EQ(label.font, "f0");
  EXPECT_EQ(label.text, "hi");
  EXPECT_TRUE(label.isDynamicText);
  EXPECT_TRUE(label.scaleToFit);
  // value() is used for optional properties. It expects the property to have been present in the
  // document.
  EXPECT_EQ(label.maxLines.value(), 2);
  EXPECT_EQ(label.materialIdentifier, "m0");
  // The label mixes Dp, Ldp, Percent and Px, so the unit has to be read for each field and not
  // once for the whole object.
  EXPECT_EQ(label.fontSize, Dimen(24, Dimen::Unit::Dp));
  EXPECT_EQ(label.spacing, Dimen(1, Dimen::Unit::Ldp));
  EXPECT_EQ(label.lineSpacing.value(), Dimen(2, Dimen::Unit::Percent));
  EXPECT_EQ(label.alignment.horizontal, TextAlignment::Center);
  EXPECT_EQ(label.alignment.vertical, VerticalTextAlignment::Bottom);
  EXPECT_EQ(label.width, Dimen(100, Dimen::Unit::Percent));
  EXPECT_EQ(label.height, Dimen(50, Dimen::Unit::Px));
  // Only the amounts are compared here, not the units. The numbers run from 3 to 8, so a swapped
  // pair can be seen in the printed vectors.
  EXPECT_EQ(
      (std::vector<float>{label.xOffset.value, label.yOffset.value, label.marginStart.value,
                          label.marginEnd.value, label.marginTop.value, label.marginBottom.value}),
      (std::vector<float>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(label.scalingOption, ScalingOption::FitWidth);
  EXPECT_EQ(label.verticalAlignment, VerticalAlignment::Bottom);
  EXPECT_EQ(label.horizontalAlignment, HorizontalAlignment::Right);
  EXPECT_DOUBLE_EQ(label.transform.X, 1);
  EXPECT_DOUBLE_EQ(label.transform.Y, 2);
  EXPECT_DOUBLE_EQ(label.transform.scaleX, 3);
  EXPECT_DOUBLE_EQ(label.transform.scaleY, 4);
  EXPECT_DOUBLE_EQ(label.transform.rotation, 0.5);
  const auto& flex = as<PlanarFlexContainer>(plane.planarObjects[1]);
  EXPECT_EQ(flex.flexDirection, FlexDirection::Column);
  EXPECT_EQ(flex.flexWrap, FlexWrap::Wrap);
  // SpaceBetween occurs in two enums, JustifyContent here and FlexAlign in the next line, so the
  // same word has to be resolved by the property it is given for.
  EXPECT_EQ(flex.justifyContent, JustifyContent::SpaceBetween);
  EXPECT_EQ(flex.alignItems, FlexAlign::SpaceBetween);
  EXPECT_EQ(flex.alignContent, FlexAlign::Baseline);
  // Unlike alignItems and alignContent, an object's own align is optional.
  EXPECT_EQ(flex.align.value(), FlexAlign::Center);
  EXPECT_FLOAT_EQ(flex.flexGrow.value(), 2);
  EXPECT_FLOAT_EQ(flex.flexShrink.value(), 0.5f);
  EXPECT_FLOAT_EQ(flex.aspectRatio.value(), 1.5f);
  EXPECT_EQ(flex.minWidth.value(), Dimen(5, Dimen::Unit::Px));
  EXPECT_EQ(flex.maxWidth.value(), Dimen(50, Dimen::Unit::Px));
  EXPECT_EQ(flex.minHeight.value(), Dimen(6, Dimen::Unit::Px));
  EXPECT_EQ(flex.maxHeight.value(), Dimen(60, Dimen::Unit::Px));
  EXPECT_EQ(flex.flexBasis.value(), Dimen(10, Dimen::Unit::Percent));
  ASSERT_EQ(flex.children.size(), 3u);
  // A class check only: the div has no further fields to compare here.
  as<PlanarDiv>(flex.children[0]);
  const auto& item = as<PlanarFlexItem>(flex.children[1]);
  EXPECT_EQ(item.align.value(), FlexAlign::Stretch);
  EXPECT_FLOAT_EQ(item.flexGrow.value(), 1);
  // The container around it has a minWidth of 5 px. The item gave none and must not take over the
  // container's.
  EXPECT_FALSE(item.minWidth.hasValue());
  EXPECT_EQ(as<PlanarImage>(flex.children[2]).materialIdentifier, "m2");

  EXPECT_EQ(find<Plane>(d, "c").materialIdentifier, "m0");
  EXPECT_EQ(find<BodySkeleton>(d, "d1").bodyId, 1);
  EXPECT_EQ(find<BodySkeleton>(d, "d1").materialIdentifier, "m0");
  EXPECT_EQ(find<BodyTracker>(d, "d2").bodyId, 2);
  EXPECT_EQ(find<FaceTracker>(d, "d3").faceId, 3);
  EXPECT_EQ(find<FaceTracker>(d, "d3").materialIdentifier, "m2");
  find<HandTracker>(d, "d4");
  // This is the identifier that the document's cameraIdentifier names, so the reference leads to a
  // real camera.
  const auto& camera = find<Camera>(d, "cam");
  EXPECT_EQ(camera.updateSource, Camera::UpdateSource::WorldTracker);
  EXPECT_TRUE(camera.showPointCloud);
  EXPECT_EQ(camera.worldTrackerMode, Camera::WorldTrackerMode::MovingObject);

  const auto& audio = find<AudioSource>(d, "e1");
  EXPECT_DOUBLE_EQ(audio.volume, 0.8);
  EXPECT_EQ(audio.soundIdentifier, "s0");
  EXPECT_TRUE(audio.ambient);
  EXPECT_TRUE(audio.usesMicAudio);
  // Transforms and their parameters are lists of values inside one another, so each level is
  // checked for its size before it is indexed.
  ASSERT_EQ(audio.audioTransforms.size(), 1u);
  EXPECT_EQ(audio.audioTransforms[0].effectName, "pitch");
  ASSERT_EQ(audio.audioTransforms[0].parameters.size(), 2u);
  // The second parameter is read, which shows that the order was kept and that the list does not
  // end after the first.
  EXPECT_EQ(audio.audioTransforms[0].parameters[1].parameterName, "mix");
  EXPECT_DOUBLE_EQ(audio.audioTransforms[0].parameters[1].value, 0.25);

  const auto& particles = find<ParticleSystem>(d, "e2");
  EXPECT_EQ(particles.materialIdentifier, "m0");
  const SceneParticleEmitterConfig& c = particles.config;
  EXPECT_EQ(c.warmupDurationInMillis, 100);
  EXPECT_FLOAT_EQ(c.birthratePerSec, 30);
  EXPECT_EQ(c.minLifetimeInMillis, 500);
  EXPECT_EQ(c.maxLifetimeInMillis, 1500);
  // Each vector is sampled by one or two components, with a different one for the minimum and the
  // maximum.
  EXPECT_FLOAT_EQ(c.minPosition.z, -3);
  EXPECT_FLOAT_EQ(c.maxPosition.y, 2);
  EXPECT_FLOAT_EQ(c.minScale, 0.5f);
  EXPECT_FLOAT_EQ(c.maxScale, 2);
  EXPECT_FLOAT_EQ(c.minColorHSVA.w, 0.4f);
  EXPECT_FLOAT_EQ(c.maxColorHSVA.x, 0.5f);
  EXPECT_FLOAT_EQ(c.gravity.y, -9.5f);
  EXPECT_FLOAT_EQ(c.gravity.x, 0);
  // Twelve neighbouring fields get the numbers 1 to 12, so a value that landed in the wrong field
  // shows by its position. Whole numbers of this size are exact in float, which allows a plain
  // comparison.
  EXPECT_EQ(
      (std::vector<float>{c.minInitialVelocity, c.maxInitialVelocity, c.minInitialVelocityAngle,
                          c.maxInitialVelocityAngle, c.minLinearDamping, c.maxLinearDamping,
                          c.minInitialRotation, c.maxInitialRotation, c.minRotationalVelocity,
                          c.maxRotationalVelocity, c.minRotationalDamping, c.maxRotationalDamping}),
      (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The member is tested as a condition, not compared with a number, so its content stays
  // unchecked.
  ASSERT_TRUE(c.interpolations.size);
}

}  // namespace
}  // namespace plimo::fx::model
