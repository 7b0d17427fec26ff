// The Identity, PageScopedIdentity, Weather and Networking modules in a real script context,
// over services whose answers the test gives from other threads. A promise settled in a frame's
// module update reaches the script's callbacks at the start of the next frame.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/tests/AnswerDoubles.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"

namespace plimo::fx::testing {
namespace {

using services::AltitudeUnit;
using services::TemperatureUnit;
using services::WeatherData;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Fixture for tests that ask through a script promise and answer from C++. A test sets the
// manifest flag and the service before startWith, because the script already asks its questions
// while it starts. It then answers by question index, counted from 0 in the order of the calls,
// and runs two frames: the first settles the promise, the second runs the callbacks and returns
// what they recorded.
class PromiseModulesTest : public ModuleTest {
 protected:
  // Attaches both callbacks, so one record shows the outcome: [tag, value] when fulfilled, [tag,
  // "rejected", text] when rejected. String(e) turns an Error into its message text, so tests can
  // compare it.
  static constexpr char kWatch[] =
      "function watch(tag, p) {"
      "  p.then(function (v) { record([tag, v]); },"
      "         function (e) { record([tag, 'rejected', String(e)]); });"
      "}";

  void startWith(const std::string& script,
                 std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt) {
    startExecutor(std::string(kPrelude) + kWatch + script, scripting::api::engineModuleList(),
                  features);
  }
  // One frame; what the scripts recorded in it.
  std::vector<std::string> frame() {
    // Each call moves the time on by one, starting at 1. Tests that need the same time twice call
    // tickAt themselves.
    tickAt(++frames_);
    return takeSeen();
  }

  int frames_ = 0;
  // The doubles exist in every test but reach the modules only when the test puts them in
  // services_. Leaving that assignment out is how the tests without a service are set up. The
  // fixture's own reference lets a test answer after the start.
  std::shared_ptr<IdentityDouble> identity_ = std::make_shared<IdentityDouble>();
  std::shared_ptr<WeatherDouble> weather_ = std::make_shared<WeatherDouble>();
  std::shared_ptr<HttpDouble> http_ = std::make_shared<HttpDouble>();
};

TEST_F(PromiseModulesTest, IdentityAnswersSettleInQuestionOrderWhateverTheirOrder) {
  manifest_.identity = true;
  services_->identityService = identity_;
  startWith(
      "var I = require('Identity');"
      "watch('a', I.getFullName()); watch('b', I.getFullName());"
      "watch('c', I.getAccessToken()); watch('d', I.getAccessToken());");
  // Questions a to d have the indexes 0 to 3. The last one is answered first and settles alone, so
  // an open earlier question must not hold up a later one.
  identity_->answers.answer(3, "token-d");
  EXPECT_THAT(frame(), IsEmpty());
  EXPECT_THAT(frame(), ElementsAre("[\"d\",\"token-d\"]"));
  // Answered as 1 then 0, but both before the same module update. The callbacks still run a before
  // b: within one update the order of the questions decides, not that of the answers.
  identity_->answers.answer(1, "Bea");
  identity_->answers.answer(0, "Al");
  EXPECT_THAT(frame(), IsEmpty());
  EXPECT_THAT(frame(), ElementsAre("[\"a\",\"Al\"]", "[\"b\",\"Bea\"]"));
  identity_->answers.fail(2, "not signed in");
  frame();
  EXPECT_THAT(frame(), ElementsAre("[\"c\",\"rejected\",\"not signed in\"]"));
}

TEST_F(PromiseModulesTest, IdentityFunctionsAskTheirOwnQuestionAndIgnoreArguments) {
  manifest_.identity = true;
  services_->identityService = identity_;
  startWith(
      "var I = require('Identity');"
      "watch('token', I.getAccessToken(1, 2)); watch('id', I.getAppScopedID('x'));"
      "watch('name', I.getFullName(null)); watch('mail', I.getEmailAddress(1, 2));");
  EXPECT_THAT(identity_->answers.questions(),
              ElementsAre("getAccessToken", "getAppScopedID", "getFullName", "getEmailAddress"));
  // The empty string must fulfil the promise as a value and not count as a missing answer. The
  // third answer holds quotes, a two-byte UTF-8 letter and a character that needs a surrogate pair
  // in JavaScript, so a faulty conversion in either direction shows up in the record.
  const char* answers[] = {"answer 0", "", "Zo\u00eb \"Z\" \U0001F642", "a@b.example"};
  for (size_t i = 0; i < 4; ++i) identity_->answers.answer(i, answers[i]);
  frame();
  EXPECT_THAT(frame(), ElementsAre("[\"token\",\"answer 0\"]", "[\"id\",\"\"]",
                                   "[\"name\",\"Zo\u00eb \\\"Z\\\" \U0001F642\"]",
                                   "[\"mail\",\"a@b.example\"]"));
  // The identity service is present, but the pageScopedIdentity flag is not set, so require gives
  // undefined. The flag decides whether the module exists.
  EXPECT_EQ(execString("typeof require('PageScopedIdentity')"), "undefined");
}

TEST_F(PromiseModulesTest, AQuestionFromTheScriptsUpdateIsPolledByTheNextFrame) {
  manifest_.identity = true;
  services_->identityService = identity_;
  // With atOnce set, the test never calls answer, so the three frames below measure only the
  // module's own delay: asked in frame 1, settled in frame 2, delivered in frame 3.
  identity_->answers.atOnce = "at once";
  manifest::ScriptApiFeatureFlags classic;
  classic.flags[0] = 1;
  startWith(
      "var I = require('Identity'); var asked = 0;"
      "function update() { if (asked++ === 0) watch('update', I.getFullName()); }",
      classic);
  EXPECT_THAT(frame(), IsEmpty()) << "asked after the module update of this frame";
  EXPECT_EQ(identity_->answers.questions().size(), 1u);
  EXPECT_THAT(frame(), IsEmpty()) << "settled by this frame's module update";
  EXPECT_THAT(frame(), ElementsAre("[\"update\",\"at once\"]"));
}

TEST_F(PromiseModulesTest, PageScopedIdentitySettlesEachCallWhenItsAnswerArrives) {
  manifest_.pageScopedIdentity = true;
  services_->identityService = identity_;
  startWith(
      "var P = require('PageScopedIdentity');"
      "watch('a', P.getPageScopedID(7)); watch('b', P.getPageScopedID());"
      "watch('c', P.getPageScopedID());");
  EXPECT_EQ(execString("typeof P.getPageScopedID"), "function");
  // The middle question is answered first and must settle while its neighbours stay open. The
  // other two then share one update, where a comes before c although c failed first.
  identity_->answers.answer(1, "page-b");
  frame();
  EXPECT_THAT(frame(), ElementsAre("[\"b\",\"page-b\"]"));
  identity_->answers.fail(2, "no page");
  identity_->answers.answer(0, "page-a");
  frame();
  EXPECT_THAT(frame(), ElementsAre("[\"a\",\"page-a\"]", "[\"c\",\"rejected\",\"no page\"]"));
  EXPECT_THAT(identity_->answers.questions(),
              ElementsAre("getPageScopedID", "getPageScopedID", "getPageScopedID"));
}

// The module list makes these three under their flag alone; the provider may have no service.
TEST_F(PromiseModulesTest, WithoutAServiceThePromisesReject) {
  // Only the flags are set and no service is assigned, so the modules load and their functions
  // return promises. The missing service shows as a rejection, not as an exception from the call.
  manifest_.identity = manifest_.pageScopedIdentity = manifest_.networking = true;
  startWith(
      "watch('identity', require('Identity').getEmailAddress());"
      "watch('page', require('PageScopedIdentity').getPageScopedID());"
      "watch('net', require('Networking').fetch('https://example.com/', {method: 'POST'}));");
  frame();
  // Each module settles its own; the modules' order is the controller's.
  EXPECT_THAT(frame(),
              UnorderedElementsAre(
                  "[\"identity\",\"rejected\",\"Identity service is not available\"]",
                  "[\"page\",\"rejected\",\"PageScopedIdentity service is not available\"]",
                  "[\"net\",\"rejected\",\"Networking service is not available\"]"));
  // A wrong argument throws from the call itself, before the missing service matters. A caller
  // thus sees the same argument errors with and without a service.
  EXPECT_EQ(errorOf("require('Networking').fetch(1)"), "Invalid argument type")
      << "arguments are checked all the same";
}

// Each case pairs a service record with the exact JSON of the script's object, so an extra key, a
// missing key or a changed key order fails the test.
TEST_F(PromiseModulesTest, WeatherObjectsHoldThePresentFieldsOnly) {
  manifest_.weather = true;
  services_->weatherService = weather_;
  startWith(
      "var W = require('Weather'); function ask(tag) { watch(String(tag), W.getWeather()); }");
  WeatherData full;
  full.sunriseHour = 6;
  full.sunriseMinute = 5;
  full.sunsetHour = 21;
  // Zero is a present value: the minute must appear as 0 in the result and not be dropped as if
  // unset.
  full.sunsetMinute = 0;
  // The fractions used here are exact in binary (21.5, 70.75, -3.5, 1000.25), so the step from
  // float to a JavaScript number adds no stray digits to the expected text.
  full.tempCelsius = 21.5f;
  full.tempFahrenheit = 70.75f;
  full.preferredTempUnit = TemperatureUnit::CELSIUS;
  full.altitudeMeters = -3.5f;
  full.altitudeFeet = 1000.25f;
  full.preferredAltitudeUnit = AltitudeUnit::METER;
  full.currentConditionCode = "rain";
  // Three of the four sunrise and sunset fields are set. As sunsetMinute is missing, none of the
  // four is written: they appear together or not at all. The temperatures are independent, so
  // Fahrenheit appears without Celsius.
  WeatherData sunriseOnly;
  sunriseOnly.sunriseHour = 6;
  sunriseOnly.sunriseMinute = 5;
  sunriseOnly.sunsetHour = 21;
  sunriseOnly.tempFahrenheit = 50;
  WeatherData otherUnits;
  otherUnits.preferredTempUnit = TemperatureUnit::FAHRENHEIT;
  otherUnits.preferredAltitudeUnit = AltitudeUnit::FOOT;
  // Values outside the named enumerators still give a unit name: what is not CELSIUS reads as
  // FAHRENHEIT, and what is not METER reads as FOOT.
  WeatherData oddUnits;
  oddUnits.preferredTempUnit = static_cast<TemperatureUnit>(2);
  oddUnits.preferredAltitudeUnit = static_cast<AltitudeUnit>(-1);
  const std::pair<WeatherData, const char*> cases[] = {
      {full,
       "{\"sunriseHour\":6,\"sunriseMinute\":5,\"sunsetHour\":21,\"sunsetMinute\":0,"
       "\"preferredTempUnit\":\"CELSIUS\",\"tempCelsius\":21.5,\"tempFahrenheit\":70.75,"
       "\"currentConditionCode\":\"rain\",\"altitudeFeet\":1000.25,\"altitudeMeters\":-3.5,"
       "\"preferredAltitudeUnit\":\"METER\"}"},
      {sunriseOnly, "{\"tempFahrenheit\":50}"},
      {otherUnits, "{\"preferredTempUnit\":\"FAHRENHEIT\",\"preferredAltitudeUnit\":\"FOOT\"}"},
      {oddUnits, "{\"preferredTempUnit\":\"FAHRENHEIT\",\"preferredAltitudeUnit\":\"FOOT\"}"},
      {WeatherData{}, "{}"},
  };
  // Each pass asks exactly one question, so i is both the tag and the index of the question to
  // answer. An extra getWeather call before or inside the loop would shift the indexes.
  for (size_t i = 0; i < std::size(cases); ++i) {
    exec("ask(" + std::to_string(i) + ")");
    weather_->answers.answer(i, cases[i].first);
    frame();
    EXPECT_THAT(frame(), ElementsAre("[\"" + std::to_string(i) + "\"," + cases[i].second + "]"));
  }
  // This question comes after those of the loop and is never answered. The call returns with o
  // still unset, and the test ends with the promise pending.
  EXPECT_EQ(execString("var o; W.getWeather().then(function (v) { o = v; }); typeof o"),
            "undefined");
}

TEST_F(PromiseModulesTest, AFailedWeatherRequestRejectsOnlyItsOwnPromise) {
  manifest_.weather = true;
  services_->weatherService = weather_;
  startWith("var W = require('Weather'); watch('a', W.getWeather()); watch('b', W.getWeather());");
  WeatherData record;
  record.currentConditionCode = "clear";
  // The success is given before the failure, yet both land in one update and are delivered as a,
  // then b. The rejection of a leaves the value of b untouched.
  weather_->answers.answer(1, record);
  weather_->answers.fail(0, "no location");
  frame();
  EXPECT_THAT(frame(), ElementsAre("[\"a\",\"rejected\",\"no location\"]",
                                   "[\"b\",{\"currentConditionCode\":\"clear\"}]"));
}

class NetworkingTest : public PromiseModulesTest {
 protected:
  // The script text runs after N is defined and may use it at once. The default of no features
  // starts the module without stream.
  void startNetworking(std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt,
                       const std::string& script = "") {
    manifest_.networking = true;
    services_->httpClientService = http_;
    startWith("var N = require('Networking');" + script, features);
  }
  // The double writes a request as method, URL, body in brackets, then name=value for each header.
  // "none" tells a test that nothing was sent yet.
  std::string lastRequest() {
    const auto questions = http_->answers.questions();
    return questions.empty() ? "none" : questions.back();
  }
};

TEST_F(NetworkingTest, FetchBuildsItsRequestFromUrlAndOptions) {
  startNetworking();
  // Options of the wrong type are ignored one by one, leaving GET with no body and no headers. A
  // third argument makes fetch ignore the options altogether, so PUT with body b becomes a plain
  // GET. Neighbouring cases expect different requests, so a statement that sent nothing would
  // leave the previous text and fail.
  const std::pair<const char*, const char*> cases[] = {
      {"N.fetch('https://a.example/x?q=1')", "GET https://a.example/x?q=1 []"},
      {"N.fetch('u', {method: 'POST', body: '{\"k\":1}', headers: {'X-Zed': 'z', Accept: 'a'}})",
       "POST u [{\"k\":1}] X-Zed=z Accept=a"},
      {"N.fetch('u', {method: 1, body: false, headers: 'h', other: 'x'})", "GET u []"},
      {"N.fetch('u', {method: 'PUT', headers: {}})", "PUT u []"},
      {"N.fetch('u', {method: 'PUT', body: 'b'}, 3)", "GET u []"},
      {"N.fetch('')", "GET  []"},
  };
  for (const auto& [statement, request] : cases) {
    EXPECT_EQ(errorOf(statement), "no error") << statement;
    EXPECT_EQ(lastRequest(), request) << statement;
  }
}

TEST_F(NetworkingTest, BadFetchArgumentsSendNothing) {
  startNetworking();
  // An explicit null or undefined counts as a given second argument and is refused, unlike leaving
  // it out. One header that is not a string refuses the whole call, even when another header is
  // good.
  const std::pair<const char*, const char*> cases[] = {
      {"N.fetch()", "No arguments"},
      {"N.fetch(1)", "Invalid argument type"},
      {"N.fetch({url: 'u'})", "Invalid argument type"},
      {"N.fetch('u', 1)", "Invalid argument type"},
      {"N.fetch('u', 'options')", "Invalid argument type"},
      {"N.fetch('u', null)", "Invalid argument type"},
      {"N.fetch('u', undefined)", "Invalid argument type"},
      {"N.fetch('u', {headers: {a: 'x', b: 1}})", "Invalid header type"},
      {"N.fetch('u', {headers: {a: null}})", "Invalid header type"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
  // Checked once after all the cases: every argument, headers included, must be verified before
  // the request goes out.
  EXPECT_THAT(http_->answers.questions(), IsEmpty());
}

TEST_F(NetworkingTest, AnswersBecomeResultObjectsAndFailuresRejections) {
  // The empty braces make an empty optional, not a set of flags that are all zero.
  startNetworking({}, "for (var i = 0; i < 6; ++i) watch(String(i), N.fetch('https://api/' + i));");
  http_->answer(0, 200, std::string("{\"list\":[1,\"two\",null],\"ok\":true}"));
  // An HTTP error status still fulfils the promise; the script reads status itself. Rejection is
  // left for a failed request, a body that does not parse and a null response. A response without
  // a body, as for 204 below, fulfils with no data key at all.
  http_->answer(1, 404, std::string("{\"error\":\"missing\"}"));
  http_->answer(2, 204, std::nullopt);
  http_->answer(3, 200, std::string("not json"));
  http_->answers.fail(4, "connection reset");
  http_->answers.answer(5, nullptr);
  frame();
  EXPECT_THAT(
      frame(),
      ElementsAre(
          "[\"0\",{\"status\":200,\"data\":{\"list\":[1,\"two\",null],\"ok\":true}}]",
          "[\"1\",{\"status\":404,\"data\":{\"error\":\"missing\"}}]", "[\"2\",{\"status\":204}]",
          HasSubstr("[\"3\",\"rejected\",\"SyntaxError: JSON Parse error"),
          "[\"4\",\"rejected\",\"connection reset\"]", "[\"5\",\"rejected\",\"No response\"]"));
}

TEST_F(NetworkingTest, StreamSendsOneGetPerEventAndEmitsEachAnswerOnce) {
  manifest::ScriptApiFeatureFlags features;
  // Flag 1 is the one that gives the module its stream function;
  // StreamExistsOnlyWithItsFeatureFlag checks this from both sides.
  features.flags[1] = 1;
  // Two events in every tick in which the frame time changes.
  startNetworking(features,
                  "var T = require('Time');"
                  "var fire = T.ms.monitor().merge(T.ms.add(1).monitor());"
                  "var s = N.stream(fire, 'https://feed');"
                  "s.subscribe(function (e) { record(e); });");
  // The first tick only gives the monitors a value to compare with and sends nothing. At 10 both
  // merged monitors fire, hence two requests with the indexes 0 and 1.
  tickAt(0);
  EXPECT_EQ(componentCount("Stream:https://feed"), 1u);
  tickAt(10);
  EXPECT_THAT(http_->answers.questions(),
              ElementsAre("GET https://feed []", "GET https://feed []"));
  EXPECT_THAT(takeSeen(), IsEmpty());
  http_->answer(1, 200, std::string("{\"n\":2}"));
  // Repeating the time 10 runs a frame without a change, so the stream collects answers but gets
  // no input event. Request 1 is delivered while request 0 is still open.
  tickAt(10);
  EXPECT_THAT(takeSeen(), ElementsAre("{\"n\":2}"));
  EXPECT_EQ(http_->answers.questions().size(), 2u) << "no input event, no request";
  // A failed request emits nothing and does not end the stream: the requests sent at 20 are still
  // answered.
  http_->answers.fail(0, "dropped");
  tickAt(10);
  EXPECT_THAT(takeSeen(), IsEmpty());
  tickAt(20);
  // A stream emits the parsed body alone, without a status. A missing body therefore arrives as
  // null, where fetch leaves the data key out.
  http_->answer(2, 200, std::nullopt);
  http_->answer(3, 200, std::string("[1,2]"));
  tickAt(20);
  EXPECT_THAT(takeSeen(), ElementsAre("null", "[1,2]"));
  tickAt(20);
  EXPECT_THAT(takeSeen(), IsEmpty()) << "each answer once";
}

// Fault: a stream ran only while something read it, so it sent no request for the events before
// its first subscriber, one for the events between two subscribers, and handed the second a
// stale answer.
TEST_F(NetworkingTest, AStreamSendsAndAnswersWhetherOrNotItIsSubscribed) {
  manifest::ScriptApiFeatureFlags features;
  features.flags[1] = 1;
  startNetworking(features,
                  "var T = require('Time'), s = N.stream(T.ms.monitor(), 'https://feed'), sub;"
                  "function listen() { sub = s.subscribe(function (e) { record(e); }); }");
  // The tick at 0 sets the starting value, then 10 and 20 send requests 0 and 1 with no subscriber
  // present.
  tickAt(0);
  tickAt(10);
  tickAt(20);
  EXPECT_EQ(http_->answers.questions().size(), 2u) << "one GET per event before any subscriber";
  exec("listen();");
  http_->answer(0, 200, std::string("{\"n\":0}"));
  tickAt(20);
  EXPECT_THAT(takeSeen(), ElementsAre("{\"n\":0}"));
  exec("sub.unsubscribe();");
  // These three ticks send requests 2, 3 and 4, which makes five in all. Request 2 is never
  // answered and must not block the later ones.
  tickAt(30);
  tickAt(40);
  tickAt(50);
  EXPECT_EQ(http_->answers.questions().size(), 5u) << "one GET per event between subscribers";
  http_->answer(1, 200, std::string("{\"n\":1}"));
  http_->answer(3, 200, std::string("{\"n\":3}"));
  // This tick takes in answers 1 and 3 while nobody listens, which uses them up. The subscriber
  // added afterwards must not receive them, even at the same time value.
  tickAt(50);
  exec("listen();");
  tickAt(50);
  EXPECT_THAT(takeSeen(), IsEmpty()) << "answers of a frame nobody listened to are that frame's";
  http_->answer(4, 200, std::string("{\"n\":4}"));
  tickAt(50);
  EXPECT_THAT(takeSeen(), ElementsAre("{\"n\":4}"));
}

TEST_F(NetworkingTest, StreamExistsOnlyWithItsFeatureFlag) {
  manifest::ScriptApiFeatureFlags others;
  // All flags but number 1 are on, so no other flag can bring in stream. The loop also covers the
  // case of no flags at all, and fetch must exist in both.
  others.flags = {1, 0, 1, 1};
  for (const auto& features :
       {std::optional<manifest::ScriptApiFeatureFlags>(), std::optional(others)}) {
    startNetworking(features);
    EXPECT_EQ(execString("typeof N.stream + ',' + typeof N.fetch"), "undefined,function");
  }
  manifest::ScriptApiFeatureFlags streaming;
  streaming.flags[1] = 1;
  startNetworking(streaming, "var T = require('Time'); var e = T.ms.monitor();");
  // Each statement breaks one rule only. The last passes valid arguments but calls stream as a
  // method of a plain object, so the error comes from the wrong this value.
  const std::pair<const char*, const char*> cases[] = {
      {"N.stream(e)", "Wrong number of arguments: expected 2, received 1"},
      {"N.stream(T.ms, 'u')",
       "Wrong native object reference. Expected: subclass of EventSource; got: ScalarSignal"},
      {"N.stream(e, 5)", "Type mismatch. Expected: string"},
      {"var o = {s: N.stream}; o.s(e, 'u')",
       "Detected method call with 'this' which is not a reflected native object"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
}

TEST_F(NetworkingTest, WithoutAServiceAStreamStaysSilent) {
  manifest::ScriptApiFeatureFlags streaming;
  streaming.flags[1] = 1;
  // startNetworking is not used here because it would set the HTTP service. The events at 10 and
  // 20 then find no service, and the stream must neither emit nor break the frame.
  manifest_.networking = true;
  startWith(
      "var N = require('Networking'); var T = require('Time');"
      "N.stream(T.ms.monitor(), 'u').subscribe(function (e) { record(e); });",
      streaming);
  tickAt(0);
  tickAt(10);
  tickAt(20);
  EXPECT_THAT(takeSeen(), IsEmpty());
}

}  // namespace
}  // namespace plimo::fx::testing
