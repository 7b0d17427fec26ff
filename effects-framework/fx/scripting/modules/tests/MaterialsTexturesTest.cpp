// The Materials and Textures modules through scripts over a document read from JSON: lookups by
// name, bindings with one sink per member, the writers' conversions and their reports, the
// external texture's state signal, brush paths; and a state read by a module that was never
// initialised, which fails inside the frame without ending it.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/scripting/modules/ReactiveMaterialsModule.h"
#include "effects-framework/fx/scripting/modules/ReactiveSceneModule.h"
#include "effects-framework/fx/scripting/modules/ReactiveTexturesModule.h"
#include "effects-framework/fx/scripting/modules/tests/DocumentModuleFixture.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
namespace ids = model::ids;
using scripting::api::IModule;
using scripting::api::IModuleFactory;
using scripting::api::ModuleListEntry;
using scripting::api::ModuleListInputs;

// Prefix put before the message of a native exception that reaches the script; the exact
// comparisons below need it.
constexpr char kNative[] = "Exception in native code while calling a function: ";

// Two collections joined by a comma, not a complete JSON document. Entry order matters because the
// accessors below index the materials and textures by position: tint is 0, sub 1, frames 2, ext 3,
// brush 4. Scripts look entries up by name, while the model's references store identifiers, so the
// texture named logo is stored as i.
constexpr char kAssets[] = R"(
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin"},
    {"modelName": "colorPaintMaterial", "identifier": "m1", "name": "paint"}]},
  {"modelName": "textures", "children": [
    {"modelName": "colorTexture", "identifier": "c", "name": "tint"},
    {"modelName": "subTexture", "identifier": "s", "name": "sub"},
    {"modelName": "sequenceTexture", "identifier": "q", "name": "frames"},
    {"modelName": "externalTexture", "identifier": "e", "name": "ext",
     "descriptor": {"modelName": "externalAssetDescriptor", "uri": "https://host/a.png"}},
    {"modelName": "brush_texture_model", "identifier": "b", "name": "brush"},
    {"modelName": "texture", "identifier": "i", "name": "logo"}]})";

class MaterialsTexturesTest : public DocumentModuleTest {
 protected:
  void SetUp() override {
    load(kAssets);
    // These globals are shared by the scripts of each test. five() gives a signal worth 5:
    // progress 0.5 on a line from 0 to 10.
    exec(
        "var skin = M.get('skin'), paint = M.get('paint');"
        "var tint = T.get('tint'), sub = T.get('sub'), frames = T.get('frames'),"
        "    ext = T.get('ext'), brush = T.get('brush'), logo = T.get('logo');"
        "function five() { return A.animate(A.valueDriver(0.5, 0, 1), S.linear(0, 10)); }");
  }
  // The accessors read the model itself, so the tests see what was really written rather than what
  // a signal holds. The casts are unchecked: the index and the type must agree with the entry in
  // kAssets.
  model::DefaultMaterial& skin() {
    return static_cast<model::DefaultMaterial&>(*document_->materials[0]);
  }
  model::ColorPaintMaterial& paint() {
    return static_cast<model::ColorPaintMaterial&>(*document_->materials[1]);
  }
  template <typename T>
  T& texture(size_t index) {
    return static_cast<T&>(*document_->textures[index]);
  }
  // Counts the recorded changes that match both the event name and the property id. The tests
  // don't clear the recorder, so a count covers everything since the test began.
  size_t reportsOf(const std::string& name, int32_t key) const {
    size_t count = 0;
    for (const auto& event : spy_.events()) {
      // The conditional binds more loosely than &&, so both comparisons together decide between 1
      // and 0.
      count += event.name == name && event.propertyId == key ? 1 : 0;
    }
    return count;
  }
};

TEST_F(MaterialsTexturesTest, LookupsByName) {
  EXPECT_EQ(errorOf("M.get('x')"), std::string(kNative) + "Material not found: x");
  EXPECT_EQ(errorOf("T.get('')"), std::string(kNative) + "Texture not found: ");
  EXPECT_THAT(errorOf("T.get(5)"), HasSubstr("Type mismatch. Expected: string"));
  EXPECT_THAT(errorOf("M.get()"), HasSubstr("Wrong number of arguments: expected 1, received 0"));
  // skin is a plain object, so lastValue is undefined on it. Its signal members report 'function'
  // from typeof even though their lastValue can be read.
  EXPECT_EQ(execString("[skin.name, typeof skin.lastValue, typeof paint.paintBrightness,"
                       " tint.name, typeof sub.minU, typeof brush.addPath].join()"),
            "skin,undefined,function,tint,function,function");
  EXPECT_THAT(errorOf("skin.diffuse"),
              HasSubstr("Attempting to get a write-only property: diffuse"));
  EXPECT_THAT(errorOf("skin.name = 'x'"),
              HasSubstr("Attempting to set a read-only property: name"));
  EXPECT_THAT(errorOf("tint.name = 'x'"),
              HasSubstr("Attempting to set a read-only property: name"));
}

TEST_F(MaterialsTexturesTest, MaterialMembersFollowOneSinkEach) {
  // The script's opacity is stored in the model under transparency, so reports have to be counted
  // under that property.
  const int32_t transparency = model::propertyIdOf(ids::kMaterialBase, "transparency");
  exec("skin.opacity = 0.5;");
  tickAt(1);
  EXPECT_EQ(skin().transparency, 0.5);
  // Keeps the signal that was bound first; it must still read 0.5 after opacity is bound to
  // something else.
  exec("var before = skin.opacity; skin.opacity = five();");
  tickAt(2);
  // The value is still 5 on this tick, so nothing is reported: the two reports expected below come
  // from 0.5 and then 5.
  tickAt(3);
  EXPECT_EQ(skin().transparency, 5);  // no clamping to [0, 1]
  EXPECT_EQ(execNumber("before.lastValue"), 0.5);
  EXPECT_EQ(reportsOf("onMaterialChanged", transparency), 2u);
  // Two writes to opacity leave one component, because the second binding replaces the first
  // instead of running beside it.
  EXPECT_EQ(componentCount("ReactiveMaterialsModule"), 1u);
  // Two script objects over one material bind into the same sink; the later write wins.
  exec("paint.paintBrightness = 0.25; M.get('paint').paintBrightness = 0.75;");
  tickAt(4);
  EXPECT_EQ(paint().paintBrightness, 0.75);
  // One component for opacity and one for paintBrightness, although the latter was written through
  // two objects.
  EXPECT_EQ(componentCount("ReactiveMaterialsModule"), 2u);
  // A bool member converts null to false and 2 to true but refuses a string; a double member,
  // checked further down, refuses null as well.
  const std::vector<std::pair<const char*, bool>> sides = {{"null", false}, {"2", true}};
  for (const auto& [value, expected] : sides) {
    exec(std::string("skin.doubleSided = ") + value + ";");
    // The bool adds 0 or 1, giving times 5 and 6, so the clock keeps moving forward.
    tickAt(5 + expected);
    EXPECT_EQ(skin().doubleSided, expected) << value;
  }
  EXPECT_THAT(errorOf("skin.doubleSided = 'x'"), HasSubstr("Type mismatch. Expected: bool"));
  EXPECT_THAT(errorOf("skin.opacity = 'x'"), HasSubstr("Type mismatch. Expected: double"));
  EXPECT_THAT(errorOf("skin.opacity = null"), HasSubstr("Type mismatch. Expected: double"));
}

TEST_F(MaterialsTexturesTest, TextureMembersOfMaterialsReportOncePerChange) {
  const int32_t diffuse = model::propertyIdOf(ids::kMaterialBase, "diffuseTextureName");
  // Texture members are stored at once, without a tick. The second diffuse write looks logo up
  // again but resolves to the same identifier, so it causes no second report.
  exec("skin.diffuse = logo; skin.diffuse = T.get('logo'); skin.multiply = tint;");
  EXPECT_EQ(skin().diffuseTextureName, "i");
  EXPECT_EQ(skin().multiplyTextureName, "c");
  EXPECT_EQ(reportsOf("onMaterialChanged", diffuse), 1u);
  // multiply is declared on the default material rather than on the base, so its id must be looked
  // up under that class.
  EXPECT_EQ(reportsOf("onMaterialChanged",
                      model::propertyIdOf(ids::kDefaultMaterial, "multiplyTextureName")),
            1u);
  EXPECT_THAT(errorOf("skin.diffuse = skin"),
              HasSubstr("Wrong native object reference. Expected: subclass of TextureBase"));
}

TEST_F(MaterialsTexturesTest, TextureWritersConvertAndReport) {
  const int32_t x = model::propertyIdOf(ids::kSubTexture, "x");
  exec("sub.minU = 0.25;");
  tickAt(1);
  // Binding the same constant again leaves x at 0.25, so the later tick writes nothing new and the
  // count stays at one.
  exec("sub.minU = 0.25;");
  tickAt(2);
  EXPECT_EQ(texture<model::SubTexture>(1).x, 0.25f);
  EXPECT_EQ(reportsOf("onSubTextureChanged", x), 1u);
  // Both bindings are made before a tick, so the animated 5 is replaced before it reaches the
  // model; only 0.5 is stored and reported.
  exec("sub.sizeU = five(); sub.sizeU = 0.5;");
  tickAt(3);
  EXPECT_EQ(texture<model::SubTexture>(1).width, 0.5f);
  EXPECT_EQ(reportsOf("onSubTextureChanged", model::propertyIdOf(ids::kSubTexture, "width")), 1u);
  EXPECT_EQ(componentCount("ReactiveTexturesModule"), 2u);

  struct Frame {
    const char* written;
    int64_t stored;
  };
  // The conversion to a 64-bit integer drops the fraction towards zero, turns NaN into 0 and
  // clamps values out of range to the nearest limit. A bare cast would be undefined for the last
  // three.
  const std::vector<Frame> frames = {
      {"2.9", 2}, {"-2.9", -2}, {"NaN", 0}, {"1e300", INT64_MAX}, {"-1e300", INT64_MIN}};
  double now = 10;
  for (const Frame& f : frames) {
    exec(std::string("frames.currentFrame = ") + f.written + ";");
    tickAt(++now);
    EXPECT_EQ(texture<model::SequenceTexture>(2).currentFrame, f.stored) << f.written;
  }
  // INT64_MIN is a power of two, so it survives the trip back to a script number exactly and can
  // be compared for equality.
  EXPECT_EQ(execNumber("frames.currentFrame.lastValue"), static_cast<double>(INT64_MIN));

  const int32_t descriptor = model::propertyIdOf(ids::kExternalTexture, "descriptor");
  // oldUrl is taken before the writes and must keep the loaded address. The address lives inside
  // the descriptor, so the change is reported under descriptor, and writing it twice before the
  // tick gives one report.
  exec("var oldUrl = ext.url; ext.url = 'https://host/b.png'; ext.url = 'https://host/b.png';");
  tickAt(++now);
  EXPECT_EQ(texture<model::ExternalTexture>(3).descriptor.uri, "https://host/b.png");
  EXPECT_EQ(execString("oldUrl.lastValue"), "https://host/a.png");
  EXPECT_EQ(reportsOf("onExternalTextureChanged", descriptor), 1u);
  EXPECT_THAT(errorOf("ext.url = 1"), HasSubstr("Type mismatch. Expected: string"));
}

TEST_F(MaterialsTexturesTest, ColourSignalsArePackedAndClamped) {
  const int32_t color = model::propertyIdOf(ids::kColorTexture, "color");
  exec("tint.color = R.RGBA(1, 0, 0, 1);");
  tickAt(1);
  // The packed order is alpha, red, green, blue from the highest byte down, so opaque red is
  // 0xFFFF0000.
  EXPECT_EQ(texture<model::ColorTexture>(0).color, 0xFFFF0000);
  // Clamping turns 2 into 1 and -1 into 0, which packs to the same red as before, so no second
  // report follows.
  exec("tint.color = R.RGBA(2, -1, 0, 1);");
  tickAt(2);
  EXPECT_EQ(texture<model::ColorTexture>(0).color, 0xFFFF0000);
  EXPECT_EQ(reportsOf("onStorageTextureChanged", color), 1u);
  exec("tint.color = R.RGBA(0, 0, 1, 0.5);");
  tickAt(3);
  // Alpha 0.5 scales to 127.5 and is cut to 127, hence 0x7F rather than 0x80.
  EXPECT_EQ(texture<model::ColorTexture>(0).color, 0x7F0000FF);
  // Three colour writes to one texture still leave a single updating component.
  EXPECT_EQ(componentCount("ColorUpdateComponent"), 1u);
  // Refused without the property's name after the text.
  EXPECT_THAT(errorOf("tint.color"), EndsWith("error: Attempting to get a write-only property"));
  EXPECT_THAT(errorOf("tint.color = 3"), HasSubstr("Wrong type. Expected: object reference"));
}

TEST_F(MaterialsTexturesTest, ExternalStateIsOneSourcePerTexture) {
  // Read directly while nothing consumes it.
  exec("var direct = ext.state;");
  tickAt(0);
  EXPECT_EQ(execString("direct.lastValue"), "PENDING");
  // Two separate signals now depend on the state; the component count below shows that they share
  // one source.
  exec("var s1 = ext.state.concat(''), s2 = ext.state.concat('');");
  tickAt(1);
  EXPECT_EQ(execString("s1.lastValue + '/' + s2.lastValue"), "PENDING/PENDING");
  EXPECT_EQ(execString("ext.state.lastValue"), "PENDING") << "read directly";
  EXPECT_EQ(componentCount("ExternalTextureState"), 1u);
  // The state is changed straight in the model, with no script write, and the next tick carries it
  // to both the derived signal and a direct read.
  texture<model::ExternalTexture>(3).assetState = 2;
  tickAt(2);
  EXPECT_EQ(execString("s1.lastValue"), "FAILED");
  EXPECT_EQ(execString("ext.state.lastValue"), "FAILED");
  EXPECT_THAT(errorOf("ext.state = 1"), EndsWith("error: Attempting to set a read-only property"));
}

TEST_F(MaterialsTexturesTest, BrushPathsCheckTheirArguments) {
  exec(
      "var curve = S.linear(0, 1), flat = S.constant(0.5);"
      "var red = S.RGBA(S.constant([1, 0, 0, 1]));");
  EXPECT_THAT(errorOf("brush.addPath(0, 1, curve, flat, flat)"),
              HasSubstr("Wrong number of arguments: expected 6, received 5"));
  EXPECT_THAT(errorOf("brush.clearPaths(1)"),
              HasSubstr("Wrong number of arguments: expected 0, received 1"));
  // All six arguments are present, but the last must be a colour sampler and curve is a plain one.
  EXPECT_THAT(errorOf("brush.addPath(0, 1, curve, flat, flat, curve)"),
              HasSubstr("Wrong native object reference. Expected: subclass of ColorSampler"));
  // addPath returns null to the script. Its end progress is a signal here, so the 5 is checked
  // after a tick.
  EXPECT_EQ(execString("String(brush.addPath(0, five(), curve, flat, flat, red))"), "null");
  tickAt(1);
  auto& brush = texture<model::BrushTexture>(4);
  // Stops the test if the path is absent, since the next line indexes the list.
  ASSERT_EQ(brush.paths.size(), 1u);
  EXPECT_EQ(brush.paths[0].endProgress, 5);
  // Clearing takes effect immediately; no tick is needed before the list is empty.
  exec("brush.clearPaths();");
  EXPECT_TRUE(brush.paths.empty());
}

// A Textures module whose initialize never runs: the script reaches its registered state
// property through a function of its own.
class UninitialisedTextures : public IModule {
 public:
  explicit UninitialisedTextures(unique_ref<IModule> inner) : inner_(std::move(inner)) {}
  // Must match the name given to require, because this wrapper takes the real module's place.
  std::string getName() override { return "Textures"; }
  // Forwarded so that the texture types and their state property exist in the type system; only
  // the initialisation is left out.
  void registerTypes(scripting::reflection::TypeSystemBuilder& builder) override {
    inner_->registerTypes(builder);
  }
  std::shared_ptr<IScriptingObject> initialize(
      IScriptObjectCreator& creator, std::shared_ptr<scripting::api::IPromiseFactory>,
      const scripting::reflection::TypeSystem& types) override {
    // The shared pointer captured by the callable keeps the type system alive for as long as the
    // script can call stateOf.
    auto typeSystem = types.shared_from_this();
    // A borrowed pointer into inner_, valid while this wrapper lives. The cast relies on the inner
    // module coming from the engine's own Textures entry.
    auto* textures = static_cast<scripting::api::reactive_textures_module::ReactiveTexturesModule*>(
        inner_.get().get());
    auto object = creator.createObject("Textures");
    auto function = creator.createNativeObject("stateOf");
    IScriptObjectCreator* c = &creator;
    function->setCallable([typeSystem, textures, c](INativeScriptingObject&, IScriptingObject*,
                                                    std::vector<ScriptingValue> arguments) {
      // at() throws when the argument is missing and std::get throws when it is not a string, so a
      // bad call fails instead of reading garbage.
      const auto& found = textures->find(std::get<std::string>(arguments.at(0)));
      const auto* property = scripting::reflection::findProperty(
          typeSystem, *scripting::reflection::findClassDef(typeSystem, ids::kExternalTexture),
          "state");
      // Calls the registered getter directly, the way a property read would, and wraps the result
      // for the script. The const_cast is there because find returns a const texture while the
      // getter is handed a mutable one.
      return scripting::reflection::reflectionToScripting(
          property->getter(typeSystem, const_cast<model::TextureBase*>(&found)), *c);
    });
    object->setProperty("stateOf", ScriptingValue(std::shared_ptr<IScriptingObject>(function)));
    return object;
  }
  // The inner module's scripts and updates are withheld too, so nothing else can set it up behind
  // the test's back.
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  unique_ref<IModule> inner_;
};

class UninitialisedFactory : public IModuleFactory {
 public:
  explicit UninitialisedFactory(std::shared_ptr<IModuleFactory> inner) : inner_(std::move(inner)) {}
  // Each call wraps a newly made inner module, so ownership passes from the wrapped factory to the
  // wrapper.
  unique_ref<IModule> create() override {
    return unique_ref<IModule>(std::make_unique<UninitialisedTextures>(inner_->create()));
  }

 private:
  std::shared_ptr<IModuleFactory> inner_;
};

TEST_F(MaterialsTexturesTest, StateReadBeforeInitializeFailsInsideTheFrame) {
  std::vector<ModuleListEntry> modules;
  // Copies the engine's list and swaps the Textures entry in place, so the order of the modules is
  // unchanged.
  for (const ModuleListEntry& entry : scripting::api::engineModuleList()) {
    if (entry.name != "Textures") {
      modules.push_back(entry);
      continue;
    }
    // The entry is captured by value because the lambda is kept in the new list and runs after the
    // loop variable is gone.
    modules.push_back({"Textures", nullptr, [entry](const ModuleListInputs& inputs) {
                         return std::make_shared<UninitialisedFactory>(entry.createFactory(inputs));
                       }});
  }
  manifest::ScriptApiFeatureFlags classic;
  classic.flags[0] = 1;
  // frames is incremented before the failing read, so its count proves that update was entered
  // even when the read throws.
  startExecutorOn(document_, spy_, viewport_,
                  // The frame's update reads the state, which is evaluated when read.
                  "var probe = require('Textures').stateOf('ext').concat('');"
                  "var frames = 0; function update() { frames++; probe.lastValue; }",
                  classic, modules);
  testsupport::SoftErrorRecorder softErrors;
  // Taken after start-up, so only errors raised during the tick are compared.
  const size_t before = errors_.size();
  tickAt(1);
  EXPECT_EQ(errors_.size(), before + 1);
  EXPECT_GE(softErrors.count(), 1u);
  EXPECT_EQ(execNumber("frames"), 1);
  // A second tick must call update again: the failure ends neither the executor nor later frames.
  tickAt(2);
  EXPECT_EQ(execNumber("frames"), 2);
}

}  // namespace
}  // namespace plimo::fx::testing

namespace plimo::fx::testing {
namespace {

// The document is checked before the reactive context, in every document module.
TEST(DocumentModulePreconditionsTest, NullDocumentThenNullContext) {
  model::DocumentEventsBase events;
  auto document = std::make_shared<model::Document>();
  auto context = std::make_shared<reactive::ReactiveContext>();
  const versioning::Version version(versioning::VersionNumber{1, 0});
  using Make = std::function<void(std::shared_ptr<model::Document>,
                                  std::shared_ptr<reactive::ReactiveContext>)>;
  // Each maker builds a module and drops it at once, since only the constructor's checks matter.
  // The wrappers also hide the differing argument order of the three constructors.
  const std::vector<Make> makers = {
      [&](auto d, auto c) {
        scripting::api::reactive_materials_module::ReactiveMaterialsModule(version, d, events, c);
      },
      [&](auto d, auto c) {
        scripting::api::reactive_textures_module::ReactiveTexturesModule(version, d, events, c);
      },
      [&](auto d, auto c) {
        scripting::api::reactive_scene_module::ReactiveSceneModule(d, events, c, version, {},
                                                                   std::nullopt);
      },
  };
  for (const Make& make : makers) {
    auto messageOf = [&](std::shared_ptr<model::Document> d,
                         std::shared_ptr<reactive::ReactiveContext> c) -> std::string {
      // Only InvariantException becomes text; another exception type would escape and fail the
      // test.
      try {
        make(std::move(d), std::move(c));
        return "made";
      } catch (const InvariantException& error) {
        return error.what();
      }
    };
    // With both pointers null the message names the document, which proves that it is checked
    // first; the context's message appears only once a document is given.
    EXPECT_EQ(messageOf(nullptr, nullptr), "Precondition violation: null documentModel_");
    EXPECT_EQ(messageOf(document, nullptr), "Precondition violation: null reactiveContext_");
    EXPECT_EQ(messageOf(document, context), "made");
  }
}

}  // namespace
}  // namespace plimo::fx::testing
