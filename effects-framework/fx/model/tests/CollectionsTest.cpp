// The method contract (receiver first, then the argument count), the value lists and keyed
// collections with size, getItemAt and add, and taking objects out of references; one case in
// a real JavaScriptCore context.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/MethodBinding.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/tests/ReflectionErrorOf.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::model {
namespace {

namespace reflection = scripting::reflection;
using reflection::asReflectedObj;
using reflection::ReflectedObj;
using reflection::ReflectionError;

// Native calls are compared with this as the whole error text. The script tests only search for
// it, because String(e) may put more text around the message.
const std::string kNoReceiver =
    "Detected method call with 'this' which is not a reflected native object";
// Covers a wrong count as well as a wrong type. An integer that lies outside the list gives "Index
// out of range" instead.
const std::string kBadIndex = "Unexpected arguments to getItemAt, expecting (index)";

using testsupport::errorOf;

// Gives each test its own logger and type system, so recorded lines start empty. Tests mostly go
// through reflected handles and cast to the C++ container only to look at what was really stored.
class Collections : public ::testing::Test {
 protected:
  // A new default object of the class, shared as a Value.
  Value make(ClassId id) {
    // The looked-up class definition is dereferenced without a check, so the id must be registered
    // and its class must have a factory.
    return reflection::shareReflectedObj(
        reflection::findClassDef(typeSystem_, id)->factory(typeSystem_));
  }
  // The reference points into the object the Value shares, so the Value must outlive its use. A
  // temporary lasts until the end of the full expression, which is enough for chains such as
  // handle(handle(a).get("b")).call(...).
  ReflectedObj& handle(const Value& value) { return *asReflectedObj(value); }
  // Works for each texture class, as both fields are set by property name. An empty string stands
  // for "no key" in the tests below.
  Value texture(ClassId kind, const std::string& identifier, const std::string& name) {
    Value made = make(kind);
    handle(made).set("identifier", identifier);
    handle(made).set("name", name);
    return made;
  }
  // Returns the bare function from the class definition, so a test can pass a null receiver; a
  // call through a handle brings its object along.
  const reflection::MethodFunc& method(ClassId collection, const char* name) {
    return reflection::findClassDef(typeSystem_, collection)->methods.at(name);
  }
  // std::get throws if the result holds another alternative, so this also checks that sizes are
  // integers and not doubles.
  long long size(const Value& list) { return std::get<long long>(handle(list).call("size", {})); }

  // Must stay declared before typeSystem_: members are initialised in declaration order, and the
  // type system is created with this logger.
  fx::testing::RecordingLogger logger_;
  TypeSystemPtr typeSystem_ = createModelTypeSystem(logger_);
};

// Tries the check function alone first, then the same contract through size, add and getItemAt of
// fourteen collection classes.
TEST_F(Collections, MethodsCheckTheReceiverFirstThenTheCount) {
  // Both things are wrong here, no receiver and two arguments instead of one, so the message shows
  // which check runs first.
  EXPECT_EQ(errorOf([] { reflection::checkNativeCall(false, {1.0, 2.0}, 1); }), kNoReceiver);
  EXPECT_EQ(errorOf([] {
              reflection::checkNativeCall(true, {1.0, 2.0}, 1);
            }),
            "Wrong number of arguments: expected 1, received 2");
  // errorOf gives this text when nothing was thrown, so it stands for a call that passed.
  EXPECT_EQ(errorOf([] { reflection::checkNativeCall(true, {1.0}, 1); }), "(no error)");

  for (ClassId id : {87, 83, 86, 88, 84, 85, 91, 90, 129, 131, 212, 213, 214, 215}) {
    // The same lines run for every id; the trace puts the failing one into the message.
    SCOPED_TRACE(id);
    Value list = make(id);
    EXPECT_EQ(size(list), 0);
    EXPECT_EQ(errorOf([&] { handle(list).call("size", {1LL}); }),
              "Wrong number of arguments: expected 0, received 1");
    // Without a receiver the receiver is reported, whatever the arguments.
    EXPECT_EQ(errorOf([&] { method(id, "size")(typeSystem_, nullptr, {1LL, 2LL}); }), kNoReceiver);
    EXPECT_EQ(errorOf([&] { method(id, "add")(typeSystem_, nullptr, {}); }), kNoReceiver);
    EXPECT_EQ(errorOf([&] { method(id, "getItemAt")(typeSystem_, nullptr, {0LL}); }), kNoReceiver);
    // add takes any number of arguments, including none. It then returns null and leaves the list
    // empty.
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(handle(list).call("add", {})));
    EXPECT_EQ(size(list), 0);
  }
  // Here "this" merely has to be a non-null receiver. With zero arguments both checks pass, so the
  // call gets as far as the empty function, and that is what throws.
  EXPECT_THROW(reflection::sizeMethod(nullptr)(typeSystem_, this, {}), std::bad_function_call);
}

// Elements are copied in and copied out, so a later change to the source, the list or a fetched
// item must not show in the others.
TEST_F(Collections, ValueListsCopyEveryElement) {
  Value buffers = make(ids::kPassBufferList);
  Value buffer = make(ids::kPassBuffer);
  handle(buffer).set("name", std::string("b"));
  handle(buffer).set("size", 0.5);
  // The same object twice gives two elements: value lists compare no keys.
  handle(buffers).call("add", {buffer, buffer});
  ASSERT_EQ(size(buffers), 2);
  // getObject carries no type, so the cast has to name exactly the container registered for this
  // class id.
  auto& list = *static_cast<std::vector<PassBuffer>*>(handle(buffers).getObject());
  // Two copies: the source and each other are independent.
  handle(buffer).set("name", std::string("changed"));
  list[0].name = "first";
  EXPECT_EQ(list[1].name, "b");
  EXPECT_FLOAT_EQ(list[1].size, 0.5f);
  // getItemAt gives an owning copy.
  Value item = handle(buffers).call("getItemAt", {1LL});
  handle(item).set("name", std::string("copy"));
  EXPECT_EQ(list[1].name, "b");

  // Text then number: the text stays, the number fails.
  Value frames = make(ids::kStringList);
  // add works from left to right without undoing anything: "a" is appended, 2.0 throws, and "c" is
  // not reached, which leaves a size of 1.
  EXPECT_EQ(errorOf([&] {
              handle(frames).call("add", {std::string("a"), 2.0, std::string("c")});
            }),
            "Type mismatch. Expected: string");
  EXPECT_EQ(size(frames), 1);
  EXPECT_EQ(std::get<std::string>(handle(frames).call("getItemAt", {0LL})), "a");

  // A surface is no audio transform: nothing is appended.
  Value transforms = make(ids::kAudioTransformList);
  EXPECT_EQ(errorOf([&] { handle(transforms).call("add", {make(ids::kSurface)}); }),
            "Wrong native object reference. Expected: subclass of audioTransform; got: surface");
  EXPECT_EQ(size(transforms), 0);

  // An audio transform brings its own copy of its parameters.
  Value transform = make(ids::kAudioTransform);
  Value parameter = make(ids::kAudioTransformParameter);
  handle(parameter).set("parameterName", std::string("gain"));
  handle(parameter).set("value", 0.25);
  // get("parameters") hands out a view of the transform's own list, so adding through it changes
  // the transform itself.
  handle(handle(transform).get("parameters")).call("add", {parameter});
  handle(transforms).call("add", {transform});
  // Added after the transform was copied: the source now has two parameters, while the stored copy
  // must still have one.
  handle(handle(transform).get("parameters")).call("add", {parameter});
  auto& stored = *static_cast<std::vector<AudioTransform>*>(handle(transforms).getObject());
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].parameters.size(), 1u);
  EXPECT_EQ(stored[0].parameters[0].parameterName, "gain");

  Value surfaces = make(ids::kSurfaceList);
  Value surface = make(ids::kSurface);
  handle(surface).set("materialIdentifier", std::string("m"));
  // The surface is given twice, and index 1 must still carry "m", so the first insertion may not
  // empty the source.
  handle(surfaces).call("add", {surface, surface});
  Value surfaceItem = handle(surfaces).call("getItemAt", {1LL});
  EXPECT_EQ(handle(surfaceItem).getClassName(), "surface");
  EXPECT_EQ(std::get<std::string>(handle(surfaceItem).get("materialIdentifier")), "m");
}

TEST_F(Collections, GetItemAtTakesOneIntegerIndexInRange) {
  Value textures = make(ids::kTextureList);
  handle(textures).call("add", {texture(ids::kImageTexture, "t0", "a")});
  EXPECT_EQ(std::get<std::string>(handle(handle(textures).call("getItemAt", {0LL})).get("name")),
            "a");
  // Neither 0.0 nor true is converted to an index, although C++ itself would convert both. Only a
  // single long long is accepted.
  const std::vector<std::vector<Value>> wrong = {{0.0},      {std::string("0")}, {},
                                                 {0LL, 0LL}, {nullptr},          {true}};
  for (ClassId id : {ids::kTextureList, ids::kPassBufferList, ids::kStringList}) {
    // The texture list holds one element and the other two are empty. Since 0.0 still gives
    // kBadIndex on an empty list, the argument check comes before the range check.
    Value list = id == ids::kTextureList ? textures : make(id);
    for (const std::vector<Value>& arguments : wrong) {
      EXPECT_EQ(errorOf([&] { handle(list).call("getItemAt", arguments); }), kBadIndex) << id;
    }
    EXPECT_EQ(errorOf([&] { handle(list).call("getItemAt", {-1LL}); }), "Index out of range");
    // The size is the first index past the end: 1 for the textures, 0 for the empty lists.
    EXPECT_EQ(errorOf([&] { handle(list).call("getItemAt", {size(list)}); }), "Index out of range");
  }
}

// Unlike the value lists, add moves the content out of the given object, and getItemAt refers to
// the stored element instead of copying it.
TEST_F(Collections, KeyedCollectionsTakeObjectsOverAndHandOutViews) {
  Value textures = make(ids::kTextureList);
  Value image = texture(ids::kImageTexture, "t0", "logo");
  handle(image).set("fileName", std::string("logo.png"));
  Value external = texture(ids::kExternalTexture, "t1", "remote");
  handle(textures).call("add", {image, external});
  ASSERT_EQ(size(textures), 2);
  auto& list = *static_cast<Textures*>(handle(textures).getObject());
  // The image texture's move keeps identifier and name in the source and moves the file name.
  EXPECT_EQ(std::get<std::string>(handle(image).get("identifier")), "t0");
  EXPECT_EQ(std::get<std::string>(handle(image).get("name")), "logo");
  EXPECT_EQ(std::get<std::string>(handle(image).get("fileName")), "");
  // The list holds base pointers. The cast relies on add having kept the concrete class of the
  // element.
  EXPECT_EQ(static_cast<const ImageTexture&>(*list[0]).fileName, "logo.png");

  // Elements come back as views under their own class.
  Value item = handle(textures).call("getItemAt", {1LL});
  EXPECT_EQ(handle(item).getClassName(), "externalTexture");
  // The write passes through two views, the item and its descriptor, and has to land in the stored
  // texture.
  handle(handle(item).get("descriptor")).set("uri", std::string("https://host/a.png"));
  EXPECT_EQ(static_cast<const ExternalTexture&>(*list[1]).descriptor.uri, "https://host/a.png");
}

TEST_F(Collections, KeyedCollectionsRefuseEqualIdentifiersAndNonEmptyNames) {
  Value textures = make(ids::kTextureList);
  auto& list = *static_cast<Textures*>(handle(textures).getObject());
  // Traced in order: "a" and "b" stay, since their empty names do not clash; the second "a" is
  // refused by identifier; "c" stays; "d" is refused because "named" is taken. A refusal logs one
  // line and does not throw, so later arguments are still handled.
  handle(textures).call(
      "add", {texture(ids::kImageTexture, "a", ""), texture(ids::kImageTexture, "b", ""),
              texture(ids::kColorTexture, "a", "other"), texture(ids::kImageTexture, "c", "named"),
              texture(ids::kImageTexture, "d", "named")});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->identifier, "a");
  EXPECT_EQ(list[1]->identifier, "b");
  EXPECT_EQ(list[2]->identifier, "c");
  ASSERT_EQ(logger_.lines.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(logger_.lines[0].rfind("2:", 0), 0u);
  EXPECT_NE(logger_.lines[0].find("\"a\""), std::string::npos);
  // The clash was over the name, yet the line quotes the refused texture's identifier.
  EXPECT_NE(logger_.lines[1].find("\"d\""), std::string::npos);
  // The comparison reads the fields as they are now, not as they were at insertion.
  list[0]->identifier = "renamed";
  // No element is called "a" any more, so this one is accepted as the fourth.
  handle(textures).call("add", {texture(ids::kImageTexture, "a", "")});
  EXPECT_EQ(list.size(), 4u);

  // Children of scene objects and planar objects follow the same rule.
  Value children = make(ids::kSceneObjectList);
  Value first = make(ids::kSceneObject);
  Value second = make(ids::kPlane);
  handle(first).set("identifier", std::string("x"));
  handle(second).set("identifier", std::string("y"));
  handle(children).call("add", {first, second});
  EXPECT_EQ(size(children), 2);
  EXPECT_EQ(handle(handle(children).call("getItemAt", {1LL})).getClassName(), "plane");
}

// An empty identifier is no key, as an empty name is none: objects without either are all kept.
TEST_F(Collections, EmptyIdentifiersAndNamesAreNoKeys) {
  // Pairs a collection class with an element class it accepts, so that both run through the same
  // steps.
  struct Case {
    ClassId list;
    ClassId element;
  };
  for (const Case& c : {Case{ids::kSceneObjectList, ids::kSceneObject},
                        Case{ids::kTextureList, ids::kImageTexture}}) {
    SCOPED_TRACE(c.list);
    // Both cases share one logger; without clearing it, the second would also count the first
    // one's refusal.
    logger_.lines.clear();
    Value list = make(c.list);
    std::vector<Value> elements;
    // Two different names and two empty ones, all without an identifier: four elements must stay
    // and nothing may be logged.
    for (const char* name : {"left", "right", "", ""}) {
      elements.push_back(make(c.element));
      handle(elements.back()).set("name", std::string(name));
    }
    handle(list).call("add", elements);
    EXPECT_EQ(size(list), 4);
    EXPECT_TRUE(logger_.lines.empty());
    // A name met again is still refused, with or without identifiers.
    Value again = make(c.element);
    handle(again).set("name", std::string("right"));
    handle(list).call("add", {again});
    EXPECT_EQ(size(list), 4);
    EXPECT_EQ(logger_.lines.size(), 1u);
  }
}

// Builds the element without reflection, so that insertUnique can be called directly and its
// return value checked.
std::shared_ptr<TextureBase> imageTexture(const std::string& identifier, const std::string& name) {
  auto made = std::make_shared<ImageTexture>();
  made->identifier = identifier;
  made->name = name;
  return made;
}

// Keys are compared as the fields are now, whichever element a script renamed.
TEST_F(Collections, KeysFollowRenamedElements) {
  // insertUnique returns the element that already holds the key, or null once it has inserted the
  // new one.
  Value textures = make(ids::kTextureList);
  auto& list = *static_cast<Textures*>(handle(textures).getObject());
  handle(textures).call(
      "add", {texture(ids::kImageTexture, "a", "one"), texture(ids::kImageTexture, "b", "two")});
  // Plain field writes run no key check: until the next line both elements are called "a".
  // Afterwards the list is ("z", ""), ("a", "two").
  list[1]->identifier = "a";
  list[0]->identifier = "z";
  list[0]->name = "";
  // "a" is now the second element's; "one" is nobody's.
  EXPECT_EQ(list.insertUnique(imageTexture("a", "")), list[1].get());
  // Accepted as the third element, ("c", "one"), because the first gave up the name "one".
  EXPECT_EQ(list.insertUnique(imageTexture("c", "one")), nullptr);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.insertUnique(imageTexture("z", "")), list[0].get());
  // Leaves ("a", "two"), ("c", "one"). So "z" is free again and goes in at the end, while the name
  // "one" now leads to index 1.
  list.erase(0);
  EXPECT_EQ(list.insertUnique(imageTexture("z", "")), nullptr);
  EXPECT_EQ(list.insertUnique(imageTexture("", "one")), list[1].get());
}

// add needs a reference to an object of the right base class that can also be moved out; each
// condition has its own error.
TEST_F(Collections, TakingAnObjectOutOfAReference) {
  Value textures = make(ids::kTextureList);
  handle(textures).call("add", {texture(ids::kImageTexture, "a", "")});
  // A valid element, then a number: the element stays.
  EXPECT_EQ(errorOf([&] {
              handle(textures).call("add", {texture(ids::kSubTexture, "b", ""), 5LL});
            }),
            "Wrong type. Expected: object reference");
  EXPECT_EQ(size(textures), 2);
  for (const Value& wrong : {Value(5.0), Value(std::string("t")), Value(nullptr)}) {
    EXPECT_EQ(errorOf([&] { handle(textures).call("add", {wrong}); }),
              "Wrong type. Expected: object reference");
  }
  EXPECT_EQ(errorOf([&] { handle(textures).call("add", {make(ids::kDefaultMaterial)}); }),
            "Wrong native object reference. Expected: subclass of textureBase; got: "
            "defaultMaterial");
  // A view without a move-out function cannot give its object away.
  ImageTexture held;
  Value view = reflection::shareReflectedObj(ReflectedObj(typeSystem_, ids::kImageTexture, &held));
  EXPECT_EQ(errorOf([&] { handle(textures).call("add", {view}); }),
            "Could not move object out of ref for: texture");
  EXPECT_EQ(size(textures), 2);

  // The source Value is a temporary that is gone after this statement. The result must be the sole
  // owner and still a DeepLinkTexture, although it was asked for as the base class.
  std::shared_ptr<TextureBase> taken = reflection::takeNativeObject<TextureBase>(
      typeSystem_, texture(ids::kDeepLinkTexture, "d", "n"), ids::kTextureBase);
  EXPECT_EQ(taken.use_count(), 1);
  EXPECT_EQ(taken->identifier, "d");
  EXPECT_NE(dynamic_cast<DeepLinkTexture*>(taken.get()), nullptr);
}

TEST_F(Collections, AssigningCollectionsSharesObjectsAndCopiesValues) {
  Document first;
  Document second;
  ReflectedObj firstHandle(typeSystem_, ids::kDocument, &first);
  ReflectedObj secondHandle(typeSystem_, ids::kDocument, &second);
  // Through reflection the list is the "children" of the "textures" object, whereas the C++ field
  // first.textures is used as the list itself.
  handle(handle(firstHandle.get("textures")).get("children"))
      .call("add", {texture(ids::kImageTexture, "a", ""), texture(ids::kImageTexture, "b", "")});
  ASSERT_EQ(first.textures.size(), 2u);
  // The second document gets its own list with the same element pointers. Hence erasing from the
  // first list leaves two textures in the second.
  secondHandle.set("textures", firstHandle.get("textures"));
  ASSERT_EQ(second.textures.size(), 2u);
  EXPECT_EQ(second.textures[0].get(), first.textures[0].get());
  EXPECT_EQ(second.textures[1].get(), first.textures[1].get());
  first.textures.erase(0);
  EXPECT_EQ(second.textures.size(), 2u);

  first.preprocessor.passBuffers = {PassBuffer{"p", 1}};
  // The preprocessor is copied with its buffers, so the rename that follows reaches only the first
  // document.
  secondHandle.set("preprocessor", firstHandle.get("preprocessor"));
  first.preprocessor.passBuffers[0].name = "changed";
  EXPECT_EQ(second.preprocessor.passBuffers[0].name, "p");

  // A collection type used by two owners has one class.
  const auto* sceneChildren = reflection::findProperty(
      typeSystem_, *reflection::findClassDef(typeSystem_, ids::kScene), "children");
  const auto* objectChildren = reflection::findProperty(
      typeSystem_, *reflection::findClassDef(typeSystem_, ids::kSceneObjectBase), "children");
  EXPECT_EQ(sceneChildren->valueClassId, 88u);
  EXPECT_EQ(objectChildren->valueClassId, 88u);
  EXPECT_EQ(handle(secondHandle.get("scene")).getClassName(), "scene");
  // The class name contains the id, so it confirms the shared class from the object's side as
  // well.
  EXPECT_EQ(handle(handle(secondHandle.get("scene")).get("children")).getClassName(),
            "container_ClassId[88]");
}

TEST_F(Collections, TheDefaultDocument) {
  Value document = make(ids::kDocument);
  ReflectedObj& doc = handle(document);
  // 10 and 50000 are exact in both float and double, so comparing with EXPECT_EQ is sound here.
  EXPECT_EQ(std::get<double>(doc.get("cameraNear")), 10.0);
  EXPECT_EQ(std::get<double>(doc.get("cameraFar")), 50000.0);
  EXPECT_EQ(std::get<long long>(doc.get("minimumSupportedNumberOfFaces")), 1);
  EXPECT_EQ(std::get<long long>(doc.get("maximumSupportedNumberOfFaces")), 1);
  EXPECT_EQ(std::get<bool>(doc.get("useFaceDistortionProcessor")), false);
  EXPECT_EQ(std::get<std::string>(doc.get("cameraIdentifier")), "");
  EXPECT_EQ(std::get<bool>(handle(doc.get("script")).get("needsFaceTracker")), true);
  EXPECT_EQ(std::get<std::string>(handle(doc.get("script")).get("fileName")), "");
  for (const char* list : {"prefabs", "textures", "materials", "layers", "sounds", "fonts"}) {
    EXPECT_EQ(size(handle(doc.get(list)).get("children")), 0) << list;
  }
}

// Adds nothing of its own; it gives these tests the script context and the run helpers under a
// separate suite name.
class CollectionsInScript : public fx::testing::ScriptingTest {};

TEST_F(CollectionsInScript, AMethodCalledOffItsObjectHasNoReceiver) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  ReflectedObj frames = reflection::findClassDef(typeSystem, ids::kStringList)->factory(typeSystem);
  // The list is filled natively before it is handed to the context. From then on the test reaches
  // it only by the global name.
  frames.call("add", {std::string("a"), std::string("b")});
  setGlobal("frames", frames.moveToScript(*context_));
  EXPECT_EQ(runNumber("frames.size()"), 2);
  // Storing the function in a variable detaches it from frames, so size() runs without it as
  // "this". The script yields 'called' if nothing is thrown, which then shows up in the failure
  // output.
  const std::string error =
      runString("var size = frames.size; try { size(); 'called' } catch (e) { String(e) }");
  EXPECT_NE(error.find(kNoReceiver), std::string::npos) << error;
  // The receiver check comes first, also with a wrong count.
  const std::string both = runString(
      "var other = {size: frames.size}; try { other.size(1, 2); 'called' } catch (e) { String(e) "
      "}");
  EXPECT_NE(both.find(kNoReceiver), std::string::npos) << both;
  // With a proper receiver the same wrong count gets as far as the count check.
  EXPECT_NE(runString("try { frames.size(1); 'called' } catch (e) { String(e) }")
                .find("Wrong number of arguments: expected 0, received 1"),
            std::string::npos);
  // Script numbers are doubles: no index.
  EXPECT_NE(
      runString("try { frames.getItemAt(0); 'called' } catch (e) { String(e) }").find(kBadIndex),
      std::string::npos);
}

}  // namespace
}  // namespace plimo::fx::model
