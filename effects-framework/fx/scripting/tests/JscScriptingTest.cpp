/*
 * Checks the contract between native code and a JavaScript engine by running small scripts and
 * comparing what crosses over. Most tests use the shared fixture's context_ and errors_, while the
 * host tests build their own host to choose the error handler. Errors leave by two routes: a
 * script evaluated as source reports to the handler and evaluate returns normally, whereas calls
 * through an object and parseJSON throw ScriptingException to the caller. In the other direction,
 * a native exception becomes a string that script can catch. The lifetime tests depend on order,
 * since they drop wrappers, collect garbage and then destroy the context.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptErrorHandler.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using JscScriptingTest = ScriptingTest;

TEST_F(JscScriptingTest, EvaluatesUnderTheSourceUrlOfItsName) {
  const std::string source =
      "(function () { try { throw new Error('x'); } catch (e) {"
      " return e.sourceURL; } })()";
  EXPECT_EQ(std::get<std::string>(context_->evaluate(source, "scripts/main.js")),
            "file:///scripts/main.js");
  EXPECT_EQ(std::get<std::string>(context_->evaluate(source, "")), "file:///");
  EXPECT_EQ(std::get<double>(context_->evaluate("6 * 7", "answer")), 42.0);
  EXPECT_TRUE(errors_.empty());
}

// The handler's text is the thrown value as a string, a space, then a second rendering of it. For
// the thrown string that second part is the quoted form, giving plain text "plain text"; for the
// TypeError only the first part is pinned.
TEST_F(JscScriptingTest, ScriptErrorsReachTheHandlerOnceWithTheirText) {
  context_->evaluate("var before = 1; throw new TypeError('bad input');", "broken.js");
  // A fatal assertion, because the next check indexes errors_ and would read past the end if
  // nothing had been reported.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], StartsWith("TypeError: bad input "));
  // Evaluation went on up to the throw.
  EXPECT_EQ(runNumber("before"), 1.0);

  // The second error must add exactly one entry, which also shows that the context still evaluates
  // and reports after a failure.
  context_->evaluate("throw 'plain text'", "");
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[1], "plain text \"plain text\"");
}

// A null handler is a valid choice: evaluate must not throw or call it, and the same context must
// still compute 1 + 1 afterwards.
TEST(JscScriptingHostTest, WithoutHandlerScriptErrorsAreDropped) {
  jsc::ScriptingHost host(nullptr);
  auto context = host.createContext();
  context->evaluate("throw new Error('nobody listens')", "");
  EXPECT_EQ(std::get<double>(context->evaluate("1 + 1", "")), 2.0);
}

TEST(JscScriptingHostTest, DefaultHandlerLogsAndGoesOn) {
  RecordingLogger logger;
  jsc::ScriptingHost host(getLogAndIgnoreScriptErrorHandler(logger));
  auto context = host.createContext();
  context->evaluate("throw new Error('boom')", "");
  ASSERT_EQ(logger.lines.size(), 1u);
  // Level 1 is Error.
  EXPECT_THAT(logger.lines[0], StartsWith("1:JavaScript error: Error: boom "));
}

// The handler captures errors by reference, so errors is declared first and is destroyed after the
// host and both contexts.
TEST(JscScriptingHostTest, ContextsAreSeparateAndOutliveTheirHost) {
  std::vector<std::string> errors;
  auto host = std::make_unique<jsc::ScriptingHost>(
      [&errors](ScriptingException error) { errors.push_back(error.what()); });
  auto first = host->createContext();
  auto second = host->createContext();
  first->evaluate("var onlyHere = 5;", "");
  // typeof is used because it yields "undefined" for an undeclared name, where a plain read would
  // throw and go to the handler instead.
  EXPECT_EQ(std::get<std::string>(second->evaluate("typeof onlyHere", "")), "undefined");
  EXPECT_EQ(std::get<double>(first->evaluate("onlyHere", "")), 5.0);

  // With the host gone, the second context must still run scripts and still reach the handler the
  // host was created with.
  host.reset();
  second->evaluate("throw 'late'", "");
  EXPECT_THAT(errors, ElementsAre("late \"late\""));
}

// The probe names undefined and null itself, since typeof null is 'object'; other values come back
// as type and text, so 2.5 returns as number:2.5. This proves the type survived as well as the
// value.
TEST_F(JscScriptingTest, ValuesCrossInBothDirections) {
  run("var probe = function (v) { return v === undefined ? 'undefined' : v === null ? 'null'"
      " : typeof v + ':' + String(v); };");
  auto probe = asObject(context_->getGlobalObject()->getProperty("probe"));
  ASSERT_NE(probe, nullptr);
  auto seen = [&probe](const ScriptingValue& value) {
    return std::get<std::string>(probe->call(nullptr, {value}));
  };
  EXPECT_EQ(seen(ScriptingValueUndefined{}), "undefined");
  EXPECT_EQ(seen(nullptr), "null");
  EXPECT_EQ(seen(true), "boolean:true");
  EXPECT_EQ(seen(2.5), "number:2.5");
  // Non-ASCII text is UTF-8 on the native side: the accented letter takes two bytes and the tick
  // three, and both must survive the round trip.
  EXPECT_EQ(seen(std::string("h\xC3\xA9llo \xE2\x9C\x93")), "string:h\xC3\xA9llo \xE2\x9C\x93");
  EXPECT_TRUE(std::holds_alternative<ScriptingValueUndefined>(run("undefined")));
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(run("null")));
  EXPECT_EQ(std::get<bool>(run("3 > 2")), true);
  EXPECT_EQ(runString("'\\u{1F600} smile'"), "\xF0\x9F\x98\x80 smile");
}

// The doubled backslashes leave the escapes for the script engine to interpret, which is how lone
// surrogates and NUL get into a script string. In the chunk case, 1048575 letters put the first
// half of the pair at index 1048575 and the second at 1048576, so a converter treating chunks
// separately would produce two replacements.
TEST_F(JscScriptingTest, ScriptTextsArriveWhole) {
  // Long texts and embedded NUL characters are kept, not cut at a fixed buffer.
  EXPECT_EQ(runString("'x'.repeat(1500)"), std::string(1500, 'x'));
  EXPECT_EQ(runString("'x'.repeat(1023)"), std::string(1023, 'x'));
  // The explicit length of 3 is needed because building a std::string from a plain literal would
  // stop at the NUL and expect only "a".
  EXPECT_EQ(runString("'a\\0b'"), std::string("a\0b", 3));
  // Each of the 700 characters takes two bytes in UTF-8, hence 1400; size() counts bytes, not
  // characters.
  EXPECT_EQ(runString("'\\u00e9'.repeat(700)").size(), 1400u);
  run("var o = {}; o['k'.repeat(2000)] = 1;");
  auto object = asObject(run("o"));
  EXPECT_THAT(object->getPropertyNames(), ElementsAre(std::string(2000, 'k')));
  // Unpaired surrogates arrive as U+FFFD with everything around them; pairs as one character.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(runString("'abc\\uD800def'"), "abc" + replacement + "def");
  // substring counts UTF-16 units, so taking one unit splits the pair and leaves its first half
  // alone.
  EXPECT_EQ(runString("'\\uD83D\\uDE00'.substring(0, 1) + 'tail'"), replacement + "tail");
  // The halves stand in the wrong order here, low before high, so they don't form a pair and each
  // is replaced separately.
  EXPECT_EQ(runString("'x\\uDE00' + '\\uD83D'"), "x" + replacement + replacement);
  EXPECT_EQ(runString("'\\uD83D\\uDE00!'"), "\xF0\x9F\x98\x80!");
  // A pair across the converter's chunk boundary stays one character.
  EXPECT_EQ(runString("'x'.repeat(1048575) + '\\uD83D\\uDE00'").substr(1048575),
            "\xF0\x9F\x98\x80");
  run("var p = {}; p['k\\uD800'] = 1;");
  EXPECT_THAT(asObject(run("p"))->getPropertyNames(), ElementsAre("k" + replacement));
  // Native texts reach the script up to their first zero byte.
  setGlobal("native", std::string("ab\0cd", 5));
  // Of the five bytes passed in, only "ab" comes before the zero byte, so the script sees length
  // 2.
  EXPECT_EQ(runNumber("native.length"), 2.0);
}

TEST_F(JscScriptingTest, ObjectsArraysAndJson) {
  auto object = context_->createObject("Config");
  object->setProperty("width", 640.0);
  object->setProperty("title", std::string("preview"));
  // Properties appear in the order they were set, and the double 640.0 is written without a
  // fraction.
  EXPECT_EQ(object->toJSONString(), "{\"width\":640,\"title\":\"preview\"}");
  EXPECT_THAT(object->getPropertyNames(), ElementsAre("width", "title"));
  EXPECT_TRUE(std::holds_alternative<ScriptingValueUndefined>(object->getProperty("missing")));
  EXPECT_FALSE(object->isNative());

  auto empty = context_->createArray({});
  EXPECT_EQ(empty->toJSONString(), "[]");
  auto array = context_->createArray({1.0, std::string("a"), nullptr, object});
  EXPECT_EQ(array->toJSONString(), "[1,\"a\",null,{\"width\":640,\"title\":\"preview\"}]");

  auto parsed = asObject(context_->parseJSON("[10, 20]"));
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(std::get<double>(parsed->getProperty("1")), 20.0);
  // Empty text is not valid JSON and throws to the caller, while a bare string, as in the next
  // check, is accepted at the top level.
  EXPECT_THROW(context_->parseJSON(""), ScriptingException);
  EXPECT_EQ(std::get<std::string>(context_->parseJSON("\"text\"")), "text");
}

TEST_F(JscScriptingTest, CallsIntoScriptFunctions) {
  run("function Counter(start) { this.value = start; }"
      "function add(a, b) { return a + b; }"
      "function whoAmI() { return this.name; }"
      "function fail() { throw new TypeError('refused'); }");
  auto global = context_->getGlobalObject();
  auto add = asObject(global->getProperty("add"));
  EXPECT_EQ(std::get<double>(add->call(nullptr, {2.0, 3.0})), 5.0);

  auto self = context_->createObject("self");
  self->setProperty("name", std::string("me"));
  // The first argument of call becomes this inside the function, so whoAmI reads the name set on
  // self.
  EXPECT_EQ(std::get<std::string>(asObject(global->getProperty("whoAmI"))->call(self.get(), {})),
            "me");

  auto counter = asObject(global->getProperty("Counter"))->callAsConstructor({7.0});
  EXPECT_EQ(std::get<double>(counter->getProperty("value")), 7.0);

  try {
    asObject(global->getProperty("fail"))->call(nullptr, {});
    FAIL() << "no exception";
  } catch (const ScriptingException& error) {
    EXPECT_THAT(error.what(), StartsWith("TypeError: refused "));
  }
  try {
    // A plain object can be passed around but not called. FAIL inside the try makes a missing
    // exception a test failure rather than a silent pass.
    self->call(nullptr, {});
    FAIL() << "no exception";
  } catch (const ScriptingException& error) {
    EXPECT_STREQ(error.what(),
                 "Attempting to call a JS object which is undefined or not a function");
  }
  try {
    self->callAsConstructor({});
    FAIL() << "no exception";
  } catch (const ScriptingException& error) {
    EXPECT_STREQ(error.what(),
                 "Attempting to call a JS object which is undefined or not a constructor");
  }
  // The debug text holds the object's JSON indented by two spaces, followed by its ordinary string
  // conversion.
  EXPECT_THAT(counter->toDebugString(), StartsWith("5 | {\n  \"value\": 7\n} | [object Object]"));
}

// The data's cleanup function is tied to the engine object, not to a wrapper. The global variable
// keeps that object alive after the inner block, so neither losing the wrappers nor collecting
// garbage may run the cleanup.
TEST_F(JscScriptingTest, NativeObjectCarriesDataUntilFinalised) {
  int destroyed = 0;
  int payload = 41;
  {
    auto object = context_->createNativeObject("Holder");
    EXPECT_TRUE(object->isNative());
    EXPECT_EQ(object->getData(), nullptr);
    object->setData(&payload, [&destroyed, &payload](void* data) {
      EXPECT_EQ(data, &payload);
      ++destroyed;
    });
    EXPECT_EQ(object->getData(), &payload);
    setGlobal("holder", object);
  }
  // A second wrapper of the same engine object sees the same record.
  auto again = asObject(context_->getGlobalObject()->getProperty("holder"));
  // The downcast on the next line is valid only for a native object, so the test must stop here if
  // the check fails.
  ASSERT_TRUE(again->isNative());
  EXPECT_EQ(static_cast<INativeScriptingObject&>(*again).getData(), &payload);
  again.reset();
  context_->collectGarbage();
  EXPECT_EQ(destroyed, 0);
  // Destroying the context finalises the object exactly once. Doing it inside the test matters,
  // because the cleanup function refers to the locals destroyed and payload.
  context_.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(JscScriptingTest, NativeCallablesSeeThisAndArguments) {
  auto function = context_->createNativeObject("sum");
  function->setCallable([](INativeScriptingObject&, IScriptingObject* self,
                           std::vector<ScriptingValue> arguments) -> ScriptingValue {
    double total = 0;
    for (const ScriptingValue& argument : arguments) total += std::get<double>(argument);
    // self may be null, and a receiver without a numeric bias adds nothing. So sum(1, 2, 3) gives
    // 6, while calling it as a method of an object with bias 10 gives 1 + 10 = 11.
    if (self != nullptr) {
      ScriptingValue bias = self->getProperty("bias");
      if (const auto* number = std::get_if<double>(&bias)) total += *number;
    }
    return total;
  });
  setGlobal("sum", function);
  EXPECT_EQ(runNumber("sum(1, 2, 3)"), 6.0);
  EXPECT_EQ(runNumber("({bias: 10, sum: sum}).sum(1)"), 11.0);
  EXPECT_EQ(runString("sum.displayName"), "sum");

  auto thrower = context_->createNativeObject("thrower");
  thrower->setCallable([](INativeScriptingObject&, IScriptingObject*,
                          std::vector<ScriptingValue>) -> ScriptingValue {
    throw std::runtime_error("native failure");
  });
  setGlobal("thrower", thrower);
  // The block's completion value is 'no' or the caught e. Reading e as a string shows that script
  // receives the message itself, not an Error object.
  EXPECT_EQ(runString("try { thrower(); 'no' } catch (e) { e }"),
            "Exception in native code while calling a function: native failure");
  // A native object that was never given a callable can still be called from script, but the call
  // throws a catchable message.
  setGlobal("inert", context_->createNativeObject("inert"));
  EXPECT_EQ(runString("try { inert(); 'no' } catch (e) { e }"),
            "Attempting to call a non-callable object");
}

TEST_F(JscScriptingTest, DynamicPropertiesRunTheirFunctions) {
  auto object = context_->createNativeObject("Dial");
  double level = 3;
  std::vector<std::string> writes;
  object->defineDynamicProperty(
      "level", [&level](INativeScriptingObject&) -> ScriptingValue { return level; },
      [&level](INativeScriptingObject&, const ScriptingValue& value) {
        level = std::get<double>(value);
      });
  // A null setter makes the property read-only and a null getter makes it write-only; the
  // forbidden access throws in script instead of being ignored.
  object->defineDynamicProperty(
      "readOnly", [](INativeScriptingObject&) -> ScriptingValue { return true; }, nullptr);
  object->defineDynamicProperty("writeOnly", nullptr,
                                [](INativeScriptingObject&, ScriptingValue) {});
  object->defineDynamicProperty(
      "fragile",
      [](INativeScriptingObject&) -> ScriptingValue { throw std::runtime_error("no read"); },
      [](INativeScriptingObject&, ScriptingValue) { throw std::runtime_error("no write"); });
  object->defineDynamicProperty(
      "displayName", [](INativeScriptingObject&) -> ScriptingValue { return std::string("x"); },
      [&writes](INativeScriptingObject&, ScriptingValue value) {
        writes.push_back(std::get<std::string>(value));
      });
  setGlobal("dial", object);

  EXPECT_EQ(runNumber("dial.level"), 3.0);
  run("dial.level = 9;");
  EXPECT_EQ(level, 9.0);
  EXPECT_EQ(std::get<bool>(run("dial.readOnly")), true);
  EXPECT_EQ(runString("try { dial.writeOnly; 'no' } catch (e) { e }"),
            "Attempting to read write-only property: writeOnly");
  EXPECT_EQ(runString("try { dial.readOnly = 1; 'no' } catch (e) { e }"),
            "Attempring to set read-only property: readOnly");
  // The message joins the property name with the native exception's own text, so script can tell
  // which accessor failed and why.
  EXPECT_EQ(runString("try { dial.fragile; 'no' } catch (e) { e }"),
            "Exception in native code while getting a property: fragile error: no read");
  EXPECT_EQ(runString("try { dial.fragile = 1; 'no' } catch (e) { e }"),
            "Exception in native code while setting a property: fragile error: no write");
  // The label wins over a dynamic property of that name for reads only.
  EXPECT_EQ(runString("dial.displayName"), "Dial");
  // The write reaches the native setter even though reads of the same name return the label given
  // at creation.
  run("dial.displayName = 'renamed';");
  EXPECT_THAT(writes, ElementsAre("renamed"));
  // Names without a dynamic property are ordinary script properties.
  run("dial.note = 'kept';");
  EXPECT_EQ(runString("dial.note"), "kept");
  EXPECT_EQ(std::get<std::string>(object->getProperty("note")), "kept");
}

// The parts follow a fixed order: tag, callable marker, then dynamic properties. Being callable
// does not make the object a constructor, so callAsConstructor still throws.
TEST_F(JscScriptingTest, NativeDebugTextListsItsParts) {
  auto object = context_->createNativeObject("Tagged");
  object->setDebugTag("x");
  object->setCallable([](INativeScriptingObject&, IScriptingObject*,
                         std::vector<ScriptingValue>) -> ScriptingValue { return nullptr; });
  object->defineDynamicProperty(
      "p", [](INativeScriptingObject&) -> ScriptingValue { return 1.0; }, nullptr);
  EXPECT_THAT(object->toDebugString(), HasSubstr(" | Native | tag x | callable | prop p"));
  EXPECT_THAT(object->toDebugString(), StartsWith("5 | "));
  try {
    object->callAsConstructor({});
    FAIL() << "no exception";
  } catch (const ScriptingException& error) {
    EXPECT_STREQ(error.what(),
                 "Attempting to call a JS object which is undefined or not a constructor");
  }
}

TEST_F(JscScriptingTest, WrappersKeepTheirValueAliveAndOutliveTheContext) {
  run("var kept = { marker: 'alive' };");
  auto first = asObject(context_->getGlobalObject()->getProperty("kept"));
  auto second = asObject(context_->getGlobalObject()->getProperty("kept"));
  // Each property read hands out a new wrapper, so the two pointers differ although they refer to
  // the same script object.
  EXPECT_NE(first, second);
  // Once the script drops its reference and first is released, second is the only thing keeping
  // the object from being collected.
  run("kept = null;");
  first.reset();
  context_->collectGarbage();
  EXPECT_EQ(std::get<std::string>(second->getProperty("marker")), "alive");

  // Created before the context goes away, so that both a plain and a native wrapper are released
  // after it. The native one must still answer getData, which is null because no data was set.
  auto native = context_->createNativeObject("late");
  context_.reset();
  // The engine is gone: these must not touch it.
  second.reset();
  EXPECT_EQ(native->getData(), nullptr);
  native.reset();
}

}  // namespace
}  // namespace plimo::fx::testing
