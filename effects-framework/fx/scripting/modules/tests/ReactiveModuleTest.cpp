/*
 * Runs the script-facing Reactive module through a real script executor and checks values and
 * events frame by frame. The fixture starts the engine's modules plus a test-only "Input" module
 * whose signals read a plain C++ struct, so a test writes the struct, ticks, and then reads
 * lastValue or the events its callbacks recorded. start() must come before any script is run, and
 * inputs must be set before the tick that should see them. A few tests skip the script engine and
 * inspect the registered types directly. Others count graph components and subscriptions to show
 * what garbage collection and completion remove.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ReactiveModule.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using scripting::api::IModule;
using scripting::api::IModuleFactory;
using scripting::api::IPromiseFactory;
using scripting::api::ModuleListEntry;
using scripting::api::ModuleListInputs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace reflection = scripting::reflection;
namespace ids = scripting::modules::ids;

// Prefix the script sees in front of the text of an exception thrown by a native call. The
// argument-error table prepends it, so its rows hold only the specific part.
constexpr char kNative[] = "Exception in native code while calling a function: ";

// What the "Input" test module's signals read at each evaluation; tests set it per tick.
struct Inputs {
  double scalar = 0;
  // How many times a scalar() signal was evaluated.
  int scalarRuns = 0;
  bool boolean = false;
  std::string text;
  // Starts with a single queue. A test that uses events(1) has to resize this to 2 before its
  // first tick, because the queue is looked up with at() at each evaluation.
  std::vector<reactive::EventQueue> events{1};
  // Two identity matrices, so transform(0) and transform(1) can both be evaluated before a test
  // sets anything.
  std::vector<glm::mat4> transforms{2, glm::mat4(1.0f)};
};

// "Input": scalar(), bool(), string(), events(i) and transform(i) give signals over Inputs.
class InputModule : public IModule {
 public:
  // Keeps a reference, not a copy, so tests can change the struct between ticks. The signals made
  // later capture this module, so both the module and the struct must outlive every evaluation of
  // them.
  InputModule(Inputs& inputs, std::shared_ptr<reactive::ReactiveContext> context)
      : inputs_(inputs), context_(std::move(context)) {}
  std::string getName() override { return "Input"; }
  void registerTypes(reflection::TypeSystemBuilder&) override {}
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory>,
                                               const reflection::TypeSystem& types) override {
    // The maker lambdas below copy this shared pointer and so keep the type system alive for as
    // long as script can call them. shared_from_this needs the type system to be owned by a
    // shared_ptr already.
    reflection::TypeSystemPtr ts = types.shared_from_this();
    auto object = creator.createObject("Input");
    // Publishes one maker function under a name: it turns the optional script argument into an
    // index, calls make, and converts the reflected result into a script value. Every script call
    // runs make again, so two Input.scalar() calls give two separate sources reading the same
    // field.
    auto add = [&](const char* name, std::function<reflection::Value(double)> make) {
      auto function = creator.createNativeObject(name);
      // The callable is kept by the script function after initialize returns, so it captures a
      // copy of make and this pointer instead of references to locals. The creator has to live as
      // long as the function can be called.
      IScriptObjectCreator* c = &creator;
      function->setCallable([make, c](INativeScriptingObject&, IScriptingObject*,
                                      std::vector<ScriptingValue> arguments) {
        // No argument means index 0, which is what the makers without an index receive and ignore.
        // A first argument that is not a number makes std::get throw.
        const double index = arguments.empty() ? 0 : std::get<double>(arguments[0]);
        return reflection::reflectionToScripting(make(index), *c);
      });
      object->setProperty(name, ScriptingValue(std::shared_ptr<IScriptingObject>(function)));
    };
    add("scalar", [this, ts](double) {
      // release() detaches the new signal from its owner and passes the raw pointer on to the
      // wrapper; the other makers follow the same pattern.
      return reflection::wrapScalarSignal(ts, reactive::createScalarSignal(
                                                  *context_,
                                                  [this] {
                                                    // The counter is shared by all scalar() signals, so
                                                    // two sources evaluated in one tick add 2. That lets
                                                    // a test prove which of them did not run.
                                                    ++inputs_.scalarRuns;
                                                    return inputs_.scalar;
                                                  },
                                                  "Input")
                                                  .release());
    });
    add("bool", [this, ts](double) {
      return reflection::wrapBoolSignal(ts,
                                        reactive::createBooleanSignal(
                                            *context_, [this] { return inputs_.boolean; }, "Input")
                                            .release());
    });
    add("string", [this, ts](double) {
      return reflection::wrapStringSignal(ts,
                                          reactive::createStringSignal(
                                              *context_, [this] { return inputs_.text; }, "Input")
                                              .release());
    });
    add("events", [this, ts](double i) {
      // The index is fixed when the signal is made, but the queue is looked up at each evaluation.
      // Script may therefore create events(1) before the test has resized the vector.
      const size_t index = static_cast<size_t>(i);
      return reflection::wrapEventSource(
          ts, reactive::createEventSource(
                  *context_, [this, index] { return inputs_.events.at(index); }, "Input")
                  .release());
    });
    add("transform", [this, ts](double i) {
      const size_t index = static_cast<size_t>(i);
      return reflection::wrapTransformSignal(
          ts, reactive::createTransformSignal(
                  *context_, [this, index] { return inputs_.transforms.at(index); }, "Input")
                  .release());
    });
    return object;
  }
  std::vector<std::string> getScripts() override { return {}; }
  // Nothing to push per frame: the signals pull from Inputs whenever the graph evaluates them.
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  Inputs& inputs_;
  std::shared_ptr<reactive::ReactiveContext> context_;
};

// Gives each module it creates the same Inputs reference and the executor's reactive context, so
// Input's signals join the graph that the Reactive module's operators use.
class InputFactory : public IModuleFactory {
 public:
  InputFactory(Inputs& inputs, std::shared_ptr<reactive::ReactiveContext> context)
      : inputs_(inputs), context_(std::move(context)) {}
  unique_ref<IModule> create() override {
    return unique_ref<IModule>(std::make_unique<InputModule>(inputs_, context_));
  }

 private:
  Inputs& inputs_;
  std::shared_ptr<reactive::ReactiveContext> context_;
};

// Sets the two middle entries of the feature record and leaves the outer two at 0. As the
// vocabulary test shows, the second enables merge, holdAsScalar and holdAsString, and the third
// enables delay.
manifest::ScriptApiFeatureFlags flags(uint8_t second, uint8_t third) {
  return manifest::ScriptApiFeatureFlags{{0, second, third, 0}};
}

// Owns the input struct, starts the executor with a small script prelude, and turns recorded
// callback calls into strings that can be compared.
class ReactiveModuleTest : public ScriptingTest {
 protected:
  // Both feature entries are on by default, so a test passes its own record, or nullopt, only to
  // check what disappears. It may be called again within a test to start over with other features.
  void start(std::optional<manifest::ScriptApiFeatureFlags> features = flags(1, 1)) {
    std::vector<ModuleListEntry> modules = scripting::api::engineModuleList();
    // The Input entry takes the context from the inputs it is handed when the list is used, so its
    // signals belong to that executor's own graph.
    modules.push_back({"Input", nullptr, [this](const ModuleListInputs& in) {
                         return std::make_shared<InputFactory>(inputs_, in.reactiveContext);
                       }});
    // The prelude's helpers keep details that plain conversion loses. errorOf accepts both thrown
    // strings and Error objects. show prints '-0' because String(-0) is '0', telling the two apart
    // by 1 / v being -Infinity. record stores JSON at call time, so later changes to a payload
    // don't alter what was seen; JSON turns NaN into null, so NaN payloads need another check.
    startExecutor(
        "var R = require('Reactive');"
        "var Input = require('Input');"
        "function errorOf(f) {"
        "  try { f(); return 'no error'; } catch (e) { return typeof e === 'string' ? e : "
        "e.message; }"
        "}"
        "function show(s) {"
        "  var v = s.lastValue;"
        "  return (v === 0 && 1 / v < 0) ? '-0' : String(v);"
        "}"
        "var seen = [];"
        "function record(e) { seen.push(JSON.stringify(e)); }",
        modules, features);
  }
  // The events recorded by `record` since the last call, as JSON texts.
  std::vector<std::string> takeSeen() {
    std::vector<std::string> seen;
    const double count = execNumber("seen.length");
    for (int i = 0; i < count; ++i) {
      seen.push_back(execString("seen[" + std::to_string(i) + "]"));
    }
    // Clearing here makes each call return only what was recorded since the one before, which is
    // what lets tests check tick by tick.
    exec("seen = [];");
    return seen;
  }
  // The recorded ['tag', payload] calls grouped by tag, payloads in call order. Calls of one
  // subscription keep their order; the order between subscriptions follows the graph's.
  std::map<std::string, std::vector<std::string>> takeGrouped() {
    std::map<std::string, std::vector<std::string>> grouped;
    for (const std::string& call : takeSeen()) {
      // Position 2 is just past the opening bracket and quote. For ["trigger",5], 13 characters
      // long, the closing quote is at 9: the tag is the 7 characters from 2, and the payload is 13
      // - 9 - 3 = 1 character from 11, giving "5". This relies on tags that contain no quotes.
      const size_t tagEnd = call.find('"', 2);
      grouped[call.substr(2, tagEnd - 2)].push_back(
          call.substr(tagEnd + 2, call.size() - tagEnd - 3));
    }
    return grouped;
  }
  // Runs one tick per input, reading `expression` (a JS expression of the outputs) after each.
  template <typename Input>
  std::vector<std::string> perTick(const std::vector<Input>& values, Input Inputs::*slot,
                                   const std::string& expression) {
    std::vector<std::string> outputs;
    // The count restarts in each call, so a test that calls this several times passes the same
    // frame values to tickAt again.
    int frame = 0;
    for (const Input& value : values) {
      // The member pointer selects which input changes; the others keep their values across the
      // ticks.
      inputs_.*slot = value;
      tickAt(++frame);
      outputs.push_back(execString(expression));
    }
    return outputs;
  }
  // Runs the statement inside a script function and returns the thrown text, or 'no error' if
  // nothing was thrown. The statement is not evaluated until errorOf calls that function.
  std::string errorOf(const std::string& statement) {
    return execString("errorOf(function () { " + statement + "; })");
  }

  // Input modules refer to this object directly, so its values carry over when a test calls
  // start() again.
  Inputs inputs_;
};

TEST_F(ReactiveModuleTest, ChainedOperatorsComputeWhenReadOrAtTheTick) {
  start();
  exec("var s = R.sum(3, 4).mul(2);");
  EXPECT_EQ(execNumber("s.lastValue"), 14) << "read before any tick";
  tickAt(0);
  EXPECT_EQ(execNumber("s.lastValue"), 14);
  // Reading before and after the tick must use the same two operators; a count above 1 would mean
  // that a read had built a second copy of the chain.
  EXPECT_EQ(componentCount("Sum"), 1u);
  EXPECT_EQ(componentCount("Mul"), 1u);
}

// Fault: a signal nothing consumed was never evaluated, so a value read directly kept its port
// default: 0, "" or false.
TEST_F(ReactiveModuleTest, SignalsReadDirectlyAreCurrent) {
  start();
  // No row has a consumer: nothing pins, monitors or subscribes to these signals, and the table is
  // built from direct lastValue reads alone.
  exec(
      "var A = require('Animation'), loop = A.loopTimeDriver(1000); loop.start();"
      "var rows = [['R.val(5)', R.val(5)], ['R.val(\\'x\\')', R.val('x')],"
      "  ['R.val(true)', R.val(true)], ['isRunning', loop.isRunning()],"
      "  ['R.sum(1, 2)', R.sum(1, 2)], ['R.val(2).lt(3)', R.val(2).lt(3)]];"
      "function table() {"
      "  return rows.map(function (r) { return r[0] + '=' + r[1].lastValue; }).join(' ');"
      "}");
  // Two ticks, because the table must be current after the clock has moved. At 600 the 1000-long
  // loop is still running, so isRunning stays true.
  tickAt(0);
  tickAt(600);
  EXPECT_EQ(execString("table()"),
            "R.val(5)=5 R.val('x')=x R.val(true)=true isRunning=true R.sum(1, 2)=3 "
            "R.val(2).lt(3)=true");
}

// Every object of a class shares its method functions, each of which takes its receiver from
// `this`.
TEST_F(ReactiveModuleTest, MethodFunctionsAreSharedPerClass) {
  start();
  // Identity of the function objects shows the sharing, and one.not is undefined because scalars
  // have no such member. The sums 1 + 10 and 2 + 10 then show that a shared function still uses
  // the object it was called on.
  exec(
      "var one = R.val(1), two = R.val(2), ten = R.val(10);"
      "var shared = one.add === two.add && one.add !== one.mul && one.not === undefined;"
      "var sums = [one.add(ten), two.add(ten), R.val(true).not()];");
  tickAt(1);
  EXPECT_EQ(execString("[shared].concat(sums.map(show)).join()"), "true,11,12,false");
}

// Registered natively: every class with its id, parent and members, for each feature record.
TEST_F(ReactiveModuleTest, VocabularyFollowsTheFeatureRecord) {
  // Members each class has with every feature off; the loop below adds the optional ones. The
  // order in these lists does not matter, because both sides are sorted before they are compared.
  const std::map<std::string, std::vector<std::string>> base = {
      {"ScalarSignal",
       {"abs",       "add",  "atan2", "div", "eq",       "expSmooth", "format",       "ge", "gt",
        "lastValue", "le",   "lt",    "mod", "monitor",  "mul",       "multiTrigger", "ne", "neg",
        "pin",       "sqrt", "sub",   "sum", "toString", "trigger",   "interval"}},
      {"StringSignal", {"concat", "eq", "lastValue", "monitor", "ne", "pin"}},
      {"StringSink", {}},
      {"BoolSignal",
       {"and", "eq", "ifThenElse", "lastValue", "monitor", "ne", "not", "onOff", "onOn", "or",
        "pin", "xor"}},
      {"BoolSink", {}},
      {"EventSource", {"select", "skip", "subscribe", "subscribeOnNext", "take"}},
      {"Subscription", {"unsubscribe"}},
      {"EventSink", {}},
      {"TransformSignal",
       {"applyTo", "expSmooth", "inverse", "rotationX", "rotationY", "rotationZ", "scaleX",
        "scaleY", "scaleZ", "x", "y", "z"}},
      {"PixelSizeSignal", {"height", "width"}},
      {"PointSignal", {"distance", "expSmooth", "x", "y", "z"}},
      {"InsetsSignal", {"bottom", "left", "right", "top"}},
      {"ColorSignal", {}},
      {"RgbaSignal", {}},
      {"HsvaSignal", {}},
      {"DoubleValue", {"lastValue"}},
      {"BoolValue", {"lastValue"}},
      {"StringValue", {"lastValue"}},
      {"Reactive",
       {"HSVA",      "RGBA", "abs", "add",   "and", "atan2", "clamp", "concat", "cos", "div", "eq",
        "expSmooth", "ge",   "gt",  "le",    "lt",  "max",   "min",   "mod",    "mul", "ne",  "neg",
        "not",       "once", "or",  "point", "sin", "sqrt",  "sub",   "sum",    "val", "xor"}}};
  // Each pair is the class's own id and its parent's id, with 0 for no parent. Only RgbaSignal and
  // HsvaSignal have one, 169, which is ColorSignal.
  const std::map<std::string, std::pair<reflection::ClassId, reflection::ClassId>> classIds = {
      {"ScalarSignal", {165, 0}},    {"StringSignal", {163, 0}}, {"StringSink", {164, 0}},
      {"BoolSignal", {161, 0}},      {"BoolSink", {162, 0}},     {"EventSource", {171, 0}},
      {"Subscription", {177, 0}},    {"EventSink", {170, 0}},    {"TransformSignal", {167, 0}},
      {"PixelSizeSignal", {174, 0}}, {"PointSignal", {173, 0}},  {"InsetsSignal", {175, 0}},
      {"ColorSignal", {169, 0}},     {"RgbaSignal", {176, 169}}, {"HsvaSignal", {172, 169}},
      {"DoubleValue", {179, 0}},     {"BoolValue", {178, 0}},    {"StringValue", {180, 0}},
      {"Reactive", {41, 0}}};
  // One feature record with the optional groups it should switch on. A record that is absent must
  // behave like one with both entries 0.
  struct Row {
    std::optional<manifest::ScriptApiFeatureFlags> features;
    bool events;
    bool delay;
  };
  const Row rows[] = {{std::nullopt, false, false},
                      {flags(1, 0), true, false},
                      {flags(0, 1), false, true},
                      {flags(1, 1), true, true},
                      {flags(0, 0), false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.events) + std::to_string(row.delay));
    // Built directly, without an executor, because only the registration is under test.
    scripting::api::reactive_module::ReactiveModule module(
        std::make_shared<reactive::ReactiveContext>(),
        versioning::Version(versioning::VersionNumber{1, 0}), row.features,
        std::make_shared<platform::TimeProvider>());
    reflection::TypeSystemBuilder builder;
    module.registerTypes(builder);
    reflection::TypeSystemPtr types = builder.build();
    // The loop visits registered classes only, so a class that was not registered would go
    // unnoticed without this count. It must match the number of entries in both tables above, and
    // a new class needs an entry in each.
    ASSERT_EQ(types->classes().size(), 19u);
    EXPECT_TRUE(types->enums().empty());
    for (const auto& [id, classDef] : types->classes()) {
      SCOPED_TRACE(classDef.name);
      // Stops the test on an unknown name before the at() calls below would throw.
      ASSERT_EQ(classIds.count(classDef.name), 1u);
      EXPECT_EQ(classIds.at(classDef.name), std::make_pair(id, classDef.parentId));
      EXPECT_EQ(classDef.factory, nullptr);
      std::vector<std::string> expected = base.at(classDef.name);
      // For example, flags(1, 0) gives EventSource eight members instead of five and Reactive one
      // more, while delay appears nowhere.
      if (row.events && classDef.name == "EventSource") {
        expected.insert(expected.end(), {"holdAsScalar", "holdAsString", "merge"});
      }
      if (row.events && classDef.name == "Reactive") expected.push_back("merge");
      if (row.delay && (classDef.name == "ScalarSignal" || classDef.name == "BoolSignal" ||
                        classDef.name == "StringSignal")) {
        expected.push_back("delay");
      }
      // These helpers include inherited names, so the result for a derived class is replaced below
      // with the entries of its own definition.
      std::vector<std::string> members = reflection::propertyNames(types, &classDef);
      std::vector<std::string> methods = reflection::methodNames(types, &classDef);
      if (classDef.parentId != 0) {
        // Only the class's own members.
        members.clear();
        methods.clear();
        for (const auto& entry : classDef.properties) members.push_back(entry.first);
        for (const auto& entry : classDef.methods) methods.push_back(entry.first);
      }
      // The expected lists do not separate properties from methods, so the two are joined before
      // sorting.
      members.insert(members.end(), methods.begin(), methods.end());
      std::sort(members.begin(), members.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(members, expected);
    }
  }
}

// Fault: members were kept in a hash map, so a script listed them in hash order. (Properties
// such as lastValue are not enumerable.)
TEST_F(ReactiveModuleTest, ScriptsSeeMembersInTheirTablesOrder) {
  // The texts are the exact enumeration order, so moving a row in a member table changes the
  // result even though the set of members is the same.
  const struct {
    const char* object;
    const char* keys;
  } rows[] = {
      {"R.val(1)",
       "abs,neg,sum,add,mul,sub,div,mod,sqrt,lt,gt,le,ge,eq,ne,pin,trigger,multiTrigger,interval,"
       "monitor,toString,format,atan2,expSmooth,delay"},
      {"R.val('a')", "eq,ne,concat,pin,monitor,delay"},
      {"R.val(true)", "eq,ne,not,and,or,xor,pin,monitor,onOn,onOff,ifThenElse,delay"},
      {"R.once()", "subscribe,subscribeOnNext,select,take,skip,merge,holdAsScalar,holdAsString"},
      {"R.once().subscribe(function () {})", "unsubscribe"},
  };
  // Both features must be on, since the expected keys include merge, the two holds and delay.
  start(flags(1, 1));
  for (const auto& row : rows) {
    EXPECT_EQ(execString(std::string("Object.keys(") + row.object + ").join()"), row.keys)
        << row.object;
  }
}

// Checks the same feature switches from the script's side: a disabled member must read as
// undefined, so that scripts can test for it with typeof, and not throw or exist as a function
// that fails.
TEST_F(ReactiveModuleTest, AbsentMembersReadUndefinedInScript) {
  const struct {
    std::optional<manifest::ScriptApiFeatureFlags> features;
    const char* expected;
  } rows[] = {{std::nullopt, "undefined,undefined,undefined,undefined"},
              {flags(1, 0), "function,function,function,undefined"},
              {flags(0, 1), "undefined,undefined,undefined,function"},
              {flags(1, 1), "function,function,function,function"}};
  for (const auto& row : rows) {
    // Features are handed over when the executor starts, so every row needs a fresh one.
    start(row.features);
    EXPECT_EQ(execString("[typeof R.merge, typeof R.once().merge, typeof R.once().holdAsScalar,"
                         " typeof R.val(true).delay].join()"),
              row.expected);
  }
}

// Both dependencies are required. A null context must be reported as an InvariantException that
// names the member, and a null clock must be refused by the constructor itself.
TEST_F(ReactiveModuleTest, AModuleNeedsItsContextAndClock) {
  const versioning::Version version(versioning::VersionNumber{1, 0});
  try {
    scripting::api::reactive_module::createReactiveModuleFactory(
        nullptr, version, std::nullopt, std::make_shared<platform::TimeProvider>())
        ->create();
    // Reached only if create() returned normally; without it the test would pass when nothing is
    // thrown.
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null reactiveContext_");
  }
  EXPECT_THROW(scripting::api::reactive_module::ReactiveModule(
                   std::make_shared<reactive::ReactiveContext>(), version, std::nullopt, nullptr),
               InvariantException);
}

// Looks each module id up among both classes and enums of the model, since an id taken by either
// kind would be a clash.
TEST_F(ReactiveModuleTest, ModuleClassIdsAreNotModelClassIds) {
  reflection::TypeSystemPtr model = model::createModelTypeSystem();
  for (reflection::ClassId id : ids::kReactiveClassIds) {
    EXPECT_EQ(model->classes().count(id), 0u) << id;
    EXPECT_EQ(model->enums().count(id), 0u) << id;
  }
}

TEST_F(ReactiveModuleTest, ArgumentErrorsReachTheScriptWithTheirTexts) {
  start();
  // The rows cover wrong primitive types, wrong object classes, argument counts, numbers with no
  // int64_t value, calls that fit no overload, and methods called on a foreign or absent receiver.
  // NaN, the infinities and 1e30 fail as take and skip counts because int64_t ends near 9.2e18.
  const struct {
    const char* statement;
    const char* expected;
  } rows[] = {
      {"R.val(1).add(true)", "Type mismatch. Expected: double"},
      {"R.val(1).add(null)", "Type mismatch. Expected: double"},
      {"R.val(1).add('12')", "Type mismatch. Expected: double"},
      {"R.val(1).add(R.val(true))",
       "Wrong native object reference. Expected: subclass of ScalarSignal; got: BoolSignal"},
      {"R.val(1).add({})", "Wrong object reference. Expected: native object reference"},
      {"R.val(1).add()", "Wrong number of arguments: expected 1, received 0"},
      {"R.val(1).add(1, 2)", "Wrong number of arguments: expected 1, received 2"},
      {"R.once().unsubscribe", "no error"},
      {"R.once().subscribe(function () {}).unsubscribe(1)",
       "Wrong number of arguments: expected 0, received 1"},
      {"R.once().take('2')", "Type mismatch. Expected: int64_t"},
      {"R.once().take(NaN)", "Type mismatch. Expected: int64_t"},
      {"R.once().skip(Infinity)", "Type mismatch. Expected: int64_t"},
      {"R.once().take(-Infinity)", "Type mismatch. Expected: int64_t"},
      {"R.once().skip(1e30)", "Type mismatch. Expected: int64_t"},
      {"R.val({})", "Matching method overload not found"},
      {"R.val()", "Matching method overload not found"},
      {"R.eq('1', 2)", "Matching method overload not found"},
      {"R.val(true).ifThenElse(1)", "Matching method overload not found"},
      {"R.once().subscribe(5)", "Type mismatch. Expected: object reference"},
      {"R.once().subscribe(null)", "Type mismatch. Expected: object reference"},
      {"R.point(1, 2, 3).distance(5)", "Wrong type. Expected: object reference"},
      {"R.point(1, 2, 'z')", "Type mismatch. Expected: double"},
      {"R.val('a').concat(1)", "Type mismatch. Expected: string"},
      {"R.not('a')", "Type mismatch. Expected: bool"},
      {"R.val(1).format(3)", "Type mismatch. Expected: string"},
      {"R.val(1).interval('5')", "Type mismatch. Expected: double"},
      {"R.val(1).monitor({ fireOnInitialValue: 1 })", "Invalid value for fireOnInitialValue"},
      {"R.val(1).monitor({ fireOnInitialValue: 'yes' })", "Invalid value for fireOnInitialValue"},
      {"var o = { f: R.val(1).add }; o.f(1)",
       "Detected method call with 'this' which is not a reflected native object"},
      {"var o = { f: R.sum }; o.f(1, 2)",
       "Detected method call with 'this' which is not a reflected native object"},
      {"var f = R.val(1).mul; f(1)",
       "Detected method call with 'this' which is not a reflected native object"},
  };
  for (const auto& row : rows) {
    // The "no error" row reads a member the object does not have, which gives undefined and throws
    // nothing, so the native prefix must not be added to it.
    const std::string expected = std::string(row.expected) == "no error"
                                     ? row.expected
                                     : kNative + std::string(row.expected);
    EXPECT_EQ(errorOf(row.statement), expected) << row.statement;
  }
  // Nothing was built by the calls that failed.
  EXPECT_EQ(componentCount("Sum"), 0u);
  EXPECT_EQ(componentCount("Monitor"), 0u);
  EXPECT_EQ(componentCount("PointDistance"), 0u);

  // Assigning to a property must fail with a message too, and the signal must go on working: after
  // the failed write of 3 the next tick still gives 1.
  exec("var s = R.val(1).pin();");
  EXPECT_THAT(errorOf("s.lastValue = 3"),
              HasSubstr("Attempting to set a read-only property: lastValue"));
  EXPECT_THAT(errorOf("R.point(1, 2, 3).x = 3"),
              HasSubstr("Attempting to set a read-only property: x"));
  tickAt(1);
  EXPECT_EQ(execNumber("s.lastValue"), 1);
}

TEST_F(ReactiveModuleTest, OverloadsPickTheFirstRowThatConverts) {
  start();
  // The mixed rows depend on which conversions exist. A boolean does not convert to a number,
  // while numbers, null and undefined convert to booleans. R.eq(1, true) therefore ends in the
  // boolean comparison of true with true, R.val(null) makes a false boolean signal, and R.not(0.5)
  // is false because 0.5 counts as true.
  exec(
      "var rows = [R.val(2), R.val('a'), R.val(true), R.val(null), R.val(undefined),"
      "  R.eq(1, true), R.eq(0, false), R.eq(2, 2.0), R.eq('ab', 'ab'), R.eq('ab', 'AB'),"
      "  R.ne(1, true), R.val(true).ifThenElse(1, 2), R.val(false).ifThenElse('x', 'y'),"
      "  R.val(false).ifThenElse(true, false), R.expSmooth(4, 0), R.not(0.5), R.not(null)];"
      "var pins = rows.map(function (r) { return r.pin(); });");
  tickAt(1);
  // Read through a consumer and directly.
  for (const char* read : {"pins.map(show).join()", "rows.map(show).join()"}) {
    // Both reads must agree: a value seen through pin and a value read from the signal itself come
    // from the same overload.
    EXPECT_EQ(execString(read),
              "2,a,true,false,false,true,true,true,true,false,false,1,y,false,4,false,true")
        << read;
  }
  // The class each row made, by a member only that class has.
  EXPECT_EQ(execString("[typeof rows[0].mul, typeof rows[1].concat, typeof rows[2].not,"
                       " typeof rows[3].not, typeof rows[5].not, typeof rows[13].not].join()"),
            "function,function,function,function,function,function");
  EXPECT_EQ(componentCount("Value"), 8u);
  // One signal as receiver and argument: each use converts into its own clone.
  exec("var v = R.val(3); var square = v.mul(v);");
  tickAt(2);
  EXPECT_EQ(execNumber("square.lastValue"), 9);
  EXPECT_EQ(execNumber("v.lastValue"), 3);
}

// Several rows fix what happens at the edges. min and max return their second argument when either
// one is NaN, so swapping operands changes the result. clamp(5, 3, 1) gives 1 because the upper
// bound wins when the bounds are reversed. mod keeps the sign of the dividend: -7 is -2 * 3 - 1.
TEST_F(ReactiveModuleTest, OperatorsTable) {
  start();
  // The text rows are produced natively and differ from script formatting: 1e21 becomes 1E21,
  // where String() would give 1e+21. A bad format string yields the text FORMAT ERROR and not an
  // exception, and in '{}}}' the doubled brace is an escape, so 5 gives '5}'.
  const struct {
    const char* expression;
    const char* expected;
  } rows[] = {
      {"R.min(NaN, 1)", "1"},
      {"R.min(1, NaN)", "NaN"},
      {"R.max(NaN, 1)", "1"},
      {"R.max(1, NaN)", "NaN"},
      {"R.min(2, 1)", "1"},
      {"R.clamp(5, 3, 1)", "1"},
      {"R.clamp(NaN, 0, 1)", "0"},
      {"R.clamp(-4, 0, 1)", "0"},
      {"R.mod(-7, 3)", "-1"},
      {"R.mod(1, 0)", "NaN"},
      {"R.neg(0)", "-0"},
      {"R.abs(-0)", "0"},
      {"R.val(-3).abs()", "3"},
      {"R.atan2(1, 0)", "1.5707963267948966"},
      {"R.val(1).atan2(0)", "1.5707963267948966"},
      {"R.div(2, 0)", "Infinity"},
      {"R.div(-2, 0)", "-Infinity"},
      {"R.div(0, 0)", "NaN"},
      {"R.sqrt(-1)", "NaN"},
      {"R.val(9).sqrt()", "3"},
      {"R.sub(1, 3)", "-2"},
      {"R.val(1).sub(3)", "-2"},
      {"R.val(1).sum(2).add(3)", "6"},
      {"R.cos(0)", "1"},
      {"R.sin(0)", "0"},
      {"R.lt(R.val(1), NaN)", "false"},
      {"R.ge(NaN, NaN)", "false"},
      {"R.eq(NaN, NaN)", "false"},
      {"R.ne(NaN, NaN)", "true"},
      {"R.eq(0, -0)", "true"},
      {"R.val(2).le(2)", "true"},
      {"R.val(2).gt(3)", "false"},
      {"R.xor(true, 1)", "false"},
      {"R.val(true).and(false)", "false"},
      {"R.or(false, 1)", "true"},
      {"R.point(1, 2, 3).distance(R.point(4, 6, 3))", "5"},
      {"R.point(1, 2, 3).distance(R.point(1, 2, 3))", "0"},
      {"R.val(3).toString()", "3"},
      {"R.val(0.1).toString()", "0.1"},
      {"R.val(1e21).toString()", "1E21"},
      {"R.val(1e-7).toString()", "1E-7"},
      {"R.val(-0).toString()", "-0"},
      {"R.val(NaN).toString()", "NaN"},
      {"R.val(-Infinity).toString()", "-Infinity"},
      {"R.val(3.14159).format('{:.2f}')", "3.14"},
      {"R.val(3).format('{')", "FORMAT ERROR"},
      {"R.val(3).format('}')", "FORMAT ERROR"},
      {"R.val(5).format('{}}}')", "5}"},
      {"R.val(5).format('{:2147483647}')", "FORMAT ERROR"},
      {"R.concat('', 'b')", "b"},
      {"R.val('a').concat(R.val('b'))", "ab"},
      {"R.val('a').eq('a')", "true"},
      {"R.val('').ne('')", "false"},
  };
  std::string script = "var results = [";
  // All expressions go into one array so that a single tick evaluates them, and each result is
  // found by its row index. The trailing comma adds no element to a script array.
  for (const auto& row : rows) script += std::string(row.expression) + ",";
  exec(script + "];");
  tickAt(1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(execString("show(results[" + std::to_string(i) + "])"), rows[i].expected)
        << rows[i].expression;
  }
}

TEST_F(ReactiveModuleTest, StatefulOperatorsOverTicks) {
  start();
  // delay gives the previous frame's value, starting from the type's default, while pin keeps the
  // value of its first evaluation for good. With true, true, false the delayed signal reads false,
  // true, true and the pinned one stays true, while ifThenElse follows the current input: 1, 1, 2.
  exec(
      "var b = Input.bool(); var bd = b.delay(); var bp = b.pin();"
      "var c = b.ifThenElse(1, 2);");
  EXPECT_THAT(
      perTick<bool>({true, true, false}, &Inputs::boolean, "[show(bd), show(bp), show(c)].join()"),
      ElementsAre("false,true,1", "true,true,1", "true,true,2"));
  // A string delay starts from "", so the first joined text begins with a bare comma.
  exec("var s = Input.string(); var sd = s.delay(); var sp = s.pin();");
  EXPECT_THAT(
      perTick<std::string>({"a", "b"}, &Inputs::text, "[sd.lastValue, sp.lastValue].join()"),
      ElementsAre(",a", "a,a"));
  exec("var x = Input.scalar(); var xd = x.delay(); var xp = x.pin();");
  EXPECT_THAT(perTick<double>({1, 2, 3}, &Inputs::scalar, "[show(xd), show(xp)].join()"),
              ElementsAre("0,1", "1,1", "2,1"));
}

TEST_F(ReactiveModuleTest, EventOperatorsOverTicks) {
  start();
  // trigger fires once when the input reaches the threshold and then no more; multiTrigger fires
  // again after each drop below it. Interval steps of 0, -1 and NaN must give no events, and their
  // tags would show up in the groups if they did.
  exec(
      "var x = Input.scalar();"
      "x.trigger(5).subscribe(function (v) { record(['trigger', v]); });"
      "x.multiTrigger(5).subscribe(function (v) { record(['multi', v]); });"
      "x.interval(100).subscribe(function (v) { record(['interval', v]); });"
      "x.interval(0).subscribe(function (v) { record(['zero', v]); });"
      "x.interval(-1).subscribe(function (v) { record(['negative', v]); });"
      "x.interval(NaN).subscribe(function (v) { record(['nan', v]); });");
  using Grouped = std::map<std::string, std::vector<std::string>>;
  std::vector<Grouped> ticks;
  int frame = 0;
  // 7 starts above 5, so both triggers fire at once. 50 follows 4 and is a new crossing, 250 is
  // not, and 6 after 4 is again. Going from 50 to 250 passes 100 and 200 in one frame, so the
  // interval sends both; falling back to 4 sends nothing.
  for (double input : {7.0, 4.0, 50.0, 250.0, 4.0, 6.0}) {
    inputs_.scalar = input;
    tickAt(++frame);
    ticks.push_back(takeGrouped());
  }
  EXPECT_EQ(ticks, (std::vector<Grouped>{{{"trigger", {"5"}}, {"multi", {"5"}}},
                                         {},
                                         {{"multi", {"5"}}},
                                         {{"interval", {"100", "200"}}},
                                         {},
                                         {{"multi", {"5"}}}}));
}

TEST_F(ReactiveModuleTest, IntervalAfterAHugeJumpEmitsABoundedBatchAndSkipsAhead) {
  start();
  exec(
      "var count = 0, last = 0;"
      "Input.scalar().interval(1).subscribe(function (v) { count++; last = v; });");
  // One step to 1e12 passes a trillion multiples of 1. The batch stops at 1000 events, valued 1 to
  // 1000, so a single frame cannot stall on it.
  inputs_.scalar = 1e12;
  tickAt(1);
  EXPECT_EQ(execNumber("count"), 1000);
  EXPECT_EQ(execNumber("last"), 1000);
  // The rest of the jump was skipped, not queued: moving on by 1 gives exactly one event, with the
  // value 1e12 + 1. Doubles hold that sum exactly.
  inputs_.scalar = 1e12 + 1;
  tickAt(2);
  EXPECT_EQ(execNumber("count"), 1001);
  EXPECT_EQ(execNumber("last"), 1e12 + 1);
}

// Fault: an infinite input carried the interval's count to infinity, then to NaN, and it never
// fired again.
TEST_F(ReactiveModuleTest, IntervalIgnoresNonFiniteInputs) {
  start();
  // Replaces the prelude's array contents with bare numbers, so the events of a tick can be joined
  // into one text; takeSeen is not used in this test.
  exec(
      "var seen = [];"
      "Input.scalar().interval(1).subscribe(function (v) { seen.push(v); });");
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::string> ticks;
  int frame = 0;
  // Infinite and NaN inputs must neither fire nor move the count. After three infinities 5 still
  // gives 1 to 5, and after -inf and NaN the count goes on from 10, so 12 gives 11 and 12.
  for (double input : {inf, inf, inf, 5.0, 10.0, -inf, std::nan(""), 12.0}) {
    inputs_.scalar = input;
    tickAt(++frame);
    // Reads and clears in one script run, and the final t is the value handed back to the test.
    ticks.push_back(execString("var t = seen.join(); seen = []; t"));
  }
  EXPECT_EQ(ticks,
            (std::vector<std::string>{"", "", "", "1,2,3,4,5", "6,7,8,9,10", "", "", "11,12"}));
}

TEST_F(ReactiveModuleTest, StreamOperatorsOverTicks) {
  start();
  exec(
      "var e = Input.events(0), f = Input.events(1);"
      "e.skip(2).subscribe(function (v) { record(['skip', v]); });"
      "var taken = e.take(2); taken.subscribe(function (v) { record(['take', v]); });"
      "e.select('x').subscribe(function (v) { record(['select', v]); });"
      "e.merge(f).subscribe(function (v) { record(['merge', v]); });"
      "var held = e.holdAsScalar(); var text = e.holdAsString();"
      "e.take(2.9).subscribe(function (v) { record(['truncated', v]); });");
  // Needed before the first tick because f reads queue 1; the script above could already create
  // it, since the queue is only looked up on evaluation.
  inputs_.events.resize(2);
  // Objects made in script serve as payloads, so select has real properties to read and the same
  // values travel back into the callbacks.
  ScriptingValue withX = exec("({ x: 1 })");
  ScriptingValue withY = exec("({ y: 2 })");
  inputs_.events[0].events = {1.0};
  inputs_.events[1].events = {std::string("other")};
  using Grouped = std::map<std::string, std::vector<std::string>>;
  tickAt(1);
  EXPECT_EQ(takeGrouped(),
            (Grouped{{"take", {"1"}}, {"truncated", {"1"}}, {"merge", {"1", "\"other\""}}}));
  EXPECT_EQ(execString("show(held) + '/' + text.lastValue"), "1/");
  // skip(2) has one event left to drop and take(2) one left to pass, and both use {x: 1} for it.
  // select('x') yields 1 for that object and nothing for the four events without an x. Each hold
  // keeps only its own type, so the last number, 2, and the last string, "s", remain.
  inputs_.events[0].events = {withX, withY, 3.0, std::string("s"), 2.0};
  inputs_.events[1].events = {};
  tickAt(2);
  EXPECT_EQ(takeGrouped(), (Grouped{{"skip", {"{\"y\":2}", "3", "\"s\"", "2"}},
                                    {"take", {"{\"x\":1}"}},
                                    {"truncated", {"{\"x\":1}"}},
                                    {"select", {"1"}},
                                    {"merge", {"{\"x\":1}", "{\"y\":2}", "3", "\"s\"", "2"}}}));
  EXPECT_EQ(execString("show(held) + '/' + text.lastValue"), "2/s");
  // take's count is used up: every later evaluation is completed, so its subscription went.
  EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), 3u);  // take(2.9) took 2 too
  // A queue is read again on every tick, so old events would repeat unless it is emptied. The
  // holds must keep 2 and "s" through the empty frame.
  inputs_.events[0].events = {};
  tickAt(3);
  EXPECT_THAT(takeSeen(), ElementsAre());
  EXPECT_EQ(execString("show(held) + '/' + text.lastValue"), "2/s");
}

TEST_F(ReactiveModuleTest, MonitorsReportChanges) {
  start();
  // Pairs monitors with and without fireOnInitialValue over the same inputs. The { other: 1 }
  // options have no effect, so that monitor must behave like the plain one.
  exec(
      "var x = Input.scalar();"
      "x.monitor().subscribe(function (v) { record(['plain', v]); });"
      "x.monitor({ fireOnInitialValue: true }).subscribe(function (v) { record(['first', v]); });"
      "x.monitor({ other: 1 }).subscribe(function (v) { record(['other', v]); });"
      "var b = Input.bool();"
      "b.onOn().subscribe(function (v) { record(['on', v]); });"
      "b.onOff({ fireOnInitialValue: true }).subscribe(function (v) { record(['off', v]); });"
      "Input.string().monitor().subscribe(function (v) { record(['text', v]); });");
  // The first evaluation only sets the value to compare with, except for monitors that asked for
  // the initial one; their first event has no oldValue. The boolean starts false, so onOff reports
  // it and onOn does not.
  inputs_.scalar = 1;
  inputs_.text = "same";
  tickAt(1);
  EXPECT_THAT(takeSeen(), UnorderedElementsAre("[\"first\",{\"newValue\":1}]",
                                               "[\"off\",{\"newValue\":false}]"));
  inputs_.scalar = 2;
  inputs_.boolean = true;
  tickAt(2);
  // One event per monitor; monitors are separate sinks, in the graph's order.
  EXPECT_THAT(takeSeen(), UnorderedElementsAre("[\"plain\",{\"newValue\":2,\"oldValue\":1}]",
                                               "[\"first\",{\"newValue\":2,\"oldValue\":1}]",
                                               "[\"other\",{\"newValue\":2,\"oldValue\":1}]",
                                               "[\"on\",{\"newValue\":true,\"oldValue\":false}]"));
  // The scalar stays at 2 and the text at "same", so only the switch to false may be reported.
  inputs_.boolean = false;
  tickAt(3);
  EXPECT_THAT(takeSeen(), UnorderedElementsAre("[\"off\",{\"newValue\":false,\"oldValue\":true}]"));
  // NaN differs from itself: every tick reports it.
  exec(
      "var nan = 0; R.val(NaN).monitor().subscribe(function (v) {"
      "  if (isNaN(v.oldValue) && isNaN(v.newValue)) nan++; });");
  tickAt(4);
  tickAt(5);
  tickAt(6);
  // Three ticks give two reports, because the first one only establishes the previous value.
  EXPECT_EQ(execNumber("nan"), 2);
}

TEST_F(ReactiveModuleTest, ConditionalEventsFollowTheConditionAndCompleteAfterBothBranches) {
  start();
  exec(
      "var c = Input.bool();"
      "var out = c.ifThenElse(Input.events(0), Input.events(1));"
      "out.subscribe(function (v) { record(v); });");
  inputs_.events.resize(2);
  // While the condition is true only queue 0 is forwarded, so the 2 waiting in queue 1 is not
  // recorded in this tick.
  inputs_.boolean = true;
  inputs_.events[0].events = {1.0};
  inputs_.events[1].events = {2.0};
  tickAt(1);
  inputs_.boolean = false;
  // One finished branch is not enough to finish the result: the condition now selects queue 1, its
  // 2 still arrives, and the subscription count stays at 1.
  inputs_.events[0].completed = true;
  tickAt(2);
  EXPECT_THAT(takeSeen(), ElementsAre("1", "2"));
  EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), 1u);
  // Queue 0 no longer reports completion, so the drop to 0 subscriptions shows that its earlier
  // completion was remembered.
  inputs_.events[0].completed = false;
  inputs_.events[1].completed = true;
  inputs_.events[1].events = {};
  tickAt(3);
  EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), 0u);
}

// Fault: with only what feeds an observer run each tick, a once held and subscribed late fired
// then, and merge or event ifThenElse unread while both inputs completed never completed, so a
// late subscription to them was never dropped. Each frame evaluating everything gave neither.
TEST_F(ReactiveModuleTest, EventSourcesSubscribedLateSeeWhatEveryFrameGave) {
  start();
  exec("var T = require('Time'), x = Input.scalar(), s;");
  // Lies above the thresholds 1 and 2 used in the table, so every trigger there fires on the first
  // frame it is evaluated.
  inputs_.scalar = 5;
  // Each row states when the source is made and how late it is subscribed. An event sent in a
  // source's first frame is gone for anyone who subscribes later. With a timer callback the source
  // is made during the first of the counted frames, so those rows need one frame more to reach the
  // same situation.
  const struct {
    const char* name;
    const char* make;  // sets s
    int framesBefore;  // frames between the statement and the subscription
    std::vector<std::string> events;
  } cases[] = {
      {"a once subscribed before its first frame", "s = R.once()", 0, {"null"}},
      {"a once subscribed a frame late", "s = R.once()", 1, {}},
      {"a once subscribed many frames late", "s = R.once()", 50, {}},
      {"a once made in a callback, subscribed before its first frame",
       "T.setTimeout(function () { s = R.once(); }, 0)",
       1,
       {"null"}},
      {"a once made in a callback, subscribed a frame late",
       "T.setTimeout(function () { s = R.once(); }, 0)",
       2,
       {}},
      {"a merge of onces subscribed late", "s = R.merge(R.once(), R.once())", 3, {}},
      {"a trigger subscribed late", "s = x.trigger(1)", 3, {}},
      {"a merge of triggers subscribed at once",
       "s = x.trigger(1).merge(x.trigger(2))",
       0,
       {"1", "2"}},
      {"a merge of triggers subscribed late", "s = x.trigger(1).merge(x.trigger(2))", 3, {}},
      {"an ifThenElse of triggers subscribed late",
       "s = R.val(true).ifThenElse(x.trigger(1), x.trigger(2))",
       3,
       {}},
      {"an ifThenElse of onces subscribed late",
       "s = R.val(false).ifThenElse(R.once(), R.once())",
       3,
       {}},
  };
  // Keeps rising over all cases, since they share one executor and its clock; only s is replaced
  // from case to case.
  int frame = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(c.make);
    for (int i = 0; i < c.framesBefore; ++i) tickAt(++frame);
    // Taken before subscribing, so an equal count after the ticks proves that the new subscription
    // was dropped, even for sources that had finished long before.
    const size_t subscriptions = executor_->reactiveContext()->subscriptionCount();
    exec("s.subscribe(function (v) { record(v); })");
    tickAt(++frame);
    tickAt(++frame);
    EXPECT_EQ(takeSeen(), c.events);
    EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), subscriptions)
        << "the completed source's subscription is dropped";
  }
}

TEST_F(ReactiveModuleTest, TransformsAgreeWithGlm) {
  start();
  inputs_.transforms[0] = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  inputs_.transforms[1] = glm::scale(glm::mat4(1.0f), glm::vec3(2, 2, 2));
  // A moves by 10 along x and B doubles. A.applyTo(B) scales first and then moves, so the origin
  // lands on 10 and the point at x = 1 on 2 + 10 = 12; the opposite order would give 22. Smoothing
  // with 0 passes the matrix through unchanged.
  exec(
      "var A = Input.transform(0), B = Input.transform(1);"
      "var p = A.applyTo(R.point(1, 2, 3));"
      "var AB = A.applyTo(B);"
      "var origin = AB.applyTo(R.point(0, 0, 0)), one = AB.applyTo(R.point(1, 0, 0));"
      "var inv = A.inverse(); var invFields = [inv.x, inv.y, inv.z];"
      "var fields = [A.x, A.y, A.z, B.scaleX, B.scaleY, B.scaleZ, B.rotationX];"
      "var smooth = A.expSmooth(0); var smoothFields = [smooth.x, smooth.scaleX];");
  tickAt(1);
  EXPECT_EQ(execString("[p.x, p.y, p.z].map(show).join()"), "11,2,3");
  EXPECT_EQ(execString("[origin.x, origin.y, origin.z, one.x].map(show).join()"), "10,0,0,12");
  // glm's inverse gives -0 for the z translation.
  EXPECT_EQ(execString("invFields.map(show).join()"), "-10,0,-0");
  EXPECT_EQ(execString("fields.map(show).join()"), "10,0,0,2,2,2,0");
  EXPECT_EQ(execString("smoothFields.map(show).join()"), "10,1");
  // Every field read builds its own component.
  EXPECT_EQ(componentCount("ExtractTransformField"), 12u);
  // Three fields of the inverse, seven of A and B and two of the smoothed transform make the 12
  // above. Reading the same field twice more adds two, so fields are not cached.
  exec("A.x; A.x;");
  EXPECT_EQ(componentCount("ExtractTransformField"), 14u);

  // An all-zero matrix has no inverse. The result must come out as a non-finite number, not as an
  // exception.
  inputs_.transforms[0] = glm::mat4(0.0f);
  // glm indexes column first, so this sets a translation x of 4 with a w of 2. The x field must
  // read 4 / 2 = 2, showing that the translation is divided by w.
  glm::mat4 divided(1.0f);
  divided[3][0] = 4;
  divided[3][3] = 2;
  inputs_.transforms[1] = divided;
  exec("var zero = A.inverse().x; var bx = B.x;");
  tickAt(2);
  EXPECT_EQ(execString("String(isFinite(zero.lastValue))"), "false");
  EXPECT_EQ(execNumber("bx.lastValue"), 2);
}

TEST_F(ReactiveModuleTest, SmoothingFollowsTheFrameClock) {
  start();
  // A time constant of 0 or below passes the input through. The others blend with k = e^(-elapsed
  // / 100 ms), first as a plain number, then through a point and a matrix, which must agree with
  // it.
  exec(
      "var x = Input.scalar(); var pass = x.expSmooth(0); var neg = x.expSmooth(-5);"
      "var s = R.expSmooth(x, 100);"
      "var p = R.point(x, 0, 0).expSmooth(100).x;"
      // A translation along x smooths like a number: weights 1 - k for the input, k for the
      // previous output.
      "var m = Input.transform(0).expSmooth(100), mx = m.x, my = m.y;");
  const struct {
    // Absolute clock values; each step is measured from the row before. The last one is 99000999 +
    // 999001 = 100,000,000 ns, exactly one time constant.
    int64_t nanoseconds;
    double input;
    const char* expected;  // pass, neg, s, p, m
  } rows[] = {
      // the first evaluation is the input
      {0, 10, "10,10,10,10.000000,10.0000"},
      // same clock: the previous output
      {0, 20, "20,20,10,10.000000,10.0000"},
      // a clock going back holds
      {-1000000, 20, "20,20,10,10.000000,10.0000"},
      // under 1 µs counts 0
      {-999001, 20, "20,20,10,10.000000,10.0000"},
      // 100 ms: e^-1 of the way left, 20 - 10 / e
      {99000999, 20, "20,20,16.321205588285576,16.321205,16.3212"},
  };
  for (const auto& row : rows) {
    inputs_.scalar = row.input;
    inputs_.transforms[0] = glm::translate(glm::mat4(1.0f), glm::vec3(row.input, 0, 0));
    tickAtNanoseconds(row.nanoseconds);
    EXPECT_EQ(execString("[show(pass), show(neg), show(s), p.lastValue.toFixed(6),"
                         " mx.lastValue.toFixed(4)].join()"),
              row.expected)
        << row.nanoseconds;
    // Smoothing along x must not leak into another axis.
    EXPECT_EQ(execNumber("my.lastValue"), 0);
  }
}

// Operators whose value depends on every frame's input, held but not read for frames: read
// late, they give what they would have given had they been read every frame, and a late
// subscriber gets only the events of the frames it sees.
TEST_F(ReactiveModuleTest, StatefulOperatorsHeldUnreadFollowEveryFrame) {
  start();
  // Held in script variables but neither read nor subscribed during the frames below, so nothing
  // pulls on them until the end.
  exec(
      "var x = Input.scalar(), s = x.expSmooth(100), p = R.point(x, 0, 0).expSmooth(100).x;"
      "var m = Input.transform(0).expSmooth(100).x;"
      "var iv = x.interval(100), tk = x.interval(100).take(2), sk = x.interval(100).skip(2);");
  // Steps of 100 ms match the time constant, so each frame leaves 1/e of the remaining distance,
  // and the second frame carries the interval past 100 and 200. Evaluating only at the final read
  // would give 250 instead of the smoothed value.
  const struct {
    int64_t nanoseconds;
    double input;
  } frames[] = {{0, 10}, {100000000, 250}, {200000000, 250}};
  for (const auto& frame : frames) {
    inputs_.scalar = frame.input;
    inputs_.transforms[0] = glm::translate(glm::mat4(1.0f), glm::vec3(frame.input, 0, 0));
    tickAtNanoseconds(frame.nanoseconds);
  }
  // 10, then 250 - 240 / e, then 250 - 240 / e^2.
  const double smoothed = 250 - 240 * std::exp(-2.0);
  // The point and matrix versions get a wider tolerance than the scalar one, as a glm::mat4 stores
  // floats.
  EXPECT_NEAR(execNumber("s.lastValue"), smoothed, 1e-9);
  EXPECT_NEAR(execNumber("p.lastValue"), smoothed, 1e-3);
  EXPECT_NEAR(execNumber("m.lastValue"), smoothed, 1e-3);
  exec(
      "iv.subscribe(function (v) { record(['iv', v]); });"
      "tk.subscribe(function (v) { record(['tk', v]); });"
      "sk.subscribe(function (v) { record(['sk', v]); });");
  // Reaching 350 passes 300 only. take(2) has nothing left to give, while skip(2) has finished
  // skipping and lets it through.
  inputs_.scalar = 350;
  tickAtNanoseconds(300000000);
  // The intervals passed 100 and 200 unseen; take(2) took them, skip(2) skipped them.
  EXPECT_EQ(takeGrouped(),
            (std::map<std::string, std::vector<std::string>>{{"iv", {"300"}}, {"sk", {"300"}}}));
}

TEST_F(ReactiveModuleTest, ComponentsLiveWhileSomethingHoldsTheirSignals) {
  start();
  // The sources other modules keep for their own life (Time's clock, the two hands).
  const size_t kept = componentCount();
  // The function returns nothing, so no script variable holds the chain; its components remain
  // until a collection. Checks in this test collect, tick and then count, and the count must
  // return to the baseline.
  exec("(function () { R.val(2).add(5).mul(5).sub(5); })();");
  EXPECT_EQ(componentCount("ConstantSignal"), 3u);
  collectGarbage();
  tickAt(1);
  EXPECT_EQ(componentCount(), kept);

  // One constant signal connected three times makes three components.
  exec("var cx = R.point(4, 2, 3).x; var uses = [R.neg(cx), R.abs(cx), R.sqrt(cx)];");
  EXPECT_EQ(componentCount("ConstantSignal"), 3u);
  tickAt(1);
  EXPECT_EQ(execString("uses.map(show).join()"), "-4,4,2");
  exec("cx = null; uses = null;");
  collectGarbage();
  tickAt(1);
  EXPECT_EQ(componentCount(), kept);

  // A point of constants reads its members without any component.
  EXPECT_EQ(execNumber("R.point(1, 2, 3).x.lastValue"), 1);
  EXPECT_EQ(componentCount(), kept);

  // A member view outlives its collected parent.
  exec("var view = (function () { return R.point(Input.scalar().mul(1), 2, 3).x; })();");
  collectGarbage();
  inputs_.scalar = 7;
  tickAt(2);
  EXPECT_EQ(execNumber("view.lastValue"), 7);

  // An operator whose script objects are gone keeps feeding a live consumer.
  exec(
      "view = null;"
      "var sub = (function () {"
      "  var product = Input.scalar().mul(3);"
      "  return product.monitor({ fireOnInitialValue: true }).subscribe(record);"
      "})();");
  collectGarbage();
  inputs_.scalar = 2;
  tickAt(3);
  EXPECT_EQ(componentCount("Mul"), 1u);
  EXPECT_THAT(takeSeen(), ElementsAre("{\"newValue\":6}"));
  // Unsubscribing ends the last use of the chain, and clearing the variable lets the subscription
  // object be collected as well.
  exec("sub.unsubscribe(); sub = null;");
  collectGarbage();
  tickAt(4);
  EXPECT_EQ(componentCount(), kept);
}

// Unwraps a script Subscription to its native handle, through the native object's data and the
// reflected object inside it. The casts are unchecked, so the value must really be a Subscription.
reactive::SubscriptionHandle handleOf(const ScriptingValue& value) {
  auto object = scriptObjectOf(value);
  auto* handle = static_cast<reflection::ReflectedObj*>(
      static_cast<INativeScriptingObject&>(*object).getData());
  return *static_cast<reactive::SubscriptionHandle*>(handle->getObject());
}

TEST_F(ReactiveModuleTest, SubscriptionsRunAfterTheEvaluationInOrder) {
  start();
  exec(
      "var e = Input.events(0); var x = Input.scalar().mul(2);"
      "var first = e.subscribe(function (v) { record(['first', v, x.lastValue]); });"
      "var second = e.subscribeOnNext(function (v) { record(['second', v]); });");
  // Handles count up from 1 in subscription order within an executor.
  EXPECT_EQ(handleOf(exec("first")), 1u);
  EXPECT_EQ(handleOf(exec("second")), 2u);
  // x doubles this to 42. Every recorded call must show 42, because callbacks run only once the
  // whole graph has been evaluated.
  inputs_.scalar = 21;
  inputs_.events[0].events = {1.0, 2.0, 3.0};
  tickAt(1);
  // Each subscription's calls keep the events' order and see the evaluated graph; the order
  // between two sinks follows the graph's evaluation order, which is not fixed.
  std::vector<std::string> first;
  std::vector<std::string> second;
  for (const std::string& call : takeSeen()) {
    (call.find("first") != std::string::npos ? first : second).push_back(call);
  }
  EXPECT_THAT(first, ElementsAre("[\"first\",1,42]", "[\"first\",2,42]", "[\"first\",3,42]"));
  EXPECT_THAT(second, ElementsAre("[\"second\",1]", "[\"second\",2]", "[\"second\",3]"));
  // A second unsubscribe on the same object does nothing. The queue still holds its three events,
  // so the other subscription must receive them all again.
  exec("first.unsubscribe(); first.unsubscribe();");
  tickAt(2);
  EXPECT_THAT(takeSeen(), ElementsAre("[\"second\",1]", "[\"second\",2]", "[\"second\",3]"));
}

TEST_F(ReactiveModuleTest, SelfUnsubscribeKeepsQueuedCallsAndDroppedObjectsKeepCalling) {
  start();
  // One subscription removes itself inside its first callback; the other's script object is
  // dropped at once. Neither may lose a call that is due.
  exec(
      "var e = Input.events(0);"
      "var self = e.subscribe(function (v) { record(['self', v]); self.unsubscribe(); });"
      "(function () { e.subscribe(function (v) { record(['kept', v]); }); })();");
  collectGarbage();
  // Not cleared between the two ticks, so both events come twice. The first subscriber sees 1 and
  // 2 of the first tick, because both calls were already queued when it unsubscribed, and nothing
  // in the second. The dropped one sees all four.
  inputs_.events[0].events = {1.0, 2.0};
  tickAt(1);
  tickAt(2);
  std::vector<std::string> self;
  std::vector<std::string> kept;
  for (const std::string& call : takeSeen()) {
    (call.find("self") != std::string::npos ? self : kept).push_back(call);
  }
  EXPECT_THAT(self, ElementsAre("[\"self\",1]", "[\"self\",2]"));
  EXPECT_THAT(kept, ElementsAre("[\"kept\",1]", "[\"kept\",2]", "[\"kept\",1]", "[\"kept\",2]"));
}

TEST_F(ReactiveModuleTest, CompletedSourcesAreSweptAndFailingCallbacksDoNotStopTheFrame) {
  start();
  // R.val(1) is accepted by subscribe because it is an object; it fails only when it is called.
  // The counting subscriber comes last, so a count of 1 shows that the frame went on past both
  // failures.
  exec(
      "var count = 0;"
      "var once = R.once().subscribe(function (v) { record(String(v)); });"
      "R.once().subscribe(function () { throw new Error('callback failed'); });"
      "R.once().subscribe(R.val(1));"
      "R.once().subscribe(function () { count++; });");
  tickAt(1);
  // Once's undefined payload reaches the function as null, like every undefined argument.
  EXPECT_THAT(takeSeen(), ElementsAre("\"null\""));
  EXPECT_EQ(execNumber("count"), 1);
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_THAT(errors_[0], HasSubstr("callback failed"));
  EXPECT_EQ(errors_[1], "Attempting to call a native object as function");
  EXPECT_EQ(executor_->reactiveContext()->subscriptionCount(), 0u);
  // The sweep has already removed this subscription, so unsubscribing must be harmless.
  exec("once.unsubscribe();");
  tickAt(2);
  EXPECT_EQ(execNumber("count"), 1);
}

// Fault: every end of a connection was performed each tick until the engine collected the
// wrappers, so operators made and dropped in a callback cost per frame whatever they were
// connected to.
TEST_F(ReactiveModuleTest, DroppedSignalsCostNothingPerFrameWhateverTheyConnectTo) {
  start();
  // held feeds signals that nobody observes, and observed feeds a monitor with a subscriber.
  // dropAll makes signals of many kinds, connected to held, to constants, to the clock and to face
  // data, and keeps none of them.
  exec(
      "var F = require('FaceTracking'), T = require('Time');"
      "var held = Input.scalar(), late = held.add(100), twice = T.ms.mul(2), changes = 0;"
      "var observed = Input.scalar(); observed.add(1).monitor().subscribe(function () {"
      "  changes++; });"
      "function dropAll(n) {"
      "  for (var i = 0; i < n; i++) {"
      "    held.add(i); R.val(i).add(1); T.ms.mul(i); R.once();"
      "    var f = F.face(0); f.mouth.center.x; f.transform.x; f.point(0.5, 0.5).x;"
      "  }"
      "}");
  tickAt(1);
  const composer::Component& root = *executor_->reactiveContext()->graph()->root();
  // The execution order is what a tick runs. It is recorded with the monitor in place and before
  // anything is dropped, as the size to return to.
  const size_t observedOrder = root.getExecutionOrder().size();
  const size_t components = componentCount();
  exec("T.setTimeout(function () { dropAll(1000); }, 1);");
  tickAt(2);
  tickAt(3);
  // A precondition for the next check: if the engine had collected the dropped signals by now, an
  // unchanged execution order would prove nothing about uncollected ones.
  ASSERT_GT(componentCount(), components + 1000) << "the dropped signals are still held";
  EXPECT_EQ(root.getExecutionOrder().size(), observedOrder) << "only what feeds an observer";
  // The observed chain runs every tick; `held` and what it feeds run only when read.
  inputs_.scalarRuns = 0;
  // The input differs in every frame, so the monitor reports ten changes. Ten evaluations in total
  // mean that only the observed source ran, since held would have added ten more to the same
  // counter.
  for (int frame = 4; frame < 14; ++frame) {
    inputs_.scalar = frame;
    tickAt(frame);
  }
  EXPECT_EQ(inputs_.scalarRuns, 10);
  EXPECT_EQ(execNumber("changes"), 10);
  // Read a thousand frames after it was made, a held chain is current.
  for (int frame = 14; frame < 1014; ++frame) tickAt(frame);
  // The late read gives 5 + 100 = 105, and doubling the clock agrees with the clock read in the
  // same frame, though neither chain ran in between.
  inputs_.scalar = 5;
  tickAt(1014);
  EXPECT_EQ(
      execString("[late.lastValue, twice.lastValue === 2 * T.ms.lastValue, T.ms.lastValue > 1000]"
                 ".join()"),
      "105,true,true");
}

// 100,000 signals made and dropped in one frame: the frame and the collection that removes
// them leave the graph as it was, and what is observed goes on.
TEST_F(ReactiveModuleTest, AHundredThousandSignalsDroppedInOneFrameLeaveTheGraphAsItWas) {
  start();
  exec(
      "var changes = 0, source = Input.scalar();"
      "source.monitor().subscribe(function () { changes++; });"
      "var T = require('Time');");
  tickAt(1);
  const size_t components = componentCount();
  // Made inside a timer callback, so all the signals appear and lose their last reference within
  // one frame.
  exec(
      "T.setTimeout(function () {"
      "  for (var i = 0; i < 50000; i++) { R.val(i).add(1); R.once(); }"
      "}, 1);");
  inputs_.scalar = 1;
  tickAt(2);
  collectGarbage();
  // Inputs 0, 1 and 2 over three ticks make two changes. One falls in the frame that made the
  // signals, the other follows the collection, so the monitor has to survive both.
  inputs_.scalar = 2;
  tickAt(3);
  EXPECT_EQ(componentCount(), components);
  EXPECT_EQ(execNumber("changes"), 2);
}

}  // namespace
}  // namespace plimo::fx::testing
