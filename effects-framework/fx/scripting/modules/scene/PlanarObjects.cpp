// Planar objects: the lookups of planar children on planes and planar objects, the layout and
// text members of the planar classes, the text alignment handle and the five enumerations of
// layout and text alignment. Every change is emitted on the object's own change signal.
#include <utility>

#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/scene/SceneBindings.h"

namespace plimo::fx::scripting::api::reactive_scene_module {
namespace {

namespace ids = model::ids;
namespace bind = reflection::binding;
using model::PlanarObject;
using model::PlanarText;
using Children = model::ModelCollection<PlanarObject>;

// Sink name given with the bindings of "hidden" and "text", the two members here that are bound
// through env.
constexpr char kPlanarSink[] = "ReactiveSceneModule/PlanarObject";

// The first child of that name, exactly (the children's name index).
const PlanarObject* directChild(const Children& children, const std::string& name) {
  // A linear scan that passes over null entries; the comparison is case-sensitive.
  for (const std::shared_ptr<PlanarObject>& child : children) {
    if (child != nullptr && child->name == name) return child.get();
  }
  return nullptr;
}

// The one descendant of that name below `children`; a second match anywhere is an error.
const PlanarObject* findDescendant(const Children& children, const std::string& name) {
  // This level is searched before any subtree, so a direct child already counts as the match when
  // the recursion starts.
  const PlanarObject* result = directChild(children, name);
  for (const std::shared_ptr<PlanarObject>& child : children) {
    if (child == nullptr) continue;
    // The walk goes on after a match, because it has to find out whether another subtree holds the
    // name too. With a direct child "label" and a grandchild "label", result is already set when
    // the grandchild turns up, and the lookup throws.
    if (const PlanarObject* found = findDescendant(child->children, name)) {
      if (result != nullptr) {
        throw ScriptingException("More than one planar child with the same name found: " + name);
      }
      result = found;
    }
  }
  // Null when nothing matched; the recursion reads this as no match in the subtree, and planarFind
  // turns it into an exception.
  return result;
}

// An unchecked downcast: T must be the class the property is registered on, or one of its bases.
template <typename T>
T& as(void* payload) {
  return static_cast<T&>(planarOf(payload));
}

// The name must be the model's property name, which is not always the name scripts use. The keys
// are computed once at registration and captured by the setters.
int32_t keyOf(reflection::ClassId classId, const char* name) {
  return model::propertyIdOf(classId, name);
}

// Write-only: a stored value that differs is emitted under the key.
template <typename T, typename Convert>
void addDirectProperty(ClassBuilder& c, const char* name, int32_t key, Convert convert) {
  // The contract of convert: check the value, store it if it differs, and return true only if
  // something was stored.
  reflection::addWriteOnlyProperty(c, name,
                                   [key, convert](const TypeSystemPtr& ts, void* o, Value value) {
                                     T& object = as<T>(o);
                                     // The store happens inside convert, before the emit, so
                                     // listeners already read the new value. If convert throws,
                                     // nothing is emitted.
                                     if (convert(ts, object, value))
                                       object.attachments.propertyChanged.emit(key);
                                   });
}

// The value of a dimension member; its unit stays.
template <typename T>
void addDimenValue(ClassBuilder& c, const char* name, model::Dimen T::*member, int32_t key) {
  addDirectProperty<T>(c, name, key, [member](const TypeSystemPtr&, T& object, const Value& v) {
    // Converted before the member is touched, so a value of the wrong type leaves the dimension as
    // it was.
    const float value = reflection::toFloat(v);
    model::Dimen& dimen = object.*member;
    // Compares the number only. Writing 20 over a width of 10 stores 20 in the old unit and emits;
    // writing 20 again does neither.
    if (dimen.value == value) return false;
    dimen.value = value;
    return true;
  });
}

template <typename T, typename Enum>
void addEnumeration(ClassBuilder& c, const char* name, Enum T::*member, reflection::ClassId enumId,
                    int32_t key) {
  // The compiler can't check that enumId belongs to Enum, so each call has to pair them correctly.
  addDirectProperty<T>(c, name, key,
                       [member, enumId](const TypeSystemPtr& ts, T& object, const Value& v) {
                         // The number is cast without a range check here, so the values given in
                         // registerEnumerations must equal the model's enumerators.
                         const Enum value = static_cast<Enum>(enumValueOf(ts, enumId, v));
                         if (object.*member == value) return false;
                         object.*member = value;
                         return true;
                       });
}

// The name does double duty as script property and as model property for the key, so here both
// must be spelled the same.
struct DimenField {
  const char* name;
  model::Dimen PlanarObject::*field;
};
const DimenField kDimenFields[] = {
    {"width", &PlanarObject::width},
    {"height", &PlanarObject::height},
    {"marginStart", &PlanarObject::marginStart},
    {"marginEnd", &PlanarObject::marginEnd},
    {"marginTop", &PlanarObject::marginTop},
    {"marginBottom", &PlanarObject::marginBottom},
    {"xOffset", &PlanarObject::xOffset},
    {"yOffset", &PlanarObject::yOffset},
};

void addPlanarMaterial(ClassBuilder& c, std::function<std::string&(void*)> field, int32_t key) {
  // The report is built from the object at the time of the call, so one registration serves all
  // objects of the class.
  addMaterialProperty(c, std::move(field),
                      [key](void* o) { return planarReport(planarOf(o), key); });
}

void registerPlanarObject(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  // No creator is passed, unlike for the concrete planar classes, which name this one as their
  // base and so share its members.
  ClassBuilder c(builder, "PlanarObject", ids::kPlanarObject, 0, nullptr);
  bind::addGetter(c, "name", [](const TypeSystemPtr&, void* o) { return Value(planarOf(o).name); });
  const int32_t hiddenKey = keyOf(ids::kPlanarObject, "hidden");
  // The accessor returns a reference to the flag, which lets the binding write it; the change is
  // then reported under hiddenKey.
  addBoolProperty(
      env, c, "hidden", [](void* o) -> bool& { return planarOf(o).hidden; },
      [hiddenKey](void* o) { return planarReport(planarOf(o), hiddenKey); }, kPlanarSink);
  for (const DimenField& f : kDimenFields) {
    // For "marginTop", the row supplies the member, the script name and the name behind the key.
    addDimenValue<PlanarObject>(c, f.name, f.field, keyOf(ids::kPlanarObject, f.name));
  }
  addEnumeration<PlanarObject>(c, "scalingOption", &PlanarObject::scalingOption,
                               ids::kScalingOption, keyOf(ids::kPlanarObject, "scalingOption"));
  addEnumeration<PlanarObject>(c, "horizontalAlignment", &PlanarObject::horizontalAlignment,
                               ids::kHorizontalAlignment,
                               keyOf(ids::kPlanarObject, "horizontalAlignment"));
  addEnumeration<PlanarObject>(c, "verticalAlignment", &PlanarObject::verticalAlignment,
                               ids::kVerticalAlignment,
                               keyOf(ids::kPlanarObject, "verticalAlignment"));
  // Seen here only as a container, the type that addPlanarLookups works on, so the same lookups
  // can be added to other classes that hold planar children.
  addPlanarLookups(c, [](void* o) -> const model::PlanarObjectContainer& { return planarOf(o); });
  // The handle is made anew on each read from the object itself, and there is no setter to replace
  // the transform as a whole.
  bind::addGetter(
      c, "transform",
      [&env](const TypeSystemPtr& ts, void* o) {
        return makeTransform2dHandle(ts, env, planarOf(o));
      },
      modules::ids::kTransform2DWrapper);
  bind::addGetter(
      c, "bounds",
      [&env](const TypeSystemPtr& ts, void* o) { return makeBoundsHandle(ts, env, planarOf(o)); },
      modules::ids::kBounds2D);
}

void registerPlanarText(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  ClassBuilder c(builder, "PlanarText", ids::kPlanarText, ids::kPlanarObject,
                 &model::createObject<PlanarText, ids::kPlanarText>);
  addPlanarMaterial(
      c, [](void* o) -> std::string& { return as<PlanarText>(o).materialIdentifier; },
      keyOf(ids::kPlanarText, "materialIdentifier"));
  const int32_t textKey = keyOf(ids::kPlanarText, "text");
  reflection::PropertyDef(
      "text",
      [](const TypeSystemPtr& ts, void* o) {
        // A snapshot of the current text; a script that keeps it does not see later changes.
        return reflection::wrapStringValue(ts, as<PlanarText>(o).text);
      },
      [&env, textKey](const TypeSystemPtr& ts, void* o, Value value) {
        PlanarText& text = as<PlanarText>(o);
        // Text may follow a signal, so storing and reporting are left to bindString, which gets a
        // reference to the member and a report for this object and key.
        bindString(env, ts, value, text.text, planarReport(text, textKey), kPlanarSink);
      },
      std::nullopt, modules::ids::kStringValue)
      .addTo(c);
  addDimenValue<PlanarText>(c, "fontSize", &PlanarText::fontSize,
                            keyOf(ids::kPlanarText, "fontSize"));
  addDirectProperty<PlanarText>(c, "scaleToFit", keyOf(ids::kPlanarText, "scaleToFit"),
                                [](const TypeSystemPtr&, PlanarText& text, const Value& v) {
                                  const bool value = reflection::toBool(v);
                                  if (text.scaleToFit == value) return false;
                                  text.scaleToFit = value;
                                  return true;
                                });
  // Null clears the limit. Optionals compare by presence first, so null over an empty limit
  // changes nothing, while null over 3 empties it and emits.
  addDirectProperty<PlanarText>(c, "maxLines", keyOf(ids::kPlanarText, "maxLines"),
                                [](const TypeSystemPtr&, PlanarText& text, const Value& v) {
                                  wemble::Optional<int64_t> value;
                                  // The checked 64-bit read: NaN and numbers beyond the range are
                                  // mismatches.
                                  if (!std::holds_alternative<std::nullptr_t>(v))
                                    value = reflection::toInt64(v);
                                  if (text.maxLines == value) return false;
                                  text.maxLines = value;
                                  return true;
                                });
  // Scripts say "tracking", the model says spacing; the key has to use the model's name.
  addDimenValue<PlanarText>(c, "tracking", &PlanarText::spacing,
                            keyOf(ids::kPlanarText, "spacing"));
  // Script name "leading", model name lineSpacing, with the key again taken from the model's name.
  addDirectProperty<PlanarText>(
      c, "leading", keyOf(ids::kPlanarText, "lineSpacing"),
      [](const TypeSystemPtr&, PlanarText& text, const Value& v) {
        wemble::Optional<model::Dimen> value;
        if (!std::holds_alternative<std::nullptr_t>(v)) {
          const float number = static_cast<float>(reflection::toDouble(v));
          // A number carries no unit, so the present unit is kept, and Px is used when no spacing
          // is set. Clearing with null therefore also forgets the unit: a 2 written afterwards
          // means 2 Px.
          const model::Dimen::Unit unit =
              text.lineSpacing ? text.lineSpacing->unit : model::Dimen::Unit::Px;
          value = model::Dimen(number, unit);
        }
        if (text.lineSpacing == value) return false;
        text.lineSpacing = value;
        return true;
      });
  bind::addGetter(
      c, "alignment",
      [](const TypeSystemPtr& ts, void* o) {
        // The handle refers to the text object itself, so writes through it change this text and
        // emit on its signal.
        return wrapHandle(ts, modules::ids::kTextAlignmentWrapper, &as<PlanarText>(o));
      },
      modules::ids::kTextAlignmentWrapper);
}

void registerTextAlignment(reflection::TypeSystemBuilder& builder) {
  ClassBuilder c(builder, "TextAlignmentWrapper", modules::ids::kTextAlignmentWrapper, 0, nullptr);
  // Both directions share the one key of the alignment property, so a listener can't tell from the
  // key which of them changed.
  const int32_t key = keyOf(ids::kPlanarText, "alignment");
  // The handle's payload is a pointer to the text, not the text itself, hence the two
  // dereferences.
  auto textOf = [](void* o) -> PlanarText& { return **static_cast<PlanarText**>(o); };
  reflection::addWriteOnlyProperty(
      c, "horizontal", [key, textOf](const TypeSystemPtr& ts, void* o, Value value) {
        PlanarText& text = textOf(o);
        const auto alignment =
            static_cast<model::TextAlignment>(enumValueOf(ts, ids::kTextAlignment, value));
        // Writing the present value again returns early, so listeners hear only of real changes.
        if (text.alignment.horizontal == alignment) return;
        text.alignment.horizontal = alignment;
        text.attachments.propertyChanged.emit(key);
      });
  // Same course as "horizontal", but with its own enumeration: the two have different value names
  // and must not be swapped.
  reflection::addWriteOnlyProperty(
      c, "vertical", [key, textOf](const TypeSystemPtr& ts, void* o, Value value) {
        PlanarText& text = textOf(o);
        const auto alignment = static_cast<model::VerticalTextAlignment>(
            enumValueOf(ts, ids::kVerticalTextAlignment, value));
        if (text.alignment.vertical == alignment) return;
        text.alignment.vertical = alignment;
        text.attachments.propertyChanged.emit(key);
      });
}

}  // namespace

// Each lookup keeps its own copy of containerOf and calls it on every use, so the children are
// searched as they are at that time.
void addPlanarLookups(ClassBuilder& c,
                      std::function<const model::PlanarObjectContainer&(void*)> containerOf) {
  addLookup(c, "planarChild",
            [containerOf](void* r, const std::string& name) -> const PlanarObject& {
              // The callback returns a reference and so has no way to express absence; a missing
              // child must become an exception.
              const PlanarObject* found = directChild(containerOf(r).planarChildren(), name);
              if (found == nullptr) throw ScriptingException("Planar child not found: " + name);
              return *found;
            });
  addLookup(c, "planarFind",
            [containerOf](void* r, const std::string& name) -> const PlanarObject& {
              // Searches all levels, so it can also fail with the exception for an ambiguous name,
              // which planarChild never throws.
              const PlanarObject* found = findDescendant(containerOf(r).planarChildren(), name);
              if (found == nullptr) throw ScriptingException("Planar child not found: " + name);
              return *found;
            });
}

// PlanarObject comes first, as the classes after it give its id as their base.
void registerPlanarClasses(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  registerPlanarObject(builder, env);
  {
    ClassBuilder c(builder, "PlanarImage", ids::kPlanarImage, ids::kPlanarObject,
                   &model::createObject<model::PlanarImage, ids::kPlanarImage>);
    addPlanarMaterial(
        c, [](void* o) -> std::string& { return as<model::PlanarImage>(o).materialIdentifier; },
        keyOf(ids::kPlanarImage, "materialIdentifier"));
  }
  // This class and the next two add no members of their own, so a temporary builder is enough;
  // they differ from PlanarObject in id, name and creator.
  ClassBuilder(builder, "PlanarFlexContainer", ids::kPlanarFlexContainer, ids::kPlanarObject,
               &model::createObject<model::PlanarFlexContainer, ids::kPlanarFlexContainer>);
  ClassBuilder(builder, "PlanarFlexItem", ids::kPlanarFlexItem, ids::kPlanarObject,
               &model::createObject<model::PlanarFlexItem, ids::kPlanarFlexItem>);
  ClassBuilder(builder, "PlanarDiv", ids::kPlanarDiv, ids::kPlanarObject,
               &model::createObject<model::PlanarDiv, ids::kPlanarDiv>);
  registerPlanarText(builder, env);
  registerTextAlignment(builder);
}

// These numbers are cast straight to the model's enums by the setters above. Renumbering a value
// here without the matching enumerator would store a different option: STRETCH, for instance,
// arrives as 4 in scalingOption.
void registerEnumerations(reflection::TypeSystemBuilder& builder) {
  reflection::EnumBuilder(builder, ids::kScalingOption, 0, std::string("ScalingOption"))
      .addValue(0, "FIT")
      .addValue(1, "FILL")
      .addValue(2, "FIT_WIDTH")
      .addValue(3, "FIT_HEIGHT")
      .addValue(4, "STRETCH")
      .addValue(5, "IGNORE");
  reflection::EnumBuilder(builder, ids::kVerticalAlignment, 0, std::string("VerticalAlignment"))
      .addValue(0, "TOP")
      .addValue(1, "CENTER")
      .addValue(2, "BOTTOM");
  reflection::EnumBuilder(builder, ids::kHorizontalAlignment, 0, std::string("HorizontalAlignment"))
      .addValue(0, "LEFT")
      .addValue(1, "CENTER")
      .addValue(2, "RIGHT");
  // Has the same names and numbers as VerticalAlignment but a separate id, because it is cast to a
  // different C++ type, the one for text inside its box.
  reflection::EnumBuilder(builder, ids::kVerticalTextAlignment, 0,
                          std::string("VerticalTextAlignment"))
      .addValue(0, "TOP")
      .addValue(1, "CENTER")
      .addValue(2, "BOTTOM");
  // Used by the "horizontal" member of the text alignment handle, while HorizontalAlignment places
  // the planar object itself.
  reflection::EnumBuilder(builder, ids::kTextAlignment, 0, std::string("TextAlignment"))
      .addValue(0, "LEFT")
      .addValue(1, "CENTER")
      .addValue(2, "RIGHT");
}

}  // namespace plimo::fx::scripting::api::reactive_scene_module
