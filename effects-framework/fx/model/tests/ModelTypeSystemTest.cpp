// The finished model type system against the class table, the collection classes, the property
// counts by value type and the enums; change codes against the members' real offsets.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"

namespace plimo::fx::model {
namespace {

using scripting::reflection::ClassDef;
using scripting::reflection::findClassDef;
using scripting::reflection::findProperty;

// One expected class. A parent of 0 means that the class has no parent; instantiable says whether
// its definition must carry a factory.
struct ClassRow {
  const char* name;
  ClassId id;
  ClassId parent;
  bool instantiable;
};

// Every model class in registration order.
const std::vector<ClassRow> kClassTable = {
    {"document", 100, 0, true},
    {"Vector3", 72, 0, true},
    {"Vector4", 73, 0, true},
    {"textures", 157, 0, true},
    {"materials", 122, 0, true},
    {"prefabs", 139, 0, true},
    {"scene", 140, 0, true},
    {"layers", 118, 0, true},
    {"prefabBase", 136, 0, false},
    {"sounds", 149, 0, true},
    {"fonts", 107, 0, true},
    {"obj", 137, 136, true},
    {"gltf", 138, 136, true},
    {"layer", 116, 0, true},
    {"sound", 148, 0, true},
    {"fontBase", 106, 0, false},
    {"localFont", 119, 106, true},
    {"externalFont", 101, 106, true},
    {"passBuffer", 128, 0, true},
    {"shaderParameter", 130, 0, true},
    {"preprocessor", 134, 0, true},
    {"postprocessor", 135, 0, true},
    {"textureBase", 156, 0, false},
    {"texture", 115, 156, true},
    {"brush_texture_model", 82, 156, true},
    {"colorTexture", 93, 156, true},
    {"sequenceTexture", 151, 156, true},
    {"subTexture", 152, 156, true},
    {"externalTexture", 102, 156, true},
    {"externalAssetDescriptor", 185, 0, true},
    {"deepLinkTexture", 94, 156, true},
    {"deepLinkAssetDescriptor", 184, 0, true},
    {"materialBase", 120, 0, false},
    {"defaultMaterial", 95, 120, true},
    {"colorPaintMaterial", 92, 120, true},
    {"blendedMaterial", 78, 120, true},
    {"sceneObjectBase", 145, 0, false},
    {"sceneObject", 141, 145, true},
    {"dimen", 97, 0, true},
    {"planarObject", 142, 0, false},
    {"image", 114, 142, true},
    {"textAlignment", 155, 0, true},
    {"planarText", 144, 142, true},
    {"div", 99, 142, true},
    {"flexContainer", 104, 142, true},
    {"flexItem", 105, 142, true},
    {"facehigh", 112, 145, true},
    {"surfaces", 154, 0, true},
    {"mesh", 123, 145, true},
    {"joint", 124, 145, true},
    {"skeleton", 125, 145, true},
    {"surface", 153, 0, true},
    {"screenPlane", 146, 127, true},
    {"plane", 127, 145, true},
    {"bodyskeleton", 80, 145, true},
    {"bodytracker", 81, 145, true},
    {"facetracker", 103, 145, true},
    {"handtracker", 111, 145, true},
    {"camera", 108, 145, true},
    {"transform", 158, 0, true},
    {"audioSource", 77, 145, true},
    {"audioTransform", 195, 0, true},
    {"audioTransformParameter", 196, 0, true},
    {"sceneParticleEmitterConfig", 197, 0, true},
    {"particleSystem", 126, 145, true},
    {"transform2d", 159, 0, true},
    {"script", 147, 0, true},
    {"visibility", 160, 0, true},
};

// Ids of the 14 list classes. They stand apart from the table because their names are derived from
// the id and they have methods but no properties. Together with the 68 table rows they make up the
// 82 registered classes, so a new class has to be entered in one of the two places.
const std::set<ClassId> kCollections = {87,  83,  86,  88, 84,  85,  91,
                                        129, 131, 213, 90, 212, 214, 215};

// Gives each test a type system of its own, since the test framework constructs a new fixture
// object per test.
class ModelTypeSystem : public ::testing::Test {
 protected:
  // Looks a class up by name with a linear search, because the map is keyed by id. An unknown name
  // records a failure and returns a static empty definition, so the reference stays valid and the
  // calling test can go on.
  const ClassDef& classNamed(const std::string& name) {
    for (const auto& [id, classDef] : typeSystem_->classes()) {
      if (classDef.name == name) return classDef;
    }
    ADD_FAILURE() << "no class " << name;
    static const ClassDef none;
    return none;
  }

  TypeSystemPtr typeSystem_ = createModelTypeSystem();
};

TEST_F(ModelTypeSystem, HoldsTheClassTableAndTheCollectionClasses) {
  // The sizes are checked before the rows. The loops below only prove that the listed classes
  // exist; the totals are what catches a class or enum registered in addition.
  ASSERT_EQ(kClassTable.size(), 68u);
  EXPECT_EQ(typeSystem_->classes().size(), 82u);
  EXPECT_EQ(typeSystem_->enums().size(), 20u);
  for (const ClassRow& row : kClassTable) {
    SCOPED_TRACE(row.name);
    const ClassDef* classDef = findClassDef(typeSystem_, row.id);
    // ASSERT rather than EXPECT, because the following lines dereference the pointer.
    ASSERT_NE(classDef, nullptr);
    EXPECT_EQ(classDef->name, row.name);
    EXPECT_EQ(classDef->parentId, row.parent);
    // The abstract bases, such as prefabBase or planarObject, are registered for their properties
    // and for parent links but must have no factory.
    EXPECT_EQ(classDef->factory != nullptr, row.instantiable);
    EXPECT_TRUE(classDef->methods.empty());
  }
  for (ClassId id : kCollections) {
    const ClassDef* classDef = findClassDef(typeSystem_, id);
    ASSERT_NE(classDef, nullptr) << id;
    // The name is built from the id, so the collection with id 87 is called
    // "container_ClassId[87]".
    EXPECT_EQ(classDef->name, "container_ClassId[" + std::to_string(id) + "]");
    EXPECT_EQ(classDef->parentId, 0u);
    EXPECT_NE(classDef->factory, nullptr);
    EXPECT_TRUE(classDef->properties.empty());
    std::set<std::string> methods;
    for (const auto& [name, method] : classDef->methods) methods.insert(name);
    // Comparing the whole set makes an extra method fail as well as a missing one.
    EXPECT_EQ(methods, (std::set<std::string>{"add", "getItemAt", "size"})) << id;
  }
  // These three classes must be registered without a change callback; the tests further down
  // install their own where they need reports.
  for (ClassId id : {ids::kDocument, ids::kTextures, ids::kSurfaces}) {
    EXPECT_EQ(findClassDef(typeSystem_, id)->propertyChangedCallback, nullptr);
  }
}

TEST_F(ModelTypeSystem, PropertiesByValueType) {
  // Own properties of all classes, counted by the value-type id they record.
  const std::map<ClassId, int> expected = {
      {58, 24}, {60, 24}, {61, 36}, {62, 4},  {64, 6},  {65, 11}, {66, 1},  {68, 2},   {69, 2},
      {72, 3},  {73, 2},  {74, 1},  {75, 12}, {79, 1},  {83, 1},  {84, 1},  {85, 1},   {86, 1},
      {87, 1},  {88, 2},  {90, 2},  {91, 1},  {96, 1},  {97, 10}, {98, 1},  {107, 1},  {109, 1},
      {110, 1}, {113, 1}, {118, 1}, {121, 1}, {122, 1}, {129, 2}, {131, 2}, {132, 1},  {134, 1},
      {135, 1}, {139, 1}, {140, 1}, {143, 1}, {147, 1}, {149, 1}, {154, 1}, {155, 1},  {157, 1},
      {158, 2}, {159, 1}, {160, 2}, {184, 1}, {185, 2}, {197, 1}, {199, 1}, {200, 1},  {201, 1},
      {202, 1}, {204, 2}, {205, 1}, {206, 1}, {207, 1}, {208, 1}, {209, 1}, {210, 76}, {212, 1},
      {213, 3}, {214, 1}, {215, 1}};
  // Missing keys start at zero, so a value type that is not expected gets an entry of its own and
  // makes the map comparison fail. Inherited properties are not in classDef.properties, hence each
  // property counts once, at the class that declares it.
  std::map<ClassId, int> counted;
  int total = 0;
  for (const auto& [id, classDef] : typeSystem_->classes()) {
    for (const auto& [name, property] : classDef.properties) {
      ++counted[property.valueClassId];
      ++total;
      // Every value type is a scalar kind or a registered class or enum.
      const ClassId type = property.valueClassId;
      // These twelve ids have neither a class nor an enum definition behind them. The same list
      // appears in ScriptModuleIdsAreNoModelNumbers, and the two must be kept in step.
      const bool scalar = type == 58 || type == 60 || type == 61 || type == 62 || type == 64 ||
                          type == 65 || type == 66 || type == 68 || type == 69 || type == 74 ||
                          type == 75 || type == 210;
      EXPECT_TRUE(scalar || findClassDef(typeSystem_, type) != nullptr ||
                  scripting::reflection::findEnumDef(typeSystem_, type) != nullptr)
          << classDef.name << "." << name;
    }
  }
  // The expected counts add up to the same 275, so a failure here along with the map comparison
  // points to an added or dropped property, while a failure of the map alone points to one that
  // changed its value type.
  EXPECT_EQ(total, 275);
  EXPECT_EQ(counted, expected);
}

TEST_F(ModelTypeSystem, EachClassOffersItsVocabulary) {
  // Own and inherited property names of a few classes, in full.
  const std::map<std::string, std::set<std::string>> expected = {
      {"scene", {"visibility", "transform", "children"}},
      {"sceneObject",
       {"identifier", "name", "hidden", "rendering_order", "layerIdentifier", "visibility",
        "transform", "children"}},
      {"screenPlane",
       {"identifier", "name", "hidden", "rendering_order", "layerIdentifier", "visibility",
        "transform", "children", "materialIdentifier", "verticalSpacing", "horizontalSpacing",
        "textureWidth", "textureHeight", "planarObjects"}},
      {"brush_texture_model", {"identifier", "name"}},
      {"div",
       {"identifier", "name", "hidden", "layerIdentifier", "width", "height", "xOffset", "yOffset",
        "marginStart", "marginEnd", "marginTop", "marginBottom", "scalingOption", "transform",
        "verticalAlignment", "horizontalAlignment", "children"}},
      {"obj", {"identifier", "name", "fileName"}},
      {"mesh",
       {"identifier", "name", "hidden", "rendering_order", "layerIdentifier", "visibility",
        "transform", "children", "surfaces", "prefabIdentifier"}},
      {"layer",
       {"identifier", "name", "hidden", "readDepth", "writeDepth", "renderingOrder", "cullMode",
        "doubleSided"}},
  };
  // propertyNames() walks the parents too: screenPlane must offer the eight names it shares with
  // sceneObject plus six for its material, spacing, texture size and planar objects.
  for (const auto& [className, names] : expected) {
    const std::vector<std::string> found =
        scripting::reflection::propertyNames(typeSystem_, &classNamed(className));
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), names) << className;
    // The set comparison above hides duplicates, for instance a name declared in both a class and
    // its parent. The plain count brings them to light.
    EXPECT_EQ(found.size(), names.size()) << className << " repeats a name";
  }
  // The string list exists through "frames"; "passTargets" uses it without registering it.
  EXPECT_EQ(findProperty(typeSystem_, classNamed("preprocessor"), "passTargets")->valueClassId,
            ids::kStringList);
  EXPECT_EQ(findProperty(typeSystem_, classNamed("sequenceTexture"), "frames")->valueClassId,
            ids::kStringList);
  // "surfaces" of a mesh is no member view: it has no change code.
  EXPECT_FALSE(findProperty(typeSystem_, classNamed("mesh"), "surfaces")->propertyId);
}

TEST_F(ModelTypeSystem, EnumsAreUnscopedAndUnnamed) {
  for (const auto& [id, enumDef] : typeSystem_->enums()) {
    EXPECT_EQ(enumDef.scopeId, 0u) << id;
    EXPECT_FALSE(enumDef.name.hasValue()) << id;
    // Equal sizes mean that names and values pair up one to one. Two names for one value would
    // make nameToValue the larger map.
    EXPECT_EQ(enumDef.valueToName.size(), enumDef.nameToValue.size()) << id;
    // Classes and enums share one number space: a property records a bare value-type id that is
    // looked up in both, so an id present in both would be ambiguous.
    EXPECT_EQ(findClassDef(typeSystem_, id), nullptr) << id;
  }
}

// Script module classes draw their ids from the same number type as the model. An overlap would
// make one id stand for two things, so every module id is tried against the classes, the enums and
// the scalar kinds.
TEST_F(ModelTypeSystem, ScriptModuleIdsAreNoModelNumbers) {
  const std::set<ClassId> scalars = {58, 60, 61, 62, 64, 65, 66, 68, 69, 74, 75, 210};
  for (ClassId id : scripting::modules::ids::kAll) {
    EXPECT_EQ(findClassDef(typeSystem_, id), nullptr) << id;
    EXPECT_EQ(scripting::reflection::findEnumDef(typeSystem_, id), nullptr) << id;
    EXPECT_EQ(scalars.count(id), 0u) << id;
    // The lookups above see only registered ids, so this one is compared directly.
    EXPECT_NE(id, ids::kSubTextureList);
  }
  // Every model number has a zero upper half.
  for (const auto& [id, classDef] : typeSystem_->classes()) EXPECT_LT(id, 1ULL << 32);
  for (const auto& [id, enumDef] : typeSystem_->enums()) EXPECT_LT(id, 1ULL << 32);
}

TEST(AddProperty, ASecondPropertyOfOneNameKeepsTheFirst) {
  scripting::reflection::TypeSystemBuilder builder;
  {
    // The inner block ends the class builder's life before build() is called on the type system
    // builder it refers to.
    scripting::reflection::ClassBuilder classBuilder(builder, "transform", ids::kTransform, 0,
                                                     nullptr);
    addProperty<Transform>(classBuilder, "X", &Transform::X);
    // Same name, different member. Pointing the second call at Y makes the winner visible: setting
    // "X" to 4 must change transform.X and leave transform.Y at 0. Had the second registration
    // won, the 4 would have landed in Y.
    addProperty<Transform>(classBuilder, "X", &Transform::Y);
  }
  TypeSystemPtr typeSystem = builder.build();
  Transform transform;
  // The handle works on the address of the local transform, which therefore has to live as long as
  // the handle is used.
  scripting::reflection::ReflectedObj handle(typeSystem, ids::kTransform, &transform);
  handle.set("X", Value(4.0));
  EXPECT_DOUBLE_EQ(transform.X, 4);
  EXPECT_DOUBLE_EQ(transform.Y, 0);
  EXPECT_EQ(*handle.findProperty("X")->propertyId, memberOffset(&Transform::X));
}

// Measures the byte offset of a member on a live object, which also works for classes with virtual
// functions and several bases, where offsetof is not guaranteed. The member must lie inside the
// given object, otherwise the difference means nothing.
template <typename C, typename M>
int32_t placeOf(const C& object, const M& member) {
  return static_cast<int32_t>(reinterpret_cast<const char*>(&member) -
                              reinterpret_cast<const char*>(&object));
}

// Change codes are the members' byte offsets in the registered class, for own members,
// inherited ones, members of a second base and collections.
TEST(ChangeCodes, AreTheMembersPlacesInTheObject) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  auto code = [&](ClassId id, const char* name) {
    const auto* property = findProperty(typeSystem, *findClassDef(typeSystem, id), name);
    EXPECT_NE(property, nullptr) << name;
    // A property that is missing or has no change code gives -1. No real member can have that
    // offset, so such a case cannot pass by accident.
    return property != nullptr && property->propertyId ? *property->propertyId : -1;
  };
  Document document;
  Plane plane;
  PlanarFlexContainer container;
  PlanarFlexItem item;
  PlanarText text;
  DefaultMaterial material;
  Preprocessor pass;
  ParticleSystem particles;
  HighPolyFace face;
  SequenceTexture sequence;
  struct Case {
    ClassId id;
    const char* name;
    int32_t place;
  };
  // Some rows measure on a relative of the named class. The screenPlane row uses a Plane, for
  // example, which works because the Plane base sits at offset 0 of a ScreenPlane. The bare
  // textures collection is itself the registered object, so its "children" has place 0.
  const std::vector<Case> cases = {
      {ids::kDocument, "prefabs", placeOf(document, document.prefabs)},
      {ids::kDocument, "cameraFar", placeOf(document, document.cameraFar)},
      {ids::kDocument, "postprocessor", placeOf(document, document.postprocessor)},
      {ids::kPlane, "materialIdentifier", placeOf(plane, plane.materialIdentifier)},
      {ids::kPlane, "identifier", placeOf(plane, plane.identifier)},
      {ids::kPlane, "textureWidth", placeOf(plane, plane.textureWidth)},
      {ids::kPlane, "planarObjects", placeOf(plane, plane.planarObjects)},
      {ids::kScreenPlane, "textureHeight", placeOf(plane, plane.textureHeight)},
      {ids::kSceneObjectBase, "children", placeOf(plane, plane.children)},
      {ids::kScene, "transform", placeOf(plane, plane.transform)},
      {ids::kPlanarFlexContainer, "flexGrow", placeOf(container, container.flexGrow)},
      {ids::kPlanarFlexContainer, "align", placeOf(container, container.align)},
      {ids::kPlanarFlexContainer, "alignContent", placeOf(container, container.alignContent)},
      {ids::kPlanarFlexItem, "minWidth", placeOf(item, item.minWidth)},
      {ids::kPlanarFlexItem, "identifier", placeOf(item, item.identifier)},
      {ids::kPlanarText, "lineSpacing", placeOf(text, text.lineSpacing)},
      {ids::kPlanarObject, "children", placeOf(text, text.children)},
      {ids::kDefaultMaterial, "blendMode", placeOf(material, material.blendMode)},
      {ids::kDefaultMaterial, "cullMode", placeOf(material, material.cullMode)},
      {ids::kPreprocessor, "passTargets", placeOf(pass, pass.passTargets)},
      {ids::kPostprocessor, "parameters", placeOf(pass, pass.parameters)},
      {ids::kParticleSystem, "config", placeOf(particles, particles.config)},
      {ids::kParticleSystem, "materialIdentifier",
       placeOf(particles, particles.materialIdentifier)},
      {ids::kHighPolyFace, "faceDistortionStrength", placeOf(face, face.faceDistortionStrength)},
      {ids::kSequenceTexture, "frames", placeOf(sequence, sequence.frames)},
      {ids::kTextures, "children", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(code(c.id, c.name), c.place) << c.id << "." << c.name;
  // Every member view of one class has a code of its own.
  for (const auto& [id, classDef] : typeSystem->classes()) {
    // Maps each code to the first name that used it. It is filled afresh for each class, as codes
    // are offsets and repeat freely between classes.
    std::map<int32_t, std::string> seen;
    for (const std::string& name : scripting::reflection::propertyNames(typeSystem, &classDef)) {
      const auto* property = findProperty(typeSystem, classDef, name);
      // Properties without a change code, such as "surfaces" of a mesh, are no member views and
      // cannot clash.
      if (!property->propertyId) continue;
      // emplace() does not overwrite: on a clash, fresh is false and it points to the earlier
      // name, which the message prints next to the new one. Inherited names are included, so a
      // clash between an own and an inherited member is found too.
      const auto [it, fresh] = seen.emplace(*property->propertyId, name);
      EXPECT_TRUE(fresh) << classDef.name << ": " << name << " and " << it->second;
    }
  }
}

// A type system whose classes report every change to `reports`, by property id.
TypeSystemPtr reportingTypeSystem(std::vector<int>& reports) {
  // The maps are copied out, because the type system that owns them is a temporary and is released
  // at the end of the statement. The copies can then be changed before a new type system is built
  // from them.
  scripting::reflection::ClassDefMap classes = createModelTypeSystem()->classes();
  scripting::reflection::EnumDefMap enums = createModelTypeSystem()->enums();
  for (auto& [id, classDef] : classes) {
    // Replaces the callback of every class, including those registered without one. The vector is
    // captured by reference, so it must outlive all use of the returned type system.
    classDef.propertyChangedCallback = [&reports](void*, int propertyId) {
      reports.push_back(propertyId);
    };
  }
  return std::make_shared<const scripting::reflection::TypeSystem>(std::move(classes),
                                                                   std::move(enums));
}

// Each set is made twice: only the first changes the member, so only it is reported.
TEST(ChangeReports, ASetToTheStoredValueReportsNothing) {
  // Declared before the type system, whose callbacks refer to it, and so destroyed after it.
  std::vector<int> reports;
  const TypeSystemPtr typeSystem = reportingTypeSystem(reports);
  PlanarText text;
  PlanarFlexItem item;
  Layer layer;
  SceneObject object;
  Dimen dimen(5, Dimen::Unit::Percent);
  Visibility frontOnly{false, true, false};
  struct Case {
    const char* name;
    scripting::reflection::ReflectedObj handle;
    Value value;
  };
  // The cases run in this order on shared objects, and each value must differ from what the member
  // holds when its turn comes; otherwise the first set would report nothing either.
  std::vector<Case> cases;
  cases.push_back({"text", wrapModelObject(typeSystem, text), Value(std::string("hi"))});
  cases.push_back({"isDynamicText", wrapModelObject(typeSystem, text), Value(true)});
  cases.push_back({"color", wrapModelObject(typeSystem, text), Value(7LL)});
  cases.push_back({"maxLines", wrapModelObject(typeSystem, text), Value(3LL)});
  // Relies on the case before it: maxLines holds 3 by now, so null clears it and counts as a
  // change. With the two cases swapped, null would meet an unset optional and give no report.
  cases.push_back({"maxLines", wrapModelObject(typeSystem, text), Value(nullptr)});
  cases.push_back(
      {"fontSize", wrapModelObject(typeSystem, text), memberView(typeSystem, ids::kDimen, dimen)});
  cases.push_back({"lineSpacing", wrapModelObject(typeSystem, text),
                   memberView(typeSystem, ids::kDimen, dimen)});
  // Enum members are set by the name of the value, so this case and those for align and cullMode
  // also go through the conversion from string.
  cases.push_back({"scalingOption", wrapModelObject(typeSystem, text), Value(std::string("fill"))});
  cases.push_back({"flexGrow", wrapModelObject(typeSystem, item), Value(2.0)});
  cases.push_back({"align", wrapModelObject(typeSystem, item), Value(std::string("center"))});
  cases.push_back({"cullMode", wrapModelObject(typeSystem, layer), Value(std::string("front"))});
  cases.push_back({"hidden", wrapModelObject(typeSystem, object), Value(true)});
  cases.push_back({"rendering_order", wrapModelObject(typeSystem, object), Value(4LL)});
  cases.push_back({"visibility", wrapModelObject(typeSystem, object),
                   memberView(typeSystem, ids::kVisibility, frontOnly)});
  for (Case& c : cases) {
    // Starts each case from an empty list. After the two equal sets, a size of 2 would mean that
    // the comparison with the stored value is missing, and 0 that the change itself went
    // unreported.
    reports.clear();
    c.handle.set(c.name, c.value);
    c.handle.set(c.name, c.value);
    EXPECT_EQ(reports.size(), 1u) << c.name;
  }
  // The count alone does not show that the right value arrived, so two members are read back: the
  // optional cleared by null and the struct copied through a view.
  EXPECT_EQ(text.maxLines.hasValue(), false);
  EXPECT_EQ(object.visibility, frontOnly);

  reports.clear();  // null on an unset optional changes nothing
  wrapModelObject(typeSystem, text).set("maxLines", Value(nullptr));
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace plimo::fx::model
