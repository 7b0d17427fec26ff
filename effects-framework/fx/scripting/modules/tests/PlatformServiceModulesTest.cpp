// The Audio, CameraShare, Instruction, EffectLinking, LiveStreaming and RealTimeDataChannel
// modules in a real script context over service doubles; the platform's calls that arrive on
// other threads come from a second thread here as well.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"
#include "testing/effects/FakeServices.h"
#include "wemble/json.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs `work` on a thread of its own, as the platform's threads do, and waits for it.
template <typename Work>
void onOtherThread(Work work) {
  // Joining before the return keeps everything the work captures by reference alive, and makes its
  // writes visible to the test thread. The calls come from another thread but never overlap with
  // the test's own.
  std::thread other(work);
  other.join();
}

// "true" or "false": whether the module list made the module.
std::string isDefined(const std::string& name) {
  // This returns script source, not the answer; the caller evaluates it with execString. A module
  // that was not made is expected to come back from require as undefined.
  return "String(typeof require('" + name + "') !== 'undefined')";
}

// ---------------------------------------------------------------------------------------------
// Audio

class RecordingAudioService : public services::IAudioService, public fxtest::CallLog {
 public:
  // Requests are kept as text, so a test compares the whole request at once and an unexpected
  // looping, flag or transform shows up as a difference.
  void play(const services::AudioPlaybackParams& p) override { record("play " + describe(p)); }
  void stop(const services::AudioPlaybackParams& p) override { record("stop " + describe(p)); }
  void addMicrophoneProcessors(const services::MicrophoneProcessors&) override {
    record("addMicrophoneProcessors");
  }
  void removeMicrophoneProcessors() override { record("removeMicrophoneProcessors"); }
  void setMicrophoneVolume(float) override { record("setMicrophoneVolume"); }
  void notifyNothingPlaying() override { record("notifyNothingPlaying"); }

 private:
  static std::string describe(const services::AudioPlaybackParams& p) {
    char volume[32];
    // %g drops trailing zeros, so 0.5 prints as "0.5" and 2 as "2".
    std::snprintf(volume, sizeof(volume), "%g", static_cast<double>(p.volume));
    // The optional words appear only when their field is set, so their absence in an expected line
    // is checked as well.
    std::string text = p.name + " " + p.sound + (p.ambient ? " looping" : "") +
                       (p.playRequested ? " requested" : "") + (p.extraFlag ? " flag" : "") +
                       " volume " + volume;
    for (const auto& processor : p.microphoneProcessors) {
      for (const auto& [name, parameters] : processor) {
        text += " " + name;
        for (const auto& [parameter, value] : parameters) {
          // Values are written as whole hundredths, so the ratio 1.5 becomes "pitch:ratio=150".
          text += ":" + parameter + "=" + std::to_string(static_cast<int>(value * 100));
        }
      }
    }
    return text;
  }
};

// Two children without the brackets around them; startAudio supplies the document object. "lost"
// names a sound that does not exist, and "mute" names one whose file name is empty.
constexpr char kAudioDocument[] = R"(
  {"modelName": "sounds", "children": [
    {"modelName": "sound", "identifier": "s0", "name": "beep", "fileName": "beep.wav"},
    {"modelName": "sound", "identifier": "s1", "name": "silent", "fileName": ""}]},
  {"modelName": "scene", "children": [
    {"modelName": "sceneObject", "identifier": "g", "name": "group"},
    {"modelName": "audioSource", "identifier": "au", "name": "voice", "soundIdentifier": "s0",
     "volume": 0.5, "audioTransforms": [
       {"modelName": "audioTransform", "effectName": "pitch", "parameters": [
         {"modelName": "audioTransformParameter", "parameterName": "ratio", "value": 1.5}]}]},
    {"modelName": "audioSource", "identifier": "am", "name": "wind", "soundIdentifier": "s0",
     "ambient": true, "volume": 2},
    {"modelName": "audioSource", "identifier": "lo", "name": "lost", "soundIdentifier": "none"},
    {"modelName": "audioSource", "identifier": "mu", "name": "mute", "soundIdentifier": "s1"}]})";

class AudioModuleTest : public ModuleTest {
 protected:
  // Tests that want a service set it before calling this, since the module is made while the
  // executor starts.
  void startAudio() {
    RecordingLogger readerLog;
    const std::string text =
        std::string(R"({"modelName": "document", "version": 16, "children": [)") + kAudioDocument +
        "]}";
    // The document is released from the reader's owner into a shared one, because the executor is
    // started on a shared document.
    auto document = std::shared_ptr<model::Document>(
        model::deserialiseDocument(readerLog, wemble::parseJson(text)).release());
    // The reader must accept the document without a word, the unknown sound of "lost" included.
    ASSERT_THAT(readerLog.lines, IsEmpty());
    // This goes past start(), which takes no document, so the prelude with errorOf and record has
    // to be put in front by hand.
    startExecutorOn(document, documentEvents_, nullptr,
                    std::string(kPrelude) +
                        "var Audio = require('Audio'); var root = require('Scene').root;"
                        "var voice = root.child('voice'), wind = root.child('wind'),"
                        "    lost = root.child('lost'), mute = root.child('mute'),"
                        "    group = root.child('group');");
  }

  std::shared_ptr<RecordingAudioService> audio_ = std::make_shared<RecordingAudioService>();
};

TEST_F(AudioModuleTest, PlayAndStopReachTheServiceAsTheSourceAsks) {
  services_->audioService = audio_;
  startAudio();
  // The first word after play or stop is the source's identifier, "au" or "am", not its name in
  // the scene. A stop carries volume 0 and neither the looping mark nor the transforms, even for
  // the ambient source.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // The sound's file name; transforms travel with the request.
      {"Audio.play(voice)", {"play au beep.wav requested volume 0.5 pitch:ratio=150"}},
      // An ambient source plays looping.
      {"Audio.play(wind)", {"play am beep.wav looping requested volume 2"}},
      // A sound that names nothing, or a sound without file, does nothing.
      {"Audio.play(lost)", {}},
      {"Audio.play(mute)", {}},
      {"Audio.stopAll(lost)", {}},
      {"Audio.stopAll(voice)", {"stop au beep.wav requested volume 0"}},
      {"Audio.stopAll(wind)", {"stop am beep.wav requested volume 0"}},
  };
  for (const auto& [statement, calls] : cases) {
    EXPECT_EQ(exec(statement), ScriptingValue(nullptr)) << statement;
    // Taking the calls empties the log, so each statement answers only for its own requests.
    EXPECT_EQ(audio_->take(), calls) << statement;
  }
}

TEST_F(AudioModuleTest, ArgumentsGetExactErrors) {
  services_->audioService = audio_;
  startAudio();
  // The cases go through the checks one after another: argument count, being an object, being a
  // native object, being an AudioSource. The last case calls the function on a plain object, which
  // is refused although its argument is valid.
  const std::pair<const char*, const char*> cases[] = {
      {"Audio.play()", "Wrong number of arguments: expected 1, received 0"},
      {"Audio.play(voice, wind)", "Wrong number of arguments: expected 1, received 2"},
      {"Audio.stopAll()", "Wrong number of arguments: expected 1, received 0"},
      {"Audio.play(1)", "Wrong type. Expected: object reference"},
      {"Audio.stopAll({})", "Wrong object reference. Expected: native object reference"},
      {"Audio.play(group)",
       "Wrong native object reference. Expected: subclass of AudioSource; got: SceneObject"},
      {"var o = { p: Audio.play }; o.p(voice)",
       "Detected method call with 'this' which is not a reflected native object"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
  // None of the refused calls may reach the service, not even in part.
  EXPECT_THAT(audio_->calls(), IsEmpty());
}

TEST_F(AudioModuleTest, WithoutAServiceNothingIsSent) {
  startAudio();
  EXPECT_EQ(errorOf("Audio.play(voice); Audio.stopAll(voice)"), "no error");
  // Arguments are checked even when there is no service to send to, so a script's mistake shows in
  // either case.
  EXPECT_EQ(errorOf("Audio.play(2)"), "Wrong type. Expected: object reference");
}

// ---------------------------------------------------------------------------------------------
// CameraShare

class CameraShareDouble : public services::ICameraShareService {
 public:
  // Hands out the shared object itself, not a copy, so a test can later change it in place or
  // replace it and see whether the module notices.
  std::shared_ptr<wemble::dynamic> getEffectArguments() override { return arguments; }
  std::shared_ptr<wemble::dynamic> arguments =
      std::make_shared<wemble::dynamic>(wemble::dynamic::object());
};

class CameraShareModuleTest : public ModuleTest {
 protected:
  // The module is made only when both the manifest flag and the service are there, so both are set
  // before the start.
  void startCameraShare() {
    manifest_.cameraShare = true;
    services_->cameraShareService = share_;
    start("var C = require('CameraShare');");
  }
  std::shared_ptr<CameraShareDouble> share_ = std::make_shared<CameraShareDouble>();
};

TEST_F(CameraShareModuleTest, ArgumentsAreConvertedOnceAndRecursively) {
  // The sample holds numbers, a bool, strings, null, an empty array and nested objects, so that
  // conversion is checked below the top level too.
  const std::string json = R"({"a":1.5,"b":[true,"x",null,{"c":[]}],"d":{"e":"f","g":{"h":-2}}})";
  *share_->arguments = wemble::parseJson(json);
  startCameraShare();
  // Compared as JSON values: the platform's objects keep no key order.
  auto arguments = [this] { return wemble::parseJson(execString("JSON.stringify(C.arguments)")); };
  EXPECT_EQ(arguments(), wemble::parseJson(json));
  // Neither a change in place nor a replacement is seen later.
  (*share_->arguments)["a"] = 7;
  // The line above changes the object the module was given; this one swaps the pointer for a new
  // object. A module that kept the pointer would show the first, one that asked again the second.
  share_->arguments = std::make_shared<wemble::dynamic>(wemble::parseJson(R"({"z":1})"));
  // The tick gives a module that refreshes its values per frame the chance to do so; the arguments
  // must still be the old ones.
  tickAt(1);
  EXPECT_EQ(arguments(), wemble::parseJson(json));
  // An ordinary property: the script may replace it.
  EXPECT_EQ(execString("C.arguments = 'mine'; C.arguments"), "mine");
}

TEST_F(CameraShareModuleTest, ArgumentsStartAsAnEmptyObject) {
  startCameraShare();
  EXPECT_EQ(execString("JSON.stringify(C.arguments)"), "{}");
  // The second start has the service return a null pointer, and the script must still see an
  // object instead of null.
  share_->arguments = nullptr;
  startCameraShare();
  EXPECT_EQ(execString("JSON.stringify(C.arguments)"), "{}") << "a service without arguments";
}

// Each half leaves out one of the two conditions: first the service without the flag, then the
// flag without the service.
TEST_F(CameraShareModuleTest, MadeOnlyWithTheFlagAndTheService) {
  services_->cameraShareService = share_;
  start("");
  EXPECT_EQ(execString(isDefined("CameraShare")), "false");
  manifest_.cameraShare = true;
  services_->cameraShareService = nullptr;
  start("");
  EXPECT_EQ(execString(isDefined("CameraShare")), "false");
}

// ---------------------------------------------------------------------------------------------
// Instruction

class InstructionModuleTest : public ModuleTest {
 protected:
  // The instruction settings in the manifest are what makes the module; the service is optional,
  // which the withService parameter lets a test show.
  void startInstruction(bool withService = true) {
    manifest_.instructions = manifest::InstructionSettings{};
    if (withService) services_->instructionService = instructions_;
    start("var I = require('Instruction');");
  }
  std::shared_ptr<fxtest::FakeInstructionService> instructions_ =
      std::make_shared<fxtest::FakeInstructionService>();
};

TEST_F(InstructionModuleTest, CallsReachTheServiceWithFiveSeconds) {
  startInstruction();
  // The enum names arrive at the service as numbers, WAVE as 10 for example, and 5000 is the
  // duration in milliseconds. For showCustom('') the empty text leaves two spaces in a row in the
  // logged line.
  const std::pair<const char*, const char*> cases[] = {
      {"I.show('WAVE')", "showInstruction 10 5000"},
      {"I.show('EFFECT_INCLUDE_SOUND')", "showInstruction 1 5000"},
      {"I.show(I.Type.TAP_HASHTAG)", "showInstruction 8 5000"},
      {"I.showCustom('Smile!')", "showCustomInstruction Smile! 5000"},
      {"I.showCustom('')", "showCustomInstruction  5000"},
      {"I.hide()", "hideInstruction"},
  };
  for (const auto& [statement, call] : cases) {
    EXPECT_EQ(exec(statement), ScriptingValue(nullptr)) << statement;
    EXPECT_THAT(instructions_->take(), ElementsAre(call)) << statement;
  }
}

TEST_F(InstructionModuleTest, ArgumentsGetExactErrors) {
  startInstruction();
  // Enum names are matched with their case, so 'wave' is refused although 'WAVE' exists. The
  // number 2 fails on its type before any lookup by name.
  const std::pair<const char*, const char*> cases[] = {
      {"I.show('wave')", "Value not defined for this enum. Please check your EnumBuilder."},
      {"I.show('')", "Value not defined for this enum. Please check your EnumBuilder."},
      {"I.show(2)", "Type mismatch. Expected: string"},
      {"I.show()", "Wrong number of arguments: expected 1, received 0"},
      {"I.show('WAVE', 1)", "Wrong number of arguments: expected 1, received 2"},
      {"I.showCustom(3)", "Type mismatch. Expected: string"},
      {"I.hide(1)", "Wrong number of arguments: expected 0, received 1"},
      {"var o = { h: I.hide }; o.h()",
       "Detected method call with 'this' which is not a reflected native object"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
  EXPECT_THAT(instructions_->calls(), IsEmpty());
}

TEST_F(InstructionModuleTest, AutomaticInstructionsFlagConvertsToBool) {
  startInstruction();
  struct Case {
    const char* value;
    const char* stored;  // null: the write fails
  };
  // Numbers, bools, null and undefined convert; strings and objects are refused. NaN is stored as
  // true, unlike in JavaScript, where it counts as false, and the empty string is an error instead
  // of false.
  const Case cases[] = {
      {"0", "false"},     {"1.5", "true"},   {"true", "true"}, {"false", "false"},
      {"-1", "true"},     {"null", "false"}, {"NaN", "true"},  {"undefined", "false"},
      {"'yes'", nullptr}, {"({})", nullptr}, {"''", nullptr},
  };
  for (const Case& c : cases) {
    const std::string statement = std::string("I.automaticInstructionsEnabled = ") + c.value;
    if (c.stored == nullptr) {
      // A failed write names the property in front of the reason, and the service must not hear of
      // it.
      EXPECT_EQ(errorOf(statement),
                "automaticInstructionsEnabled error: Type mismatch. Expected: bool")
          << c.value;
      EXPECT_THAT(instructions_->take(), IsEmpty()) << c.value;
    } else {
      EXPECT_EQ(errorOf(statement), "no error") << c.value;
      EXPECT_THAT(instructions_->take(),
                  ElementsAre(std::string("setAutomaticInstructionsEnabled ") + c.stored))
          << c.value;
      // The value is read back through the property, which shows that the write reached what reads
      // return.
      EXPECT_EQ(execString("String(I.automaticInstructionsEnabled)"), c.stored) << c.value;
    }
  }
  // Reads ask the service every time.
  instructions_->automaticEnabled = true;
  // The service's flag was changed without the script's doing, so a value cached at the last write
  // would not be enough here.
  EXPECT_EQ(execString("String(I.automaticInstructionsEnabled)"), "true");
}

TEST_F(InstructionModuleTest, WithoutAServiceCallsDoNothingAndTheFlagReadsFalse) {
  startInstruction(false);
  // All four operations stand in one statement, so an error in one of them would also keep the
  // later ones from running.
  EXPECT_EQ(errorOf("I.show('WAVE'); I.showCustom('x'); I.hide();"
                    "I.automaticInstructionsEnabled = true"),
            "no error");
  EXPECT_EQ(execString("String(I.automaticInstructionsEnabled)"), "false");
  // The enum name is looked up before the missing service matters, so the error is the same as
  // with a service.
  EXPECT_EQ(errorOf("I.show('wave')"),
            "Value not defined for this enum. Please check your EnumBuilder.");
}

// ---------------------------------------------------------------------------------------------
// EffectLinking

// Refuses ids outside `linkable` at once, as the platform's service does; `fail` reports a
// failure the way the platform's thread does.
class LinkingDouble : public services::IInterEffectLinkingService, public fxtest::CallLog {
 public:
  // The list is locked because listeners are added and removed on one thread while fail() may run
  // on another.
  void addListener(const std::weak_ptr<services::IInterEffectLinkingListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.push_back(l);
    record("addListener");
  }
  void removeListener(const std::weak_ptr<services::IInterEffectLinkingListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      // Weak pointers have no equality operator. When neither is ordered before the other they
      // share the same owner, and this holds even after the listener has expired, where lock()
      // would only give null.
      if (!it->owner_before(l) && !l.owner_before(*it)) {
        listeners_.erase(it);
        break;
      }
    }
    record("removeListener");
  }
  void goToEffect(const std::string& effectId) override {
    // Recorded before the check, so refused ids appear in the log as well.
    record("goToEffect " + effectId);
    // The listener is called before goToEffect returns, that is, in the middle of the script's own
    // call. The module therefore has to keep the failure until the next tick.
    if (effectId != linkable) fail(effectId, "effectID not specified in manifest");
  }
  void fail(const std::string& effectId, const std::string& reason) {
    // The list is copied under the lock and walked without it. A listener that added or removed
    // itself during the callback would otherwise block on the mutex, which is not recursive.
    std::vector<std::weak_ptr<services::IInterEffectLinkingListener>> listeners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners = listeners_;
    }
    for (const auto& entry : listeners) {
      // The shared pointer keeps the listener alive for the length of the call; listeners that
      // have expired are passed over.
      if (auto listener = entry.lock()) listener->onGoToEffectFailed(effectId, reason);
    }
  }
  size_t listenerCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.size();
  }

  std::string linkable = "known";

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<services::IInterEffectLinkingListener>> listeners_;
};

class EffectLinkingModuleTest : public ModuleTest {
 protected:
  // A list of linkable ids in the manifest makes the module; with withService false, the module
  // exists but has nobody to ask.
  void startLinking(bool withService = true) {
    manifest_.linkableEffectIds = std::vector<std::string>{"known"};
    if (withService) services_->effectLinkingService = linking_;
    // Two subscribers read the property separately, so tests can see that both are served and that
    // both reads lead to the same source.
    start(
        "var L = require('EffectLinking');"
        "L.onGoToEffectFailure.subscribe(function (e) {"
        "  record([e.effectId, e.failureReason]); });"
        "L.onGoToEffectFailure.subscribe(function (e) { record('second'); });");
  }
  std::shared_ptr<LinkingDouble> linking_ = std::make_shared<LinkingDouble>();
};

TEST_F(EffectLinkingModuleTest, ARefusedIdArrivesAsOneEventAtTheNextTick) {
  startLinking();
  EXPECT_THAT(linking_->take(), ElementsAre("addListener"));
  // 'known' is the double's linkable id and passes silently; only 'elsewhere' fails. Both requests
  // still reach the service, so the module does not filter ids itself.
  exec("L.goToEffect('known'); L.goToEffect('elsewhere');");
  EXPECT_THAT(linking_->take(), ElementsAre("goToEffect known", "goToEffect elsewhere"));
  EXPECT_THAT(takeSeen(), IsEmpty()) << "events wait for the tick";
  tickAt(1);
  EXPECT_THAT(takeSeen(),
              ElementsAre(R"(["elsewhere","effectID not specified in manifest"])", "\"second\""));
  tickAt(2);
  EXPECT_THAT(takeSeen(), IsEmpty());
  // The property was read twice, once for each subscriber, and still only one emitter exists.
  EXPECT_EQ(componentCount("EventEmitter"), 1u) << "every read designates the one source";
}

TEST_F(EffectLinkingModuleTest, FailuresFromAnotherThreadArriveInOrder) {
  startLinking();
  onOtherThread([&] {
    // Both failures fall before the same tick, so neither may overwrite the other. The second has
    // an empty id and reason and must still arrive as an event.
    linking_->fail("first", "no network");
    linking_->fail("", "");
  });
  tickAt(1);
  // Each subscriber sees both, in the order they failed.
  EXPECT_THAT(takeSeen(),
              ElementsAre(R"(["first","no network"])", R"(["",""])", "\"second\"", "\"second\""));
}

TEST_F(EffectLinkingModuleTest, ArgumentsGetExactErrors) {
  startLinking();
  const std::pair<const char*, const char*> cases[] = {
      {"L.goToEffect()", "Wrong number of arguments: expected 1, received 0"},
      {"L.goToEffect('a', 'b')", "Wrong number of arguments: expected 1, received 2"},
      {"L.goToEffect(5)", "Type mismatch. Expected: string"},
      {"L.onGoToEffectFailure = 1",
       "onGoToEffectFailure error: Attempting to set a read-only property: onGoToEffectFailure"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
  // The only entry left is the registration from the start; no refused call was passed on.
  EXPECT_THAT(linking_->take(), ElementsAre("addListener"));
}

TEST_F(EffectLinkingModuleTest, TheListenerGoesWithTheModule) {
  startLinking();
  EXPECT_EQ(linking_->listenerCount(), 1u);
  // Destroying the executor takes the module with it, and the module has to sign off from a
  // service that lives on in the test.
  executor_.reset();
  EXPECT_THAT(linking_->take(), ElementsAre("addListener", "removeListener"));
  EXPECT_EQ(linking_->listenerCount(), 0u);
}

TEST_F(EffectLinkingModuleTest, WithoutAServiceNothingIsAskedAndNoListenerKept) {
  startLinking(false);
  // With a service this id would fail and raise an event; without one there is neither an error
  // now nor an event at the tick.
  EXPECT_EQ(errorOf("L.goToEffect('elsewhere')"), "no error");
  tickAt(1);
  EXPECT_THAT(takeSeen(), IsEmpty());
  EXPECT_EQ(errorOf("L.goToEffect(5)"), "Type mismatch. Expected: string");
}

// ---------------------------------------------------------------------------------------------
// LiveStreaming

class LiveStreamingDouble : public services::ILiveStreamingService {
 public:
  // Keeps the callback next to the text of its call, so a test can answer a query later, more than
  // once, and from another thread.
  struct Query {
    std::string call;
    AggregationCallback callback;
  };

  uint32_t getConcurrentViewerCount() override { return viewers; }
  std::shared_ptr<services::LiveStreamingComments> takeNewComments() override {
    // The caller gets the whole batch and a fresh list takes its place, so each comment is handed
    // out once and addComment never meets a null list.
    return std::exchange(comments, std::make_shared<services::LiveStreamingComments>());
  }
  uint32_t getCommentCount() override { return 0; }
  uint32_t getShareCount() override { return 0; }
  bool isLive() override { return live; }
  int32_t getLiveState() override { return state; }
  std::shared_ptr<const services::LiveStreamingReactions> getReactions() override {
    return std::make_shared<services::LiveStreamingReactions>();
  }
  // at() throws for a kind outside the six, so a wrong index from the module cannot read past the
  // vector.
  uint32_t getReactionCount(int kind) override { return reactions.at(kind); }
  uint32_t getTotalReactionCount() override { return total; }
  void sendCountSpecificCommentAggregationQuery(
      services::LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      const std::vector<std::string>& texts, AggregationCallback callback) override {
    std::string call = "specific " + std::to_string(votesPerUser) + (flag ? " true " : " false ") +
                       std::to_string(variant) + " [";
    // Each text ends with a semicolon, which keeps empty ones visible: 'yes', 'no' and '' give
    // "[yes;no;;]", an empty list gives "[]".
    for (const auto& text : texts) call += text + ";";
    queries.push_back({call + "]", std::move(callback)});
  }
  void sendCountHashtagCommentAggregationQuery(
      services::LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      AggregationCallback callback) override {
    queries.push_back({"hashtag " + std::to_string(votesPerUser) + (flag ? " true " : " false ") +
                           std::to_string(variant),
                       std::move(callback)});
  }

  void addComment(std::string body, int32_t timestamp) {
    auto comment = std::make_shared<services::LiveStreamingComment>();
    comment->body = std::move(body);
    comment->timestampInVideoMs = timestamp;
    comments->push_back(std::move(comment));
  }
  // Copies the texts and leaves the queries in place, since their callbacks are still needed; a
  // second call returns the same texts again.
  std::vector<std::string> takeCalls() {
    std::vector<std::string> calls;
    for (const Query& query : queries) calls.push_back(query.call);
    return calls;
  }

  uint32_t viewers = 0;
  bool live = false;
  int32_t state = 0;
  std::vector<uint32_t> reactions = std::vector<uint32_t>(6, 0);
  uint32_t total = 0;
  std::shared_ptr<services::LiveStreamingComments> comments =
      std::make_shared<services::LiveStreamingComments>();
  std::vector<Query> queries;
};

using Answer = std::map<std::string, int>;
// Wraps an answer in the unique pointer the callbacks take, which hands ownership of the map to
// the module. A callback can also be given null.
std::unique_ptr<Answer> answer(Answer entries) {
  return std::make_unique<Answer>(std::move(entries));
}

class LiveStreamingModuleTest : public ModuleTest {
 protected:
  void startLive(bool withService = true) {
    manifest_.liveStreaming = true;
    if (withService) services_->liveStreamingService = live_;
    // Adding 0, negating and appending '' turn each value into a derived signal whose lastValue
    // the script can read. The live flag is stored negated, so values() negates it back.
    start(
        "var L = require('LiveStreaming'), C = L.comments, R = L.reactions;"
        "var viewers = L.concurrentViewerCount.add(0), live = L.isLive.not(),"
        "    state = L.state.concat('');"
        "var counts = [R.like, R.love, R.laugh, R.wonder, R.sad, R.angry, R.total].map("
        "    function (s) { return s.add(0); });"
        "function values() {"
        "  return [viewers.lastValue, !live.lastValue, state.lastValue].concat("
        "      counts.map(function (c) { return c.lastValue; })).join();"
        "}"
        "C.stream.subscribe(function (c) { record(['comment', c.body, c.timestampInVideoMs]); });"
        "function watch(name, source) {"
        "  return source.subscribe(function (r) { record([name, r]); });"
        "}");
  }
  std::shared_ptr<LiveStreamingDouble> live_ = std::make_shared<LiveStreamingDouble>();
};

TEST_F(LiveStreamingModuleTest, ValuesFollowTheServiceTickByTick) {
  startLive();
  tickAt(1);
  // The start values: state 0 reads as PRELIVE, and the seven zeros are the six reaction counts
  // and their total.
  EXPECT_EQ(execString("values()"), "0,false,PRELIVE,0,0,0,0,0,0,0");
  live_->viewers = 12;
  live_->live = true;
  live_->state = 2;
  live_->reactions = {1, 2, 3, 4, 5, 3000000000u};
  live_->total = 4000000000u;
  // The service has changed but no tick has passed, so the script must still see the old values.
  EXPECT_EQ(execString("values()"), "0,false,PRELIVE,0,0,0,0,0,0,0");
  tickAt(2);
  // Counts above 2^31 stay positive.
  EXPECT_EQ(execString("values()"), "12,true,LIVE,1,2,3,4,5,3000000000,4000000000");
  live_->state = 1;
  tickAt(3);
  EXPECT_EQ(execString("state.lastValue"), "COUNTDOWN");
  // Every read of a property follows the one component.
  exec("var again = L.concurrentViewerCount.add(1);");
  EXPECT_EQ(componentCount("ViewerCount"), 1u);
  EXPECT_EQ(componentCount("LikeCount"), 1u);
}

TEST_F(LiveStreamingModuleTest, CommentsArriveAsEventsInTheServicesOrder) {
  startLive();
  tickAt(1);
  EXPECT_THAT(takeSeen(), IsEmpty());
  // The three comments wait in the service until the next tick. An empty body with timestamp 0
  // still counts as a comment, and -1 read as unsigned 32 bits is 4294967295.
  live_->addComment("first", 10);
  live_->addComment("", 0);
  // The platform's timestamps are unsigned.
  live_->addComment("late", -1);
  tickAt(2);
  EXPECT_THAT(takeSeen(), ElementsAre(R"(["comment","first",10])", R"(["comment","",0])",
                                      R"(["comment","late",4294967295])"));
  tickAt(3);
  // Nothing is seen a second time, because the service handed its batch over at the tick before.
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(LiveStreamingModuleTest, QueriesCarryTheirArguments) {
  startLive();
  // Any object with a numeric length passes as an array. A length of 1.9 is cut to 1, so only
  // 'one' is sent, and -5 counts as empty; the flags 0 and 1 convert to false and true.
  exec(
      "C.startMatchCounter(['yes', 'no', ''], true); C.startMatchVote([], false);"
      "C.startHashtagCounter(); C.startHashtagVote();"
      "C.startMatchCounter({length: 1.9, 0: 'one', 1: 'ignored'}, 0);"
      "C.startMatchVote({length: -5}, 1);");
  EXPECT_THAT(
      live_->takeCalls(),
      ElementsAre("specific 1 true 1 [yes;no;;]", "specific 0 false 1 []", "hashtag 1 false 0",
                  "hashtag 0 false 0", "specific 1 false 1 [one;]", "specific 0 true 1 []"));
  // Unlike the count properties, every call makes a component of its own: four with texts and two
  // for hashtags.
  EXPECT_EQ(componentCount("CountSpecificCommentQuery"), 4u);
  EXPECT_EQ(componentCount("CountHashtagCommentQuery"), 2u);
}

TEST_F(LiveStreamingModuleTest, EachAnswerIsOneEventAndTheLatestWins) {
  startLive();
  exec(
      "var a = watch('match', C.startMatchCounter(['x'], false));"
      "var b = watch('tag', C.startHashtagVote());");
  ASSERT_EQ(live_->queries.size(), 2u);
  // References into the vector of queries; they hold only because no further query is started in
  // this test.
  auto& match = live_->queries[0].callback;
  auto& tags = live_->queries[1].callback;
  onOtherThread([&] {
    match(answer({{"x", 1}}));
    // This answer comes before any tick, so it replaces the first and the script sees a single
    // event. The count -2 is read as unsigned: 4294967296 - 2 = 4294967294.
    match(answer({{"x", 2}, {"b", -2}, {"a", 0}}));
  });
  tickAt(1);
  // Keys in ascending order; counts unsigned.
  EXPECT_THAT(takeSeen(), ElementsAre(R"(["match",{"a":0,"b":4294967294,"x":2}])"));
  tickAt(2);
  EXPECT_THAT(takeSeen(), IsEmpty());
  onOtherThread([&] {
    tags(answer({}));
    // The null comes after the empty answer and neither replaces it nor raises an event; the next
    // tick still delivers {}.
    tags(nullptr);
  });
  tickAt(3);
  EXPECT_THAT(takeSeen(), ElementsAre(R"(["tag",{}])"));
}

TEST_F(LiveStreamingModuleTest, ArgumentsGetExactErrors) {
  startLive();
  // A length of 1073741824, which is 2^30, is refused for its size although the object has no
  // elements at all, so the limit is checked before any element is read. Length 2 without elements
  // gets as far as the element check.
  const std::pair<const char*, const char*> cases[] = {
      {"C.startMatchCounter({}, true)", "Invalid array"},
      {"C.startMatchCounter({length: '2'}, true)", "Invalid array"},
      {"C.startMatchVote([1], true)", "Array contained non-strings"},
      {"C.startMatchVote(['a', null], true)", "Array contained non-strings"},
      {"C.startMatchCounter({length: 2}, true)", "Array contained non-strings"},
      {"C.startMatchCounter({length: 1073741824}, true)", "Array contained too many elements"},
      {"C.startMatchCounter({length: 1e12}, true)", "Array contained too many elements"},
      {"C.startMatchCounter('ab', true)", "Type mismatch. Expected: object reference"},
      {"C.startMatchCounter(['a'], 'yes')", "Type mismatch. Expected: bool"},
      {"C.startMatchCounter(['a'])", "Wrong number of arguments: expected 2, received 1"},
      {"C.startHashtagCounter(1)", "Wrong number of arguments: expected 0, received 1"},
      {"var o = { s: C.startHashtagVote }; o.s()",
       "Detected method call with 'this' which is not a reflected native object"},
      {"L.isLive = 1", "isLive error: Attempting to set a read-only property: isLive"},
      {"R.like = 1", "like error: Attempting to set a read-only property: like"},
      {"C.stream = 1", "stream error: Attempting to set a read-only property: stream"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message);
  EXPECT_THAT(live_->takeCalls(), IsEmpty());
  // A refused call leaves no component behind, so arguments are checked before anything is made.
  EXPECT_EQ(componentCount("CountSpecificCommentQuery"), 0u);
}

TEST_F(LiveStreamingModuleTest, WithoutAServiceStartValuesStayAndQueriesAreDropped) {
  startLive(false);
  // Both kinds of query can be started and subscribed to without a service; their sources exist
  // but stay silent.
  exec("var q = watch('q', C.startMatchCounter(['x'], true)); watch('h', C.startHashtagVote());");
  // Two ticks are run, so a value or an event that came late would show as well.
  for (double t : {1.0, 2.0}) {
    tickAt(t);
    EXPECT_EQ(execString("values()"), "0,false,PRELIVE,0,0,0,0,0,0,0");
    EXPECT_THAT(takeSeen(), IsEmpty());
  }
  // The array is still checked with no service behind it.
  EXPECT_EQ(errorOf("C.startMatchCounter([1], true)"), "Array contained non-strings");
}

// ---------------------------------------------------------------------------------------------
// RealTimeDataChannel

class DataChannelDouble : public services::IRealTimeDataChannelService, public fxtest::CallLog {
 public:
  // An empty text is logged as "send " with a trailing space, which tells it from no call at all.
  void send(const std::string& text) override { record("send " + text); }
  // Returns whatever the test last put into latest; the double itself reports no change, so the
  // module has to ask.
  std::string getLatestData() override { return latest; }
  std::string latest;
};

class RealTimeDataChannelModuleTest : public ModuleTest {
 protected:
  void startChannel(bool withService = true) {
    manifest_.realTimeDataChannel = true;
    if (withService) services_->realTimeDataChannelService = channel_;
    // Appending '' gives a derived signal whose lastValue the tests can read as plain text.
    start("var D = require('RealTimeDataChannel'); var data = D.data.concat('');");
  }
  std::shared_ptr<DataChannelDouble> channel_ = std::make_shared<DataChannelDouble>();
};

TEST_F(RealTimeDataChannelModuleTest, SendTakesExactlyOneString) {
  startChannel();
  struct Case {
    const char* statement;
    const char* error;
    std::vector<std::string> calls;
  };
  // Only a call with exactly one argument is judged by type. With two arguments nothing is sent
  // and nothing is thrown, whatever their types, while a call with none is an error.
  const Case cases[] = {
      {"D.send('hello')", "no error", {"send hello"}},
      {"D.send('')", "no error", {"send "}},
      {"D.send('a', 'b')", "no error", {}},
      {"D.send(1, 2)", "no error", {}},
      {"D.send()", "No arguments", {}},
      {"D.send(1)", "Invalid argument type", {}},
      {"D.send(null)", "Invalid argument type", {}},
      {"D.send(undefined)", "Invalid argument type", {}},
      {"D.send({})", "Invalid argument type", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.statement), c.error) << c.statement;
    EXPECT_EQ(channel_->take(), c.calls) << c.statement;
  }
  // send gives the script undefined, even when the text was sent.
  EXPECT_EQ(execString("typeof D.send('x')"), "undefined");
}

TEST_F(RealTimeDataChannelModuleTest, DataFollowsTheLatestTextAtTheNextTick) {
  startChannel();
  tickAt(1);
  EXPECT_EQ(execString("data.lastValue"), "");
  channel_->latest = "one";
  // The new text is not seen before a tick, as the value is taken once per tick and not on each
  // read.
  EXPECT_EQ(execString("data.lastValue"), "");
  tickAt(2);
  EXPECT_EQ(execString("data.lastValue"), "one");
  // The second read of the property is made after the data has changed and must still share the
  // one component.
  exec("var again = D.data.concat('!');");
  tickAt(3);
  EXPECT_EQ(execString("again.lastValue"), "one!");
  EXPECT_EQ(componentCount("Data"), 1u);
  EXPECT_EQ(errorOf("D.data = 'x'"), "data error: Attempting to set a read-only property: data");
}

TEST_F(RealTimeDataChannelModuleTest, WithoutAServiceSendDoesNothingAndDataIsEmpty) {
  startChannel(false);
  EXPECT_EQ(errorOf("D.send('lost')"), "no error");
  // The type check comes before the missing service is considered, as the errors are the same with
  // and without one.
  EXPECT_EQ(errorOf("D.send(1)"), "Invalid argument type");
  tickAt(1);
  // With no service to ask, the signal holds an empty string and not undefined.
  EXPECT_EQ(execString("data.lastValue"), "");
}

// ---------------------------------------------------------------------------------------------
// The module list

TEST_F(ModuleTest, FlagOnlyModulesAreMadeWithoutTheirServicesInListOrder) {
  manifest_.liveStreaming = manifest_.realTimeDataChannel = manifest_.cameraShare = true;
  manifest_.instructions = manifest::InstructionSettings{};
  // An empty list is enough to make the module; what counts is that the list is present.
  manifest_.linkableEffectIds = std::vector<std::string>{};
  start("");
  for (const char* name :
       {"LiveStreaming", "RealTimeDataChannel", "Instruction", "EffectLinking", "Audio"}) {
    EXPECT_EQ(execString(isDefined(name)), "true") << name;
  }
  EXPECT_EQ(execString(isDefined("CameraShare")), "false") << "needs its service";

  std::vector<std::string> names;
  for (const auto& entry : scripting::api::engineModuleList()) names.push_back(entry.name);
  auto at = [&](const char* name) {
    // A name that is missing gets names.size(), which is beyond each real position, so the
    // comparison with its successor fails.
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  const char* order[] = {"TouchGestures", "LiveStreaming", "RealTimeDataChannel", "Instruction",
                         "DeviceMotion",  "CameraShare",   "WorldTracking",       "CameraInfo",
                         "EffectLinking", "Audio",         "FaceGestures"};
  // Comparing neighbours is enough, since the order carries over from pair to pair. Other modules
  // may stand between the named ones.
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
  }
  // This also covers the one name without a successor: were FaceGestures missing, the loop above
  // would still pass.
  EXPECT_EQ(names.back(), "FaceGestures");
}

}  // namespace
}  // namespace plimo::fx::testing
