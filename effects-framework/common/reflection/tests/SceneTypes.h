// A small three-class hierarchy described to the reflection layer the way the engine's
// registries do it: Node <- Sprite <- Label, with properties (some with change ids), methods
// that need a receiver, an overload dispatcher, a receiver-less unary method, an unscoped and a
// scoped enum, and counters that show how often native objects are deleted.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting::reflection::testing {

// Builders pass 0 where a class has no base, so no class here may take 0 as its id.
constexpr ClassId kNodeId = 1;
constexpr ClassId kSpriteId = 2;
constexpr ClassId kLabelId = 3;
constexpr ClassId kOtherId = 4;
constexpr ClassId kBlendEnumId = 10;
constexpr ClassId kAlignEnumId = 11;

// The scoped Blend needs explicit casts to and from long long in its accessors, while the unscoped
// Align converts by itself. No property exposes Align; only its enum definition is registered.
enum class Blend { Normal = 0, Add = 1, Multiply = 2 };
enum Align { kLeft = 0, kCenter = 1 };

// Destroying any Node, Sprite or Label adds one to `deleted`, stack objects included. Nothing here
// resets the counter, so a test should compare it with the count it started from.
struct Node {
  static inline int deleted = 0;
  virtual ~Node() { ++deleted; }
  std::string name = "node";
  double opacity = 1.0;
  std::string secret;
};

// Accessors cast a bare void* to Node, Sprite or Label without adjusting it. That relies on single
// inheritance, with the base at the start of the object; a second base placed first would break
// the casts.
struct Sprite : Node {
  long long frame = 0;
  std::optional<int> layer;
  Blend blend = Blend::Normal;
};

struct Label : Sprite {
  std::string text;
  Align align = kLeft;
};

struct Other {
  int value = 0;
};

// Change notifications seen by the class callbacks: (object, property id).
struct ChangeLog {
  // Both lists are shared by the whole test program and grow until clear() is called. The pointers
  // are not owned, so compare them but don't dereference them once the object may be gone.
  static inline std::vector<std::pair<void*, int>> node;
  static inline std::vector<std::pair<void*, int>> label;
  static void clear() {
    node.clear();
    label.clear();
  }
};

// Only null is detected. Any other pointer is taken to be a Node or something derived from it, so
// methods that use this belong on classes of the Node chain.
inline Node& nodeOf(void* receiver) {
  if (receiver == nullptr) {
    throw ReflectionError(
        "Detected method call with 'this' which is not a reflected native object");
  }
  return *static_cast<Node*>(receiver);
}

// The count must match exactly: calling rename without arguments gives "Wrong number of arguments:
// expected 1, received 0".
inline void checkArguments(const std::vector<Value>& arguments, std::size_t expected) {
  if (arguments.size() != expected) {
    throw ReflectionError(detail::wrongArgumentCountMessage(expected, arguments.size()));
  }
}

// A void* can't be deleted with its destructor, so the type is restored first. T must be the type
// that was allocated.
template <typename T>
void deleteAs(void* object) {
  delete static_cast<T*>(object);
}

// The copy is a separate heap object that needs its own delete; for a Label, that later adds
// another one to Node::deleted.
template <typename T>
void* copyOut(void* object) {
  return new T(*static_cast<T*>(object));
}

// Passes the new Label along with the functions that delete and copy it as a Label, unlike the
// "self" property below, which passes neither.
inline ReflectedObj makeLabel(const TypeSystemPtr& typeSystem) {
  return ReflectedObj(typeSystem, kLabelId, new Label(), nullptr, deleteAs<Label>, copyOut<Label>);
}

// Without enums the enum-typed property cannot convert.
inline TypeSystemPtr buildSceneTypes(bool withEnums = true) {
  // Each ClassBuilder has its own block, so it is destroyed before the next class starts and
  // before build() runs. Bases come before the classes that name them as parent.
  TypeSystemBuilder builder;
  {
    ClassBuilder node(builder, "Node", kNodeId, 0, nullptr);
    // The trailing number is the change id. Ids run from 1 to 4 across Node, Sprite and Label
    // without repeating, so an id in ChangeLog identifies one property; keep new ones distinct.
    PropertyDef{"name",
                [](const TypeSystemPtr&, void* object) -> Value {
                  return static_cast<Node*>(object)->name;
                },
                [](const TypeSystemPtr&, void* object, Value value) {
                  static_cast<Node*>(object)->name = toStdString(value);
                },
                1}
        .addTo(node);
    PropertyDef{"opacity",
                [](const TypeSystemPtr&, void* object) -> Value {
                  return static_cast<Node*>(object)->opacity;
                },
                [](const TypeSystemPtr&, void* object, Value value) {
                  static_cast<Node*>(object)->opacity = toDouble(value);
                },
                2}
        .addTo(node);
    // Without a getter the property is write-only, and without a change id it has no number to
    // report.
    PropertyDef{"secret", nullptr,
                [](const TypeSystemPtr&, void* object, Value value) {
                  static_cast<Node*>(object)->secret = toStdString(value);
                }}
        .addTo(node);
    // The getter ignores the object, so a Label also answers "node".
    PropertyDef{"kind", [](const TypeSystemPtr&, void*) -> Value { return std::string("node"); },
                nullptr}
        .addTo(node);
    // The argument count is checked before the receiver, so a wrong count is reported even when
    // `this` is null. A non-text argument throws before the assignment, leaving the old name in
    // place.
    method("rename", [](const TypeSystemPtr&, void* receiver, const std::vector<Value>& arguments) {
      checkArguments(arguments, 1);
      Node& self = nodeOf(receiver);
      std::string previous = self.name;
      self.name = toStdString(arguments[0]);
      return Value(previous);
    })(node);
    node.classDef().propertyChangedCallback = [](void* object, int id) {
      ChangeLog::node.emplace_back(object, id);
    };
  }
  {
    ClassBuilder sprite(builder, "Sprite", kSpriteId, kNodeId, nullptr);
    PropertyDef{"frame",
                [](const TypeSystemPtr&, void* object) -> Value {
                  return static_cast<Sprite*>(object)->frame;
                },
                [](const TypeSystemPtr&, void* object, Value value) {
                  static_cast<Sprite*>(object)->frame = toInt64(value);
                },
                3}
        .addTo(sprite);
    // An absent layer reads as null, which keeps it distinct from layer 0. The cast to long long
    // selects the integer alternative of Value.
    PropertyDef{"layer",
                [](const TypeSystemPtr&, void* object) -> Value {
                  auto& layer = static_cast<Sprite*>(object)->layer;
                  return layer ? Value(static_cast<long long>(*layer)) : Value(nullptr);
                },
                [](const TypeSystemPtr&, void* object, Value value) {
                  auto& layer = static_cast<Sprite*>(object)->layer;
                  // Null has to be handled first, because toInt refuses it with a type mismatch.
                  if (std::holds_alternative<std::nullptr_t>(value)) {
                    layer.reset();
                  } else {
                    layer = toInt(value);
                  }
                }}
        .addTo(sprite);
    PropertyDef{
        "blend",
        [](const TypeSystemPtr& typeSystem, void* object) -> Value {
          // The enum is looked up on each access, so the types can be built without it and only
          // reading or writing "blend" throws. Blend::Add, for example, is passed on as 1, the
          // value registered below as "ADD".
          const EnumDef* blends = findEnumDef(typeSystem, kBlendEnumId);
          if (blends == nullptr) throw ReflectionError("Enum not defined. Please use EnumBuilder.");
          return blends->toSerialized(static_cast<long long>(static_cast<Sprite*>(object)->blend));
        },
        [](const TypeSystemPtr& typeSystem, void* object, Value value) {
          const EnumDef* blends = findEnumDef(typeSystem, kBlendEnumId);
          if (blends == nullptr) throw ReflectionError("Enum not defined. Please use EnumBuilder.");
          static_cast<Sprite*>(object)->blend =
              static_cast<Blend>(blends->fromSerialized(toStdString(value)));
        }}
        .addTo(sprite);
    // scale(factor) multiplies the opacity; scale(text) renames; anything else has no overload.
    std::vector<detail::MethodOverload> overloads;
    // Each overload pairs a test of the arguments with a body, and the test guarantees that
    // arguments[0] exists. Only a double matches here: scale(0.5) turns opacity 1.0 into 0.5, but
    // an integer Value of 2 matches neither overload.
    overloads.push_back(
        {[](const TypeSystemPtr&, const std::vector<Value>& arguments) {
           return arguments.size() == 1 && std::holds_alternative<double>(arguments[0]);
         },
         [](const TypeSystemPtr&, void* receiver, const std::vector<Value>& arguments) {
           Node& self = nodeOf(receiver);
           self.opacity *= toDouble(arguments[0]);
           return Value(self.opacity);
         }});
    overloads.push_back(
        {[](const TypeSystemPtr&, const std::vector<Value>& arguments) {
           return arguments.size() == 1 && std::holds_alternative<std::string>(arguments[0]);
         },
         [](const TypeSystemPtr&, void* receiver, const std::vector<Value>& arguments) {
           Node& self = nodeOf(receiver);
           // The text is appended, not substituted: "node" scaled by "2" becomes "node2".
           self.name += toStdString(arguments[0]);
           return Value(self.name);
         }});
    method("scale", detail::makeOverloadDispatcher(std::move(overloads)))(sprite);
  }
  {
    ClassBuilder label(builder, "Label", kLabelId, kSpriteId, makeLabel);
    PropertyDef{"text",
                [](const TypeSystemPtr&, void* object) -> Value {
                  return static_cast<Label*>(object)->text;
                },
                [](const TypeSystemPtr&, void* object, Value value) {
                  static_cast<Label*>(object)->text = toStdString(value);
                },
                4}
        .addTo(label);
    // The wrapper gets the existing object and no deleter, so it must not be used after the object
    // it points to has gone.
    PropertyDef{"self",
                [](const TypeSystemPtr& typeSystem, void* object) -> Value {
                  return shareReflectedObj(ReflectedObj(typeSystem, kLabelId, object));
                },
                nullptr}
        .addTo(label);
    unaryMethod("shout", [](const TypeSystemPtr&, Value argument) {
      return Value(toStdString(argument) + "!");
    })(label);
    // The downcast is unchecked, so the receiver has to be a Label; a Sprite would pass nodeOf and
    // then be misread. Arguments are ignored, and a default Label gives "node: ".
    method("describeText",
           [](const TypeSystemPtr&, void* receiver, const std::vector<Value>&) -> Value {
             Label& self = static_cast<Label&>(nodeOf(receiver));
             return self.name + ": " + self.text;
           })(label);
    // Label logs to its own list, so a test can tell which class's callback ran for a change.
    label.classDef().propertyChangedCallback = [](void* object, int id) {
      ChangeLog::label.emplace_back(object, id);
    };
  }
  { ClassBuilder other(builder, "Other", kOtherId, 0, nullptr); }
  // Every class is already registered at this point; only the two enum definitions are left out.
  if (!withEnums) return builder.build();
  EnumBuilder(builder, kBlendEnumId, kSpriteId, std::string("BlendMode"))
      .addValue(Blend::Normal, "NORMAL")
      .addValue(Blend::Add, "ADD")
      .addValue(Blend::Multiply, "MULTIPLY");
  EnumBuilder(builder, kAlignEnumId, 0, std::string("Align"))
      .addValue(kLeft, "LEFT")
      .addValue(kCenter, "CENTER");
  return builder.build();
}

}  // namespace plimo::fx::scripting::reflection::testing
