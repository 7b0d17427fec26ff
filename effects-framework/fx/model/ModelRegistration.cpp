#include "effects-framework/fx/model/ModelRegistration.h"

#include <stdexcept>
#include <string>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/RegistrationGroups.h"

namespace plimo::fx::model {

namespace {

TypeSystemPtr buildTypeSystem(platform::ILogger* logger) {
  scripting::reflection::TypeSystemBuilder builder;
  // In the order of the class table; collection classes come in with their first property.
  registration::registerDocument(builder);
  registration::registerVectors(builder);
  registration::registerListsAndScene(builder, logger);
  registration::registerAssets(builder, logger);
  registration::registerSceneObjectBase(builder, logger);
  registration::registerPlanarObjects(builder, logger);
  registration::registerSceneContent(builder, logger);
  registration::registerTransform(builder);
  registration::registerAudioAndParticles(builder, logger);
  registration::registerTransform2d(builder);
  registration::registerScriptAndVisibility(builder);
  registration::registerEnums(builder);
  return builder.build();
}

}  // namespace

TypeSystemPtr createModelTypeSystem() { return buildTypeSystem(nullptr); }

void addVectorClasses(scripting::reflection::TypeSystemBuilder& builder) {
  registration::registerVectors(builder);
}

TypeSystemPtr createModelTypeSystem(platform::ILogger& logger) { return buildTypeSystem(&logger); }

int32_t propertyIdOf(ClassId classId, const std::string& name) {
  static const TypeSystemPtr typeSystem = createModelTypeSystem();
  const scripting::reflection::ClassDef* classDef =
      scripting::reflection::findClassDef(typeSystem, classId);
  if (classDef == nullptr) throw std::out_of_range("No model class " + classIdText(classId));
  const auto* property = scripting::reflection::findProperty(typeSystem, *classDef, name);
  if (property == nullptr || !property->propertyId) {
    throw std::out_of_range("No property \"" + name + "\" in model class " + classDef->name);
  }
  return *property->propertyId;
}

void makeParserTables(ParserTables& tables) {
  tables.listElements = {
      {ids::kMaterialList, ids::kMaterialBase},
      {ids::kLayerList, ids::kLayer},
      {ids::kSoundList, ids::kSound},
      {ids::kPrefabList, ids::kPrefabBase},
      {ids::kTextureList, ids::kTextureBase},
      {ids::kSceneObjectList, ids::kSceneObjectBase},
      {ids::kSubTextureList, ids::kSubTexture},
      {ids::kPlanarObjectList, ids::kPlanarObject},
      {ids::kFontList, ids::kFontBase},
      {ids::kPassBufferList, ids::kPassBuffer},
      {ids::kShaderParameterList, ids::kShaderParameter},
      {ids::kSurfaceList, ids::kSurface},
      {ids::kStringList, ids::kString},
      {ids::kAudioTransformList, ids::kAudioTransform},
      {ids::kAudioTransformParameterList, ids::kAudioTransformParameter},
  };
  tables.substitutes = {{ids::kOptionalDimen, ids::kDimen}};
}

std::optional<ClassId> findListElement(const ParserTables& tables, ClassId listType) {
  const auto it = tables.listElements.find(listType);
  if (it == tables.listElements.end()) return std::nullopt;
  return it->second;
}

bool isSubstitute(const ParserTables& tables, ClassId expected, ClassId classId) {
  const auto it = tables.substitutes.find(expected);
  return it != tables.substitutes.end() && it->second == classId;
}

}  // namespace plimo::fx::model
