/*
 * Tests the parts a script executor is built from, each one alone: the controller that publishes
 * modules through require(), the table that decides which modules are made, the trace functions
 * and the tween library. The fixtures add one controller or library to the shared scripting
 * context and check it by running small scripts. For modules the order is fixed: add them, call
 * initializeModules() once, then use require() or update(). Script errors are collected in
 * errors_, whereas failures of the C++ calls are expected as exceptions.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/scripting/ModuleList.h"
#include "effects-framework/fx/scripting/ModulesController.h"
#include "effects-framework/fx/scripting/SystraceController.h"
#include "effects-framework/fx/scripting/TweenLibrary.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using scripting::api::IModule;
using scripting::api::IModuleFactory;
using scripting::api::IPromiseFactory;
using scripting::api::ModuleListEntry;
using scripting::api::ModuleListInputs;
using scripting::api::ModulesController;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace reflection = scripting::reflection;

constexpr const char* kNativeCallPrefix = "Exception in native code while calling a function: ";

// A module whose object carries its name, with one enum of its own and optional scripts.
class NamedModule : public IModule {
 public:
  // The updates list is held by reference and shared between the modules of a test, so it records
  // the order in which they were updated.
  NamedModule(std::string name, std::vector<std::string>& updates, reflection::ClassId enumId)
      : name_(std::move(name)), updates_(updates), enumId_(enumId) {}
  std::string getName() override { return name_; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override {
    reflection::EnumBuilder(builder, enumId_, 0, name_ + "Kind").addValue(1, "FIRST");
  }
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promises,
                                               const reflection::TypeSystem& typeSystem) override {
    EXPECT_NE(promises, nullptr);
    // Counts the enums visible at this moment. A count that includes other modules' enums proves
    // that their types were registered before this module was initialised.
    typeSystemEnums = typeSystem.enums().size();
    auto object = creator.createObject("Module");
    object->setProperty("name", name_);
    return object;
  }
  std::vector<std::string> getScripts() override { return scripts; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {
    // Recorded before the throw, so a failing module is still listed.
    updates_.push_back(name_);
    if (throwing) throw ScriptingException("update of " + name_);
  }

  // Read by the controller after the module has been added, so a test can set scripts through the
  // reference from add() as long as it does so before initializeModules().
  std::vector<std::string> scripts;
  bool throwing = false;
  size_t typeSystemEnums = 0;

 private:
  std::string name_;
  std::vector<std::string>& updates_;
  reflection::ClassId enumId_;
};

class ModulesControllerTest : public ScriptingTest {
 protected:
  ModulesControllerTest() : controller_(logger_, context_.get()) {}

  // Takes the reference before ownership moves to the controller, and it stays good while the
  // controller keeps the module. If addModule throws, no reference is returned.
  NamedModule& add(const std::string& name, reflection::ClassId enumId) {
    auto module = std::make_unique<NamedModule>(name, updates_, enumId);
    NamedModule& held = *module;
    controller_.addModule(unique_ref<IModule>(std::move(module)));
    return held;
  }

  RecordingLogger logger_;
  std::vector<std::string> updates_;
  // Declared after the logger and the update list, so it is destroyed before them together with
  // the modules that write to that list.
  ModulesController controller_;
};

// Names are matched by case, repeated calls give the same object and extra arguments are ignored.
// An unknown name or no argument yields undefined without an error, but an argument of the wrong
// type, null included, is an error.
TEST_F(ModulesControllerTest, RequireFindsPublishedModulesByExactName) {
  add("Time", 501);
  add("Reactive", 502);
  controller_.initializeModules();

  EXPECT_EQ(runString("require('Reactive').name"), "Reactive");
  EXPECT_EQ(runString("String(require('Reactive') === require('Reactive'))"), "true");
  EXPECT_EQ(runString("require('Time', 'ignored').name"), "Time");
  for (const char* absent : {"require()", "require('reactive')", "require('Scene')"}) {
    EXPECT_EQ(runString(std::string("typeof ") + absent), "undefined") << absent;
  }
  EXPECT_EQ(errors_.size(), 0u);
  for (const char* wrongKind : {"require(5)", "require(null)", "require({})"}) {
    context_->evaluate(wrongKind, "test.js");
    ASSERT_FALSE(errors_.empty()) << wrongKind;
    EXPECT_THAT(errors_.back(), HasSubstr(kNativeCallPrefix)) << wrongKind;
  }
}

// Time is added first and still counts two enums, so all types are registered before the first
// initialize. Each module object also carries the enums of the other one, for example ReactiveKind
// on Time.
TEST_F(ModulesControllerTest, EveryModuleSeesOneTypeSystemAndCarriesEveryEnum) {
  NamedModule& time = add("Time", 501);
  NamedModule& reactive = add("Reactive", 502);
  // The script itself calls require('Time'), so it can only work if module scripts run after the
  // modules have been published.
  reactive.scripts = {"var moduleScriptRan = require('Time').name;"};
  controller_.initializeModules();
  EXPECT_EQ(time.typeSystemEnums, 2u);
  EXPECT_EQ(reactive.typeSystemEnums, 2u);
  EXPECT_EQ(runString("require('Time').ReactiveKind.FIRST"), "FIRST");
  EXPECT_EQ(runString("require('Reactive').TimeKind.FIRST"), "FIRST");
  EXPECT_EQ(runString("moduleScriptRan"), "Time");
}

TEST_F(ModulesControllerTest, DuplicateNameThrowsAndKeepsTheFirstModule) {
  NamedModule& first = add("Time", 501);
  // Uses the fresh enum id 503, so the name is the only thing that clashes. The count of one enum
  // below shows that the refused module registered nothing.
  EXPECT_THROW(add("Time", 503), std::exception);
  controller_.initializeModules();
  EXPECT_EQ(first.typeSystemEnums, 1u);
  EXPECT_EQ(runString("require('Time').name"), "Time");
}

// The handler is attached before the promise is resolved, and its effect is checked after
// update(). The second half makes one module throw and shows that the exception leaves update() at
// once, unlike in the executor, where the frame goes on.
TEST_F(ModulesControllerTest, UpdateDeliversPromisesFirstAndStopsAtAThrowingModule) {
  NamedModule& time = add("Time", 501);
  NamedModule& reactive = add("Reactive", 502);
  controller_.initializeModules();
  auto promise = controller_.promiseFactory()->createPromise();
  setGlobal("pending", promise->getScriptObject());
  run("var settled = ''; pending.then(function (v) { settled = v; });");
  promise->resolve(std::string("done"));
  controller_.update({}, {});
  EXPECT_EQ(runString("settled"), "done");
  ASSERT_EQ(updates_.size(), 2u);

  // Whichever module the map walks first throws: the other one misses the frame.
  const std::string firstName = updates_[0];
  (firstName == "Time" ? time : reactive).throwing = true;
  updates_.clear();
  EXPECT_THROW(controller_.update({}, {}), ScriptingException);
  EXPECT_THAT(updates_, ElementsAre(firstName));
}

// A null condition counts as true. With flags 0, 1, 0, 0 the entry for flag 1 is made and the one
// for flag 2 is not, which leaves three factories out of four rows.
TEST(ModuleListTest, EntriesAreMadeInTableOrderWhenTheirConditionHolds) {
  struct Factory : IModuleFactory {
    // Building the list must not create modules; if it did, this throw would fail the test.
    unique_ref<IModule> create() override { throw std::logic_error("not used"); }
  };
  std::vector<std::string> made;
  // The name is copied into the creator because the parameter is gone by the time the creator
  // runs; the made list is a local of the test and can be captured by reference.
  auto entry = [&](const std::string& name, std::function<bool(const ModuleListInputs&)> when) {
    return ModuleListEntry{name, std::move(when), [&made, name](const ModuleListInputs&) {
                             made.push_back(name);
                             return std::make_shared<Factory>();
                           }};
  };
  manifest::Manifest manifest;
  manifest.scriptFeatures = manifest::ScriptApiFeatureFlags{{0, 1, 0, 0}};
  model::DocumentEventsBase events;
  RecordingLogger logger;
  const ModuleListInputs inputs{manifest,
                                versioning::Version(versioning::VersionNumber{1, 0}),
                                nullptr,
                                events,
                                nullptr,
                                nullptr,
                                logger,
                                nullptr,
                                std::make_shared<services::EffectServiceProvider>()};
  const std::vector<ModuleListEntry> table = {
      entry("Always", nullptr),
      entry("NeedsFlag1",
            [](const ModuleListInputs& in) { return in.manifest.scriptFeatures->flags[1] != 0; }),
      entry("NeedsFlag2",
            [](const ModuleListInputs& in) { return in.manifest.scriptFeatures->flags[2] != 0; }),
      entry("Last", nullptr)};
  EXPECT_EQ(scripting::api::buildModuleFactories(table, inputs).size(), 3u);
  EXPECT_THAT(made, ElementsAre("Always", "NeedsFlag1", "Last"));

  const std::vector<ModuleListEntry> failing = {
      entry("Always", nullptr),
      {"Broken", nullptr, [](const ModuleListInputs&) -> std::shared_ptr<IModuleFactory> {
         throw std::runtime_error("creator failed");
       }}};
  // An exception from a creator is passed on and no partial list is returned.
  EXPECT_THROW(scripting::api::buildModuleFactories(failing, inputs), std::runtime_error);
  std::vector<std::string> engineNames;
  // Pins the names and the order of the engine's own table, so adding, removing or moving a module
  // there needs the same change in this list.
  for (const ModuleListEntry& row : scripting::api::engineModuleList()) {
    engineNames.push_back(row.name);
  }
  EXPECT_THAT(
      engineNames,
      ElementsAre("Diagnostics", "Reactive", "Time", "FaceTracking", "HandTracking", "Animation",
                  "Materials", "Textures", "Scene", "Random", "TouchGestures", "LiveStreaming",
                  "RealTimeDataChannel", "Instruction", "Identity", "PageScopedIdentity",
                  "Networking", "DeviceMotion", "Locale", "CameraShare", "WorldTracking", "Weather",
                  "CurrentSong", "CameraInfo", "EffectLinking", "Audio", "FaceGestures"));
}

class SystraceControllerTest : public ScriptingTest {
 protected:
  RecordingLogger logger_;
  // Built from the context of the base fixture, which exists before the members of this class, and
  // from logger_, which has to stay declared above it.
  scripting::SystraceController controller_{logger_, context_.get()};
};

// Begin refuses a number and a missing name, with exactly one error each time. End ignores its
// arguments, whatever their number and type.
TEST_F(SystraceControllerTest, BeginNeedsANameAndEndTakesAnything) {
  EXPECT_EQ(runString("typeof nativeTraceBeginSection('frame')"), "undefined");
  EXPECT_EQ(runString("typeof nativeTraceEndSection()"), "undefined");
  EXPECT_EQ(runString("typeof nativeTraceEndSection(1, 'x')"), "undefined");
  for (const char* bad : {"nativeTraceBeginSection(5)", "nativeTraceBeginSection()"}) {
    const size_t before = errors_.size();
    context_->evaluate(bad, "test.js");
    ASSERT_EQ(errors_.size(), before + 1) << bad;
    EXPECT_THAT(errors_.back(), HasSubstr(kNativeCallPrefix)) << bad;
  }
}

// The two loggers are separate so that a test can tell console output of the script from messages
// of the engine.
class TweenLibraryTest : public ScriptingTest {
 protected:
  RecordingLogger engineLog_;
  RecordingLogger scriptLog_;
  scripting::TweenLibrary tween_{engineLog_, scriptLog_};
};

// console.log takes exactly one value; null is printed as "null/undefined". With two arguments the
// call fails before anything is logged, so the script log stays empty.
TEST_F(TweenLibraryTest, LoadsTweenAndConsoleThatLogsOneValue) {
  EXPECT_THAT(scripting::tweenLibrarySource,
              StartsWith("/**\n * Tween.js - Licensed under the MIT"));
  tween_.load(*context_);
  EXPECT_EQ(runString("typeof TWEEN.Tween + ',' + (TWEEN.now === Date.now)"), "function,true");
  run("console.log('plain text'); console.log(true); console.log(2.5); console.log(null);");
  EXPECT_THAT(scriptLog_.lines, ElementsAre("3:plain text", "3:true", "3:2.5", "3:null/undefined"));
  scriptLog_.lines.clear();
  context_->evaluate("console.log('a', 'b')", "test.js");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("Wrong number of arguments. Expected: 1"));
  EXPECT_THAT(scriptLog_.lines, IsEmpty());
  EXPECT_THAT(engineLog_.lines, IsEmpty());
}

// The first update runs before load() and must do nothing. Afterwards x moves linearly from 0 to
// 10 in 100 ms: 5 at 50 and 7.5 at 75.
TEST_F(TweenLibraryTest, UpdateAdvancesTweensAndSwallowsCallbackErrors) {
  tween_.update(*context_);  // not loaded: nothing
  tween_.load(*context_);
  // The clock is replaced before start(), so both tweens begin at 0 and not at the real time. The
  // failing callback is counted twice, which shows that its tween stays active after the first
  // throw.
  run("var now = 0; TWEEN.now = function () { return now; };"
      "var box = { x: 0 }, calls = 0;"
      "new TWEEN.Tween(box).to({ x: 10 }, 100).easing(TWEEN.Easing.Linear.None).start();"
      "new TWEEN.Tween({}).to({}, 100)"
      "    .onUpdate(function () { ++calls; throw new Error('callback'); }).start();");
  for (double now : {50.0, 75.0}) {
    setGlobal("now", now);
    tween_.update(*context_);
  }
  EXPECT_EQ(runNumber("box.x"), 7.5);
  EXPECT_EQ(runNumber("calls"), 2);
  EXPECT_THAT(errors_, IsEmpty());
}

// The read-only global keeps the value 5 when the library tries to define TWEEN, so load() finds
// something that is not an object.
TEST_F(TweenLibraryTest, LibraryThatDefinesNoTweenOrUpdateFailsToLoad) {
  run("Object.defineProperty(globalThis, 'TWEEN', { value: 5, writable: false });");
  try {
    tween_.load(*context_);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "JS TWEEN is not found or is not an object");
  }
  // A new context is needed because the property defined above can be neither written nor
  // redefined. Here an existing empty TWEEN object is kept, and the check fails one step later, at
  // the missing update function.
  auto other = host_->createContext();
  other->evaluate("var TWEEN = {};", "test.js");
  try {
    tween_.load(*other);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "JS TWEEN.update is not found or is not an object");
  }
}

}  // namespace
}  // namespace plimo::fx::testing
