/*
 * Checks how native code settles script promises through a factory, and how the script-side
 * Promise behaves once the factory is in place. A native promise is created and its script object
 * handed to a script that attaches handlers; native code then resolves or rejects it, and nothing
 * reaches the script until deliverSettled runs. The parameterized cases repeat this with the
 * engine's Promise and with the built-in one, which takes over when the global is missing at the
 * time the factory is created. Later cases swap in fake constructors to provoke failures, and the
 * last fixture exercises the built-in implementation from script alone.
 */
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/PromiseFactory.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using scripting::api::IPromise;
using scripting::api::PromiseFactory;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs every case with the engine's own Promise and with the built-in implementation.
class PromiseBridgeTest : public ScriptingTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The deletion has to come before PromiseFactory::create below, because the factory installs
    // the built-in implementation when it finds no global Promise. Deleted afterwards, the
    // built-in one would be lost instead.
    if (builtIn()) run("delete globalThis.Promise;");
    // The log entries tell the two outcomes apart by their separator: name:value for a fulfilled
    // promise, name!reason for a rejected one.
    run("var log = [];"
        "function track(promise, name) {"
        "  promise.then(function (v) { log.push(name + ':' + v); },"
        "               function (e) { log.push(name + '!' + e); });"
        "}");
    factory_ = PromiseFactory::create(*context_);
  }

  bool builtIn() const { return GetParam(); }

  // Handlers are attached before the caller can settle the promise, so an empty log later means
  // that delivery has not happened, not that nobody was listening. The name doubles as global
  // variable and log label, so it must be a valid script identifier.
  std::shared_ptr<IPromise> tracked(const std::string& name) {
    std::shared_ptr<IPromise> promise = factory_->createPromise();
    setGlobal(name, promise->getScriptObject());
    run("track(" + name + ", '" + name + "');");
    return promise;
  }

  std::string log() { return runString("log.join(',')"); }

  std::shared_ptr<PromiseFactory> factory_;
};

TEST_P(PromiseBridgeTest, SettlementsReachTheScriptAtDeliveryInOrder) {
  // This property exists only on the built-in implementation, so the check proves that the
  // parameter really selected the intended one.
  EXPECT_EQ(runString("typeof Promise._setImmediateFn"), builtIn() ? "function" : "undefined");
  auto first = tracked("first");
  auto second = tracked("second");
  auto third = tracked("third");
  EXPECT_EQ(factory_->pendingCount(), 3u);

  // The order of settling differs from the order of creation on purpose: the expected log shows
  // that delivery follows the former.
  second->resolve(2.0);
  third->reject(std::runtime_error("no answer"));
  first->resolve(std::string("one"));
  // Settling takes a promise out of the pending count at once, although the script has not yet
  // heard of it.
  EXPECT_EQ(factory_->pendingCount(), 0u);
  EXPECT_EQ(log(), "");

  factory_->deliverSettled();
  // The number 2.0 appears as 2 because the script formats it, and the exception arrives as its
  // what() text.
  EXPECT_EQ(log(), "second:2,third!no answer,first:one");
  // Each settlement is delivered once.
  factory_->deliverSettled();
  EXPECT_EQ(log(), "second:2,third!no answer,first:one");
  EXPECT_TRUE(errors_.empty());
}

// Until delivery a settlement is just recorded state, so a second call replaces the first:
// resolve(1.0) followed by reject logs p!changed my mind and no p:1. A script promise differs
// here, as its first settlement is final.
TEST_P(PromiseBridgeTest, RejectionReasonIsTheTextAndTheLastStateWins) {
  auto promise = tracked("p");
  promise->resolve(1.0);
  promise->reject(std::runtime_error("changed my mind"));
  factory_->deliverSettled();
  EXPECT_EQ(log(), "p!changed my mind");
  // This handler is attached after delivery and still receives the reason, which is a plain string
  // and not an Error object, so scripts cannot read e.message from it.
  run("var reason; p.catch(function (e) { reason = typeof e; });");
  EXPECT_EQ(runString("reason"), "string");
}

// Of two promises one is settled, which leaves a count of 1. Delivery must not change that count,
// since it handles settled promises and leaves the others waiting.
TEST_P(PromiseBridgeTest, UnsettledPromisesStayPending) {
  auto kept = factory_->createPromise();
  auto settled = factory_->createPromise();
  settled->resolve(nullptr);
  EXPECT_EQ(factory_->pendingCount(), 1u);
  factory_->deliverSettled();
  EXPECT_EQ(factory_->pendingCount(), 1u);
}

// Bool() supplies false and then true, which the generator below turns into the suffixes Engine
// and BuiltIn.
INSTANTIATE_TEST_SUITE_P(EngineAndBuiltIn, PromiseBridgeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BuiltIn" : "Engine";
                         });

using PromiseFactoryTest = ScriptingTest;

// One promise whose delivery throws stands between two good ones. The exception must end up in
// errors_ without leaving deliverSettled, and the promise after it must still be delivered.
TEST_F(PromiseFactoryTest, FailingDeliveryIsReportedAndTheRestGoOn) {
  // A constructor whose resolve function refuses one value.
  run("var delivered = [];"
      "Promise = function (executor) {"
      "  executor(function (v) { if (v === 'bad') throw new Error('refused ' + v);"
      "                          delivered.push(v); },"
      "           function (e) { delivered.push('rejected ' + e); });"
      "};");
  // The fake constructor is already in place here, and it hands the factory resolve and reject
  // functions that write straight into delivered, so no then handlers are needed.
  auto factory = PromiseFactory::create(*context_);
  auto a = factory->createPromise();
  auto bad = factory->createPromise();
  auto c = factory->createPromise();
  a->resolve(std::string("a"));
  bad->resolve(std::string("bad"));
  c->reject(std::runtime_error("c"));

  factory->deliverSettled();
  EXPECT_EQ(runString("delivered.join(',')"), "a,rejected c");
  ASSERT_EQ(errors_.size(), 1u);
  // Only the beginning is compared, because the reported text goes on after the message.
  EXPECT_THAT(errors_[0], StartsWith("Error: refused bad "));

  // Nothing is delivered twice, and a later settlement is not blocked.
  auto d = factory->createPromise();
  // The count of errors stays at 1 after this second delivery, which shows that the refused value
  // was dropped and not tried again.
  d->resolve(std::string("d"));
  factory->deliverSettled();
  EXPECT_EQ(runString("delivered.join(',')"), "a,rejected c,d");
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(PromiseFactoryTest, SettlementsMadeDuringDeliveryWaitForTheNextFrame) {
  auto factory = PromiseFactory::create(*context_);
  auto later = factory->createPromise();
  auto trigger = context_->createNativeObject("trigger");
  // The callable settles another promise from inside a script handler. It holds its own shared_ptr
  // to later, so the promise lives as long as the callable does.
  trigger->setCallable([later](INativeScriptingObject&, IScriptingObject*,
                               std::vector<ScriptingValue>) -> ScriptingValue {
    later->resolve(std::string("later"));
    return ScriptingValueUndefined{};
  });
  setGlobal("trigger", trigger);
  setGlobal("later", later->getScriptObject());
  auto first = factory->createPromise();
  setGlobal("first", first->getScriptObject());
  run("var seen = [];"
      "first.then(function (v) { seen.push(v); trigger(); });"
      "later.then(function (v) { seen.push(v); });");
  first->resolve(std::string("first"));
  factory->deliverSettled();
  // The handler of first has already called trigger() by now, so later is settled but must wait.
  // Without this split, handlers that keep settling promises could prolong a single delivery
  // without end.
  EXPECT_EQ(runString("seen.join(',')"), "first");
  factory->deliverSettled();
  EXPECT_EQ(runString("seen.join(',')"), "first,later");
}

TEST_F(PromiseFactoryTest, RefusesWithoutPromiseAndChecksTheHandlerArguments) {
  auto factory = PromiseFactory::create(*context_);
  // The factory was created while Promise still existed, so the exception below shows that
  // createPromise looks at the current global on every call. The case table further down relies on
  // this when it replaces the constructor each round.
  run("Promise = undefined;");
  try {
    factory->createPromise();
    FAIL() << "no exception";
  } catch (const ScriptingException& error) {
    EXPECT_STREQ(error.what(), "Promise not supported by the engine");
  }
  // A failed creation must not leave an entry behind that nobody could settle.
  EXPECT_EQ(factory->pendingCount(), 0u);

  struct Case {
    const char* call;
    const char* text;
  };
  // Each call passes the executor something a proper constructor would not: one argument instead
  // of two, a number as resolve function, a string as reject function.
  const Case cases[] = {
      {"executor(function () {})", "Arguments number not matching"},
      {"executor(1, function () {})", "Invalid resolve callback"},
      {"executor(function () {}, 'x')", "Invalid reject callback"},
  };
  for (const Case& c : cases) {
    run(std::string("Promise = function (executor) {") + c.call + "; };");
    try {
      factory->createPromise();
      FAIL() << "no exception for " << c.call;
    } catch (const ScriptingException& error) {
      // The script calls a native executor here, so its complaint comes back to native code with
      // the prefix for exceptions that crossed a function call.
      EXPECT_THAT(
          error.what(),
          StartsWith(std::string("Exception in native code while calling a function: ") + c.text));
    }
  }
}

// The engine's Promise stays in use here, but the factory has wrapped its handlers: an exception
// is logged to the console and then passed on, so the chain behaves as it would unwrapped. Return
// values go through unchanged, giving 2 * 3 = 6, and a catch on a fulfilled promise lets 5 pass.
TEST_F(PromiseFactoryTest, WrapperLogsHandlerExceptionsAndKeepsResults) {
  auto factory = PromiseFactory::create(*context_);
  // The console is replaced after the factory was created, so the wrapper has to look it up when a
  // handler throws.
  run("var logged = []; console = { log: function (e) { logged.push(String(e)); } };"
      "var caught, result, passed;"
      "Promise.resolve(1).then(function () { throw new Error('inside'); })"
      "    .catch(function (e) { caught = e.message; });"
      "Promise.resolve(2).then(function (v) { return v * 3; })"
      "    .then(function (v) { result = v; });"
      "Promise.resolve(5).catch(function () {}).then(function (v) { passed = v; });");
  EXPECT_EQ(runString("logged.join(',')"), "Error: inside");
  EXPECT_EQ(runString("caught"), "inside");
  EXPECT_EQ(runNumber("result"), 6.0);
  EXPECT_EQ(runNumber("passed"), 5.0);
  // Without a console the handler's own exception still rejects the derived promise.
  run("delete globalThis.console;"
      "Promise.reject(new Error('first')).catch(function () { throw new Error('second'); })"
      "    .catch(function (e) { caught = e.message; });");
  // If reporting to the missing console failed with an exception of its own, that one would
  // replace the handler's and caught would hold another message.
  EXPECT_EQ(runString("caught"), "second");
}

// The built-in implementation on its own, as scripts see it in an engine without Promise.
class BuiltInPromiseTest : public ScriptingTest {
 protected:
  // Same order as in the parameterized fixture: with the engine's Promise still present, the
  // factory would keep it and these cases would test the wrong implementation.
  void SetUp() override {
    run("delete globalThis.Promise;");
    factory_ = PromiseFactory::create(*context_);
  }
  std::shared_ptr<PromiseFactory> factory_;
};

TEST_F(BuiltInPromiseTest, ConstructorAndStaticFunctions) {
  EXPECT_EQ(runString("try { Promise(function () {}); 'no' } catch (e) {"
                      " (e instanceof TypeError) + ' ' + e.message }"),
            "true Promises must be constructed via new");
  EXPECT_EQ(runString("try { new Promise(5); 'no' } catch (e) { e.message }"), "not a function");
  // The outcome is read in the same script that settles the promise, which works because the
  // built-in implementation runs these handlers before the script ends. An engine's own Promise
  // would run them later and leave why undefined.
  EXPECT_EQ(runString("var self; var p = new Promise(function (r) { self = r; });"
                      "var why; p.catch(function (e) { why = e.message; }); self(p); why"),
            "A promise cannot be resolved with itself.");
  // The three inputs cover a plain value, a promise and a foreign object with a then function; the
  // result keeps the order of the inputs.
  EXPECT_EQ(runString("var all; Promise.all([1, Promise.resolve(2), { then: function (r) {"
                      " r(3); } }]).then(function (v) { all = v.join('+'); }); all"),
            "1+2+3");
  // With no inputs there is nothing to wait for, so the result must be fulfilled at once with an
  // empty array.
  EXPECT_EQ(runString("var none; Promise.all([]).then(function (v) { none = v.length; });"
                      " String(none)"),
            "0");
  EXPECT_EQ(runString("var first; Promise.all([Promise.reject('x'), Promise.reject('y')])"
                      ".catch(function (e) { first = e; }); first"),
            "x");
  EXPECT_EQ(std::get<bool>(run("var q = Promise.resolve(1); Promise.resolve(q) === q")), true);
  EXPECT_EQ(runString("var won; Promise.race([new Promise(function () {}), Promise.resolve('b')])"
                      ".then(function (v) { won = v; }); won"),
            "b");
  // An exception in the executor becomes a rejection, and once res has been called a later rej has
  // no effect.
  EXPECT_EQ(runString("var order = [];"
                      "var thrower = new Promise(function () { throw 'thrown'; });"
                      "thrower.then(null, function (e) { order.push(e); });"
                      "new Promise(function (res, rej) { res('kept'); rej('ignored'); })"
                      ".then(function (v) { order.push(v); }); order.join(',')"),
            "thrown,kept");
}

TEST_F(BuiltInPromiseTest, UnhandledRejectionsUseTheConsoleThatExists) {
  // The engine's console may lack warn.
  run("var lines = []; console = { log: function (a, b) { lines.push(a + ' ' + b); } };"
      "Promise.reject('why');");
  EXPECT_EQ(runString("lines.join('|')"), "Possible Unhandled Promise Rejection: why");
  // As soon as warn exists it is preferred over log, and the rejection is reported through one of
  // them, not both.
  run("console.warn = function (a, b) { lines.push('warn ' + b); }; Promise.reject('again');");
  EXPECT_EQ(runString("lines.join('|')"), "Possible Unhandled Promise Rejection: why|warn again");
  // Without a console the rejection has nowhere to go and must pass silently; the check of errors_
  // at the end covers this step.
  run("delete globalThis.console; Promise.reject('silent');");
  run("var custom; Promise._setUnhandledRejectionFn(function (r) { custom = r; });"
      "Promise.reject('hooked');");
  EXPECT_EQ(runString("custom"), "hooked");
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace plimo::fx::testing
