/*
 * Checks the numeric ids that registered properties carry. One test walks the classes of a new
 * type system and looks for clashes, one compares propertyIdOf with offsets measured on live
 * objects, and one asks for names and classes that do not exist. Moving a member within its struct
 * changes its id, so an id has meaning just for the layout it was built with.
 */
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelRegistration.h"

namespace plimo::fx::model {
namespace {

using scripting::reflection::ClassDef;
using scripting::reflection::TypeSystemPtr;

// Measures on a real object because offsetof is only conditionally supported for classes that are
// not standard layout. The member must belong to the object passed with it; inherited ones work
// too.
template <typename C, typename M>
int32_t byteOffset(const C& object, const M& member) {
  return static_cast<int32_t>(reinterpret_cast<const char*>(&member) -
                              reinterpret_cast<const char*>(&object));
}

// Within every class, own and inherited properties that carry an id carry different ones.
TEST(PropertyIds, NoTwoPropertiesOfOneClassShareAnId) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  for (const auto& [id, classDef] : typeSystem->classes()) {
    std::map<int32_t, std::string> seen;
    for (const std::string& name : scripting::reflection::propertyNames(typeSystem, &classDef)) {
      const auto* property = scripting::reflection::findProperty(typeSystem, classDef, name);
      if (property == nullptr || !property->propertyId) continue;
      // emplace keeps the first entry, so on a clash "it" points to the earlier property and the
      // message can name both.
      const auto [it, fresh] = seen.emplace(*property->propertyId, name);
      EXPECT_TRUE(fresh || it->second == name)
          << classDef.name << ": \"" << name << "\" and \"" << it->second << "\"";
    }
  }
}

// The id is the member's place in the object, for own members, inherited ones and members of a
// second base.
TEST(PropertyIds, AreMemberOffsets) {
  Plane plane;
  EXPECT_EQ(propertyIdOf(ids::kPlane, "materialIdentifier"),
            byteOffset(plane, plane.materialIdentifier));
  EXPECT_EQ(propertyIdOf(ids::kPlane, "identifier"), byteOffset(plane, plane.identifier));
  EXPECT_EQ(propertyIdOf(ids::kPlane, "textureWidth"), byteOffset(plane, plane.textureWidth));
  EXPECT_NE(propertyIdOf(ids::kPlane, "materialIdentifier"),
            propertyIdOf(ids::kPlane, "identifier"));
  // The inherited member has the same offset in the derived class as in Plane itself.
  EXPECT_EQ(propertyIdOf(ids::kScreenPlane, "textureHeight"),
            propertyIdOf(ids::kPlane, "textureHeight"));

  PlanarFlexContainer container;
  EXPECT_EQ(propertyIdOf(ids::kPlanarFlexContainer, "flexGrow"),
            byteOffset(container, container.flexGrow));
  EXPECT_EQ(propertyIdOf(ids::kPlanarFlexContainer, "identifier"),
            byteOffset(container, container.identifier));

  DefaultMaterial material;
  EXPECT_EQ(propertyIdOf(ids::kDefaultMaterial, "blendMode"),
            byteOffset(material, material.blendMode));
  EXPECT_EQ(propertyIdOf(ids::kDefaultMaterial, "cullMode"),
            byteOffset(material, material.cullMode));
}

TEST(PropertyIds, UnknownClassOrPropertyIsRefused) {
  EXPECT_THROW(propertyIdOf(ids::kPlane, "noSuchProperty"), std::out_of_range);
  EXPECT_THROW(propertyIdOf(ids::ClassId{999999}, "identifier"), std::out_of_range);
}

}  // namespace
}  // namespace plimo::fx::model
