/*
 * Runs a ScriptExecutor against a fake module, an in-memory script store and a recording error
 * callback, and checks what a script sees and in which order. Scripts, module updates and reactive
 * ticks write into one shared journal, so a test can compare a whole frame with an expected list
 * of strings. The fixture builds an executor with make(), which already evaluates the script and
 * calls its init, then drives it with frame(), which calls update() with a made-up time and
 * optional faces. Errors passed to the host arrive in errors_, apart from the journal. The
 * executor must be assigned before frame() is called.
 */
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using scripting::IScriptAssetProvider;
using scripting::ScriptExecutor;
using scripting::api::IModule;
using scripting::api::IModuleFactory;
using scripting::api::IPromise;
using scripting::api::IPromiseFactory;
using scripting::api::ModuleListEntry;
using scripting::api::ModuleListInputs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace reflection = scripting::reflection;

class Assets : public IScriptAssetProvider {
 public:
  // Throws for a name that was not registered. The missing-script test relies on this exception
  // leaving the ScriptExecutor constructor.
  std::string getScript(const std::string& name) override {
    auto found = scripts.find(name);
    if (found == scripts.end()) throw InvariantException("Script is not available");
    return found->second;
  }
  std::map<std::string, std::string> scripts;
};

// Everything the probe modules and the script's "record" see, in the order it happened.
using Journal = std::vector<std::string>;

// A test module: its object is a function that scripts call to write into the journal; its
// update writes "module:<name>", exposes the frame time as "time" and may throw once; it
// registers one enum "<NAME>_MODE" and, through the reactive graph, writes "tick" every tick.
class ProbeModule : public IModule {
 public:
  // The subscription captures a raw this, so the module has to stay alive for as long as the
  // reactive graph can fire. It is made in the constructor body, after name_, journal_ and ticks_
  // have been initialised, because the callback uses the first two.
  ProbeModule(std::string name, Journal& journal, reactive::ReactiveContext& reactive)
      : name_(std::move(name)),
        journal_(journal),
        ticks_(reactive::createEventSource(
            reactive,
            [] {
              // Each poll hands back a queue with a single value, so the subscriber writes one
              // "tick" entry per tick. The value itself is ignored.
              return reactive::EventQueue{{ScriptingValue(true)}, false};
            },
            "ProbeTicks")) {
    reactive::subscribe(reactive, ticks_.impl(),
                        [this](const ScriptingValue&) { journal_.push_back("tick:" + name_); });
  }
  std::string getName() override { return name_; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override {
    std::string enumName;
    // The name "Probe" gives the enum "PROBE_MODE" with id 9000 + 5 = 9005. The id depends on the
    // length of the name alone, so two probes with names of equal length would ask for the same
    // id.
    for (char c : name_) enumName += static_cast<char>(std::toupper(c));
    reflection::EnumBuilder(builder, 9000 + name_.size(), 0, enumName + "_MODE").addValue(1, "ON");
  }
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promises,
                                               const reflection::TypeSystem&) override {
    // Kept so that a test can create and settle promises from C++ after the executor has been
    // built.
    promises_ = std::move(promises);
    auto object = creator.createNativeObject("Probe");
    // Scripts must pass a string as the first argument: at(0) throws when there is none, and
    // std::get throws for another type. That is why the tests join or concatenate values before
    // they call record.
    object->setCallable([this](INativeScriptingObject&, IScriptingObject*,
                               std::vector<ScriptingValue> arguments) -> ScriptingValue {
      journal_.push_back(std::get<std::string>(arguments.at(0)));
      return ScriptingValueUndefined();
    });
    object_ = object;
    return object;
  }
  std::vector<std::string> getScripts() override { return scripts_; }
  const std::shared_ptr<INativeScriptingObject>& object() const { return object_; }
  void update(IScriptObjectCreator&, const UpdateInput& input,
              const services::EffectDataSnapshot&) override {
    // Written before either throw below, so an update that fails still shows up in the journal.
    journal_.push_back("module:" + name_);
    // Frame time is in nanoseconds and becomes milliseconds here: frame(100) passes 100000000, and
    // the script reads record.time as 100. The tween test uses this property as its clock.
    object_->setProperty("time", static_cast<double>(input.frameTime) / 1e6);
    if (throwNext) {
      // Cleared before the throw, so one update fails and the next one succeeds. If both flags are
      // set, this one fires first and the native one waits for the following update.
      throwNext = false;
      throw ScriptingException("module failed");
    }
    if (throwNativeNext) {
      throwNativeNext = false;
      // Not a ScriptingException, so it exercises the path for exceptions that do not come from
      // scripting code.
      throw std::bad_function_call();
    }
  }

  std::shared_ptr<IPromiseFactory> promises_;
  std::vector<std::string> scripts_;
  bool throwNext = false;
  bool throwNativeNext = false;

 private:
  std::string name_;
  Journal& journal_;
  reactive::EventSource ticks_;
  std::shared_ptr<INativeScriptingObject> object_;
};

class ProbeFactory : public IModuleFactory {
 public:
  ProbeFactory(std::string name, Journal& journal, std::shared_ptr<reactive::ReactiveContext> r,
               std::vector<ProbeModule*>& made)
      : name_(std::move(name)), journal_(journal), reactive_(std::move(r)), made_(made) {}
  // Notes a raw pointer for the test before ownership moves to the caller. The pointer is good
  // only while that caller keeps the module, and entries are not removed from made_ when a module
  // goes away.
  unique_ref<IModule> create() override {
    auto module = std::make_unique<ProbeModule>(name_, journal_, *reactive_);
    made_.push_back(module.get());
    return unique_ref<IModule>(std::move(module));
  }

 private:
  std::string name_;
  Journal& journal_;
  std::shared_ptr<reactive::ReactiveContext> reactive_;
  std::vector<ProbeModule*>& made_;
};

class ScriptExecutorTest : public ::testing::Test {
 protected:
  // The host callback captures this and writes to errors_, which is declared before host_ and so
  // exists before the callback can run and is destroyed after it.
  ScriptExecutorTest()
      : host_([this](ScriptingException error) { errors_.push_back(error.what()); }),
        document_(std::make_shared<model::Document>()),
        timeProvider_(std::make_shared<platform::TimeProvider>()) {
    document_->script.fileName = "effect.js";
  }

  // The null second field means the entry has no condition, so the module is made for any
  // manifest. The name is captured by value because the creator runs after this call has returned.
  ModuleListEntry probeEntry(const std::string& name) {
    return {name, nullptr, [this, name](const ModuleListInputs& inputs) {
              return std::make_shared<ProbeFactory>(name, journal_, inputs.reactiveContext,
                                                    modules_);
            }};
  }

  // Stores the script under "effect.js" whatever name the document holds; a test that changes the
  // document's name therefore gets a failed lookup. The document, events, assets and loggers come
  // from the fixture, so changes made to them beforehand reach the new executor.
  std::unique_ptr<ScriptExecutor> make(const std::string& script, bool classic,
                                       IScriptingHost* host) {
    // The prefix stays on the same line as the script and defines record, the probe's callable
    // object. It runs before the test's own code, so record exists even if that code throws at top
    // level.
    assets_.scripts["effect.js"] = "var record = require('Probe');" + script;
    auto manifest = std::make_shared<manifest::Manifest>();
    // Sets the first of the four flags. When classic is false, scriptFeatures keeps its default
    // value.
    if (classic) manifest->scriptFeatures = manifest::ScriptApiFeatureFlags{{1, 0, 0, 0}};
    return std::make_unique<ScriptExecutor>(
        engineLog_, scriptLog_, manifest, versioning::Version(versioning::VersionNumber{1, 0}),
        document_, host, assets_, std::make_shared<services::EffectServiceProvider>(), events_,
        nullptr, timeProvider_, std::vector<ModuleListEntry>{probeEntry("Probe")});
  }
  std::unique_ptr<ScriptExecutor> make(const std::string& script, bool classic = true) {
    return make(script, classic, &host_);
  }

  // Takes milliseconds and passes nanoseconds, so frame(16) sends 16000000. Without faces,
  // snapshot.faceTracking is left as it was default-constructed.
  void frame(int64_t milliseconds, bool faces = false) {
    UpdateInput input;
    input.frameTime = milliseconds * 1000000;
    services::EffectDataSnapshot snapshot;
    if (faces) {
      auto data = std::make_shared<services::FaceTrackingData>();
      std::promise<std::vector<tracking::FaceVO>> ready;
      // The promise is fulfilled before its future is shared, so the face list is ready at once
      // and nothing has to wait. It holds facesInFrame_ default-constructed faces.
      ready.set_value(std::vector<tracking::FaceVO>(facesInFrame_));
      data->faces = ready.get_future().share();
      snapshot.faceTracking = data;
    }
    executor_->update(input, snapshot);
  }

  // Returns the entries and leaves the journal empty, so each expectation covers only what
  // happened since the previous call.
  Journal takeJournal() { return std::exchange(journal_, {}); }

  std::vector<std::string> errors_;
  jsc::ScriptingHost host_;
  RecordingLogger engineLog_;
  RecordingLogger scriptLog_;
  Assets assets_;
  model::DocumentEventsBase events_;
  std::shared_ptr<model::Document> document_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  Journal journal_;
  std::vector<ProbeModule*> modules_;
  size_t facesInFrame_ = 1;
  // Declared last so that it is destroyed first: the executor and its modules use the host,
  // loggers, assets, events and journal above.
  std::unique_ptr<ScriptExecutor> executor_;
};

// Passing a null host selects the three-argument make(). An empty journal shows that the script
// was not evaluated, and an empty modules_ shows that no module was created, in either case;
// update() and faces() can still be called.
TEST_F(ScriptExecutorTest, WithoutHostOrScriptNameTheExecutorIsInert) {
  executor_ = make("record('evaluated');", true, nullptr);
  EXPECT_FALSE(executor_->isRunning());
  frame(1);
  document_->script.fileName.clear();
  executor_ = make("record('evaluated');");
  EXPECT_FALSE(executor_->isRunning());
  frame(1);
  EXPECT_THAT(journal_, IsEmpty());
  EXPECT_THAT(modules_, IsEmpty());
  EXPECT_TRUE(executor_->faces().get().empty());
}

// A null document is refused with a message naming the member. In the second case the document
// asks for "other.js" while make() stores only "effect.js", so the exception from Assets comes
// through the constructor.
TEST_F(ScriptExecutorTest, NullDocumentAndMissingScriptFailConstruction) {
  document_ = nullptr;
  try {
    make("");
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null documentModel_");
  }
  document_ = std::make_shared<model::Document>();
  document_->script.fileName = "other.js";
  EXPECT_THROW(make(""), InvariantException);
}

// init runs during construction, with TWEEN defined and faces empty, which is why its entry is
// there before any frame.
TEST_F(ScriptExecutorTest, ClassicFrameRunsModulesTickTweensThenCallbacks) {
  executor_ = make(
      "var count = 0;"
      "function init() { record('init:' + typeof TWEEN + ',' + faces.length); }"
      "function update() { record('update'); }"
      "function updateFaces() { record('updateFaces:' + (++count)); }");
  EXPECT_THAT(takeJournal(), ElementsAre("init:object,0"));

  // The first frame carries no faces, so updateFaces is skipped; the counter reads 1 after the
  // second frame, which proves it.
  frame(16);
  frame(33, true);
  EXPECT_THAT(takeJournal(), ElementsAre("module:Probe", "tick:Probe", "update", "module:Probe",
                                         "tick:Probe", "update", "updateFaces:1"));
  EXPECT_THAT(errors_, IsEmpty());
}

// typeof yields "undefined" for a name that was never declared instead of throwing, so absent
// globals can be listed. Neither init nor update is called here, even in a frame with faces.
TEST_F(ScriptExecutorTest, WithoutClassicFlagOnlyModulesAndTraceFunctionsExist) {
  executor_ = make(
      "record([typeof require, typeof nativeTraceBeginSection, typeof nativeTraceEndSection,"
      "        typeof TWEEN, typeof faces].join());"
      "function init() { record('init'); }"
      "function update() { record('update'); }",
      false);
  frame(1, true);
  EXPECT_THAT(takeJournal(), ElementsAre("function,function,function,undefined,undefined",
                                         "module:Probe", "tick:Probe"));
}

// A number in init is passed over without an error, while an object in updateFaces is called and
// fails. Frame 1 reports the module and update, frame 2 reports update and updateFaces, which
// makes four errors. The tick and update entries of frame 1 show that a failing module does not
// end the frame.
TEST_F(ScriptExecutorTest, ScriptErrorsAreReportedAndTheFrameGoesOn) {
  executor_ = make(
      "var init = 5;"
      "var updateFaces = {};"
      "function update() { record('update'); throw new Error('update failed'); }");
  EXPECT_THAT(errors_, IsEmpty());
  modules_[0]->throwNext = true;
  frame(1);
  frame(2, true);
  EXPECT_THAT(takeJournal(), ElementsAre("module:Probe", "tick:Probe", "update", "module:Probe",
                                         "tick:Probe", "update"));
  ASSERT_EQ(errors_.size(), 4u);
  EXPECT_EQ(errors_[0], "module failed");
  EXPECT_THAT(errors_[1], HasSubstr("update failed"));
  EXPECT_THAT(errors_[2], HasSubstr("update failed"));
  // A non-callable "updateFaces" is kept and fails when called.
  EXPECT_THAT(errors_[3], HasSubstr("not a function"));
}

// A native failure of a step (here a module's bad function call) is reported like a script
// error; the rest of the frame and the later frames go on.
TEST_F(ScriptExecutorTest, NativeExceptionsOfAStepAreReportedAndTheFrameGoesOn) {
  executor_ = make("function update() { record('update'); }");
  modules_[0]->throwNativeNext = true;
  frame(1);
  EXPECT_THAT(takeJournal(), ElementsAre("module:Probe", "tick:Probe", "update"));
  ASSERT_EQ(errors_.size(), 1u);
  // The text of bad_function_call differs between standard libraries, so it is compared with a
  // fresh instance and not with a literal.
  EXPECT_EQ(errors_[0], std::bad_function_call().what());
  frame(2);
  EXPECT_THAT(takeJournal(), ElementsAre("module:Probe", "tick:Probe", "update"));
}

// Function declarations are hoisted, so init and update exist although the top-level code throws
// at undefinedFunction(). Both errors are reported during construction, and later frames still
// call update.
TEST_F(ScriptExecutorTest, ErrorsOfEvaluationAndInitAreReportedAndConstructionGoesOn) {
  executor_ = make(
      "function init() { throw new Error('init failed'); }"
      "function update() { record('update'); }"
      "undefinedFunction();");
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_THAT(errors_[0], HasSubstr("undefinedFunction"));
  EXPECT_THAT(errors_[1], HasSubstr("init failed"));
  frame(1);
  EXPECT_THAT(takeJournal(), ElementsAre("module:Probe", "tick:Probe", "update"));
}

// The test can set record.pending only after construction, so the script attaches its handler in
// the update of frame 1. The promise is resolved between frames, and its handler runs in frame 2
// ahead of the module update.
TEST_F(ScriptExecutorTest, SettledPromisesReachTheScriptBeforeModulesUpdate) {
  executor_ = make(
      "var hooked = false;"
      "function update() {"
      "  if (record.pending && !hooked) {"
      "    hooked = true;"
      "    record.pending.then(function (v) { record('settled:' + v); });"
      "  }"
      "}");
  std::shared_ptr<IPromise> promise = modules_[0]->promises_->createPromise();
  modules_[0]->object()->setProperty("pending", promise->getScriptObject());
  frame(1);
  promise->resolve(7.0);
  // Called after resolve(), so it would also discard an entry written by resolve() itself;
  // "settled:7" must therefore come from frame 2.
  takeJournal();
  frame(2);
  EXPECT_THAT(takeJournal(), ElementsAre("settled:7", "module:Probe", "tick:Probe"));
  EXPECT_THAT(errors_, IsEmpty());
}

// Both tweens start at 0 and last 400 ms, so x is 100 * 100 / 400 = 25, then 50, and stays at 100
// once the time passes 400. TWEEN.now reads record.time, which the probe sets in its update;
// modules must run before tweens or x would lag by a frame. The throwing tween neither stops the
// other one nor reaches errors_.
TEST_F(ScriptExecutorTest, TweensFollowTheFrameClockAndTheirErrorsAreSwallowed) {
  executor_ = make(
      "TWEEN.now = function () { return record.time; };"
      "var box = { x: 0 };"
      "function init() {"
      "  new TWEEN.Tween(box).to({ x: 100 }, 400).start(0);"
      "  new TWEEN.Tween({ y: 0 }).to({ y: 1 }, 400)"
      "      .onUpdate(function () { throw new Error('tween callback'); }).start(0);"
      "}"
      "function update() { record('x=' + box.x); }");
  frame(100);
  frame(200);
  frame(500);
  frame(600);
  EXPECT_THAT(takeJournal(), ElementsAre("module:Probe", "tick:Probe", "x=25", "module:Probe",
                                         "tick:Probe", "x=50", "module:Probe", "tick:Probe",
                                         "x=100", "module:Probe", "tick:Probe", "x=100"));
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(ScriptExecutorTest, FaceListIsEmptyBeforeTheFirstFrameAndKeptInFramesWithoutFaces) {
  executor_ = make("");
  EXPECT_TRUE(executor_->faces().get().empty());
  facesInFrame_ = 3;
  frame(1, true);
  EXPECT_EQ(executor_->faces().get().size(), 3u);
  frame(2, false);
  EXPECT_EQ(executor_->faces().get().size(), 3u);
  // Drops the entries of the first executor. The second one starts with no faces of its own: it
  // reads 0 until frame 4 delivers three, and keeps three in frame 5.
  takeJournal();
  executor_ = make("function update() { record('faces=' + faces.length); }");
  frame(3);
  frame(4, true);
  frame(5);
  EXPECT_THAT(takeJournal(),
              ElementsAre("module:Probe", "tick:Probe", "faces=0", "module:Probe", "tick:Probe",
                          "faces=3", "module:Probe", "tick:Probe", "faces=3"));
}

}  // namespace
}  // namespace plimo::fx::testing
