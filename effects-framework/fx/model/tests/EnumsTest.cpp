// The twenty enums of the document: every word and number both ways, the words of one enum
// refused by another, the conversions through real properties and the registration errors.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/tests/ReflectionErrorOf.h"

namespace plimo::fx::model {
namespace {

using scripting::reflection::ReflectedObj;
using scripting::reflection::ReflectionError;

using testsupport::errorOf;

// The position of a word in its list is the number of the enum value, so the order matters as much
// as the spelling: in {"wrap", "noWrap"} the first is 0 and the second 1. Many words appear in
// several lists with different numbers, such as "center" or "stretch", which is why each lookup
// needs the enum's id.
const std::vector<std::pair<ClassId, std::vector<const char*>>> kEnums = {
    {109, {"gyro", "worldTracker"}},
    {110, {"plane", "movingObject"}},
    {96, {"add", "subtract", "multiply", "screen", "replace", "alpha"}},
    {79, {"normal", "add", "multiply"}},
    {98, {"px", "dp", "percent", "ldp"}},
    {201, {"top", "center", "bottom"}},
    {202, {"left", "center", "right"}},
    {143, {"fit", "fill", "fitWidth", "fitHeight", "stretch", "ignore"}},
    {113, {"full", "withoutMouth", "fullWithHalo", "withoutMouthWithHalo"}},
    {117, {"back", "front"}},
    {121, {"back", "front"}},
    {199, {"left", "center", "right"}},
    {200, {"top", "center", "bottom"}},
    {206, {"row", "rowReverse", "column", "columnReverse"}},
    {205, {"wrap", "noWrap"}},
    {204,
     {"auto", "flexStart", "flexEnd", "center", "baseline", "stretch", "spaceBetween",
      "spaceAround"}},
    {207, {"flexStart", "flexEnd", "center", "spaceBetween", "spaceAround"}},
    {208, {"preprocessor", "main", "postprocessor", "faceDistortionProcessor"}},
    {132, {"integer", "float", "boolean"}},
    {209, {"vertex", "refraction"}},
};

TEST(Enums, EveryNameAndValueBothWays) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  // Guards the table itself, since a row dropped by accident would otherwise just mean less
  // testing.
  ASSERT_EQ(kEnums.size(), 20u);
  for (const auto& [id, names] : kEnums) {
    // Adds the enum's id to any failure in this pass of the loop; the words alone would not tell
    // the enums apart.
    SCOPED_TRACE(id);
    const auto* enumDef = scripting::reflection::findEnumDef(typeSystem, id);
    ASSERT_NE(enumDef, nullptr);
    // Equal sizes in both directions rule out extra words and second names for one value, which
    // the loop below would not notice.
    EXPECT_EQ(enumDef->valueToName.size(), names.size());
    EXPECT_EQ(enumDef->nameToValue.size(), names.size());
    for (size_t value = 0; value < names.size(); ++value) {
      EXPECT_EQ(enumDef->toSerialized(static_cast<long long>(value)), names[value]);
      EXPECT_EQ(enumDef->fromSerialized(names[value]), static_cast<long long>(value));
      // The same mapping through the generic value form that properties use, where an enum travels
      // as text and never as its number.
      EXPECT_EQ(std::get<std::string>(enumToValue(typeSystem, id, value)), names[value]);
      EXPECT_EQ(enumFromValue(typeSystem, id, std::string(names[value])),
                static_cast<long long>(value));
    }
    // A lambda may not capture a structured binding before C++20.
    const auto pastTheEnd = static_cast<long long>(names.size());
    EXPECT_EQ(errorOf([&] { enumDef->toSerialized(pastTheEnd); }),
              "Value not defined for this enum. Please check your EnumBuilder.");
  }
}

TEST(Enums, ThroughTheProperties) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  // There are two kinds of refusal: a text that is no word of this enum, and a value that is not
  // text at all.
  const std::string undefined = "Value not defined for this enum. Please check your EnumBuilder.";
  const std::string notText = "Type mismatch. Expected: string";

  PlanarImage image;
  ReflectedObj imageHandle(typeSystem, ids::kPlanarImage, &image);
  imageHandle.set("scalingOption", std::string("fitWidth"));
  EXPECT_EQ(static_cast<int>(image.scalingOption), 2);
  // Words are matched exactly, so a different case or an underscore is enough for a refusal.
  for (const char* word : {"FIT_WIDTH", "fitwidth", "FitWidth", ""}) {
    EXPECT_EQ(errorOf([&] { imageHandle.set("scalingOption", std::string(word)); }), undefined)
        << word;
  }
  // Still the value from the first set, so the refused words did not touch the member.
  EXPECT_EQ(static_cast<int>(image.scalingOption), 2);
  // 2 is the very number stored for "fitWidth", yet numbers are refused as input: a property takes
  // only the word.
  EXPECT_EQ(errorOf([&] { imageHandle.set("scalingOption", 2LL); }), notText);
  EXPECT_EQ(errorOf([&] { imageHandle.set("scalingOption", 2.0); }), notText);
  EXPECT_EQ(errorOf([&] { imageHandle.set("scalingOption", nullptr); }), notText);

  DefaultMaterial material;
  ReflectedObj materialHandle(typeSystem, ids::kDefaultMaterial, &material);
  // "normal" is a blend mode of BlendedMaterial but not of DefaultMaterial, although both
  // properties have the same name.
  EXPECT_EQ(errorOf([&] { materialHandle.set("blendMode", std::string("normal")); }), undefined);
  materialHandle.set("blendMode", std::string("screen"));
  EXPECT_EQ(static_cast<int>(material.blendMode), 3);
  // Assigned directly in C++, which shows that get reads the member itself and not a word
  // remembered from the last set.
  material.blendMode = DefaultMaterial::BlendMode::Alpha;
  EXPECT_EQ(std::get<std::string>(materialHandle.get("blendMode")), "alpha");
  BlendedMaterial blended;
  ReflectedObj blendedHandle(typeSystem, ids::kBlendedMaterial, &blended);
  blendedHandle.set("blendMode", std::string("multiply"));
  EXPECT_EQ(static_cast<int>(blended.blendMode), 2);
  // "multiply" is 2 in both blend enums and cannot tell them apart. "add" can: it is 1 here and 0
  // for a default material.
  blendedHandle.set("blendMode", std::string("add"));
  EXPECT_EQ(static_cast<int>(blended.blendMode), 1);

  PlanarFlexContainer container;
  ReflectedObj containerHandle(typeSystem, ids::kPlanarFlexContainer, &container);
  // One word set on two properties gives two numbers, 3 for justifyContent and 6 for alignItems,
  // because each property looks in its own list.
  containerHandle.set("justifyContent", std::string("spaceBetween"));
  containerHandle.set("alignItems", std::string("spaceBetween"));
  EXPECT_EQ(static_cast<int>(container.justifyContent), 3);
  EXPECT_EQ(static_cast<int>(container.alignItems), 6);
  // "auto" is known to the list alignItems uses but not to that of justifyContent.
  EXPECT_EQ(errorOf([&] { containerHandle.set("justifyContent", std::string("auto")); }),
            undefined);

  PlanarFlexItem item;
  ReflectedObj itemHandle(typeSystem, ids::kPlanarFlexItem, &item);
  // An optional enum starts empty and reads as null.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(itemHandle.get("align")));
  itemHandle.set("align", std::string("baseline"));
  EXPECT_EQ(static_cast<int>(item.align.value()), 4);
  EXPECT_EQ(std::get<std::string>(itemHandle.get("align")), "baseline");
  // A number is refused here just as for a plain enum, and the "baseline" stored before, value 4,
  // stays.
  EXPECT_EQ(errorOf([&] { itemHandle.set("align", 1LL); }), notText);
  EXPECT_EQ(static_cast<int>(item.align.value()), 4);
  // Null empties an optional enum, whereas the plain scalingOption above refuses it as not being
  // text.
  itemHandle.set("align", nullptr);
  EXPECT_FALSE(item.align.hasValue());
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(itemHandle.get("align")));

  Camera camera;
  ReflectedObj cameraHandle(typeSystem, ids::kCamera, &camera);
  cameraHandle.set("updateSource", std::string("worldTracker"));
  EXPECT_EQ(std::get<std::string>(cameraHandle.get("updateSource")), "worldTracker");
  // "plane" is a valid word, but of another enum in the table.
  EXPECT_EQ(errorOf([&] { cameraHandle.set("updateSource", std::string("plane")); }), undefined);

  Layer layer;
  ReflectedObj layerHandle(typeSystem, ids::kLayer, &layer);
  // A layer's cull mode is optional, so unset is a state of its own, distinct from "back" and
  // "front".
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(layerHandle.get("cullMode")));
  layerHandle.set("cullMode", std::string("front"));
  EXPECT_EQ(std::get<std::string>(layerHandle.get("cullMode")), "front");
  layerHandle.set("cullMode", nullptr);
  EXPECT_FALSE(layer.cullMode.hasValue());

  HighPolyFace face;
  ReflectedObj faceHandle(typeSystem, ids::kHighPolyFace, &face);
  faceHandle.set("indicesType", std::string("fullWithHalo"));
  EXPECT_EQ(static_cast<int>(face.indicesType), 2);
}

// Builds one enum by hand, apart from the model's registration, so that clashing entries can be
// added without disturbing the real type system.
TEST(Enums, RegistrationRefusesASecondMapping) {
  scripting::reflection::TypeSystemBuilder builder;
  scripting::reflection::EnumBuilder enumBuilder(builder, ids::kFlexWrap, 0,
                                                 wemble::Optional<std::string>());
  enumBuilder.addValue(FlexWrap::Wrap, "wrap");
  // The same value with a second word is refused before anything is stored, so "again" is absent
  // from the map at the end.
  EXPECT_EQ(errorOf([&] { enumBuilder.addValue(FlexWrap::Wrap, "again"); }),
            "There is already a mapping for this enum value defined.");
  // The same word for a second value is refused too, but only after the value-to-name entry has
  // been made.
  EXPECT_EQ(errorOf([&] { enumBuilder.addValue(FlexWrap::NoWrap, "wrap"); }),
            "There is already a mapping for this serialized value defined.");
  // The value of the refused name stays readable in the value-to-name direction.
  const auto& enumDef = enumBuilder.enumDef();
  EXPECT_EQ(enumDef.toSerialized(1), "wrap");
  // The word keeps its first meaning. After the refusal the directions differ: 1 gives "wrap",
  // while "wrap" gives 0.
  EXPECT_EQ(enumDef.fromSerialized("wrap"), 0);
  EXPECT_EQ(enumDef.valueToName.count(0), 1u);
  EXPECT_EQ(enumDef.nameToValue.count("again"), 0u);
}

}  // namespace
}  // namespace plimo::fx::model
