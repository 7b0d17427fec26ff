// The Instruction, EffectLinking, LiveStreaming and CameraShare script modules over the real
// service cores, which the platform feeds from its own threads: a second thread feeds them here,
// and a script reads what arrived at the tick after.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/CameraShareService.h"
#include "effects-framework/AREngineServices/InstructionService.h"
#include "effects-framework/AREngineServices/InterEffectLinkingService.h"
#include "effects-framework/AREngineServices/LiveStreamingServiceCore.h"
#include "effects-framework/fx/scripting/modules/tests/ModuleTestSupport.h"
#include "wemble/json.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the work on a second thread and waits for it to end. The join makes everything the work
// wrote visible to the caller, so these tests check the handover between threads without depending
// on timing, and lambdas may capture locals by reference.
template <typename Work>
void fromJavaThread(Work work) {
  std::thread java(work);
  java.join();
}

// Writes each call as one line of text into a single list, so a test checks the arguments and the
// order across different methods at once.
class RecordingDisplay : public services::IInstructionDisplay {
 public:
  void setVisibleAutomaticInstruction(int32_t visible) override {
    calls.push_back("visible " + std::to_string(visible));
  }
  void showInstructionWithDuration(int32_t type, int64_t durationMs) override {
    calls.push_back("show " + std::to_string(type) + " " + std::to_string(durationMs));
  }
  void showCustomInstructionWithDuration(std::string text, int64_t durationMs) override {
    calls.push_back("custom " + text + " " + std::to_string(durationMs));
  }
  void hideInstruction() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
};

TEST_F(ModuleTest, InstructionReachesTheDisplayThroughTheService) {
  auto display = std::make_shared<RecordingDisplay>();
  auto service = std::make_shared<services::InstructionService>();
  service->setDisplay(display);
  // The settings go into the manifest before the service receives it, and the service is in place
  // before the script requires the module.
  manifest_.instructions = manifest::InstructionSettings{};
  service->setManifest(manifest_);
  services_->instructionService = service;
  start("var I = require('Instruction');");
  // Drops whatever the display was told during the start, so that the list below holds only the
  // script's own calls.
  display->calls.clear();
  exec("I.show('WAVE'); I.show('NOD_HEAD'); I.showCustom('Say cheese'); I.hide();");
  // The names reach the display as numbers, WAVE as 10 and NOD_HEAD as 2, and the script gives no
  // duration, so 5000 ms is what it gets by default, for custom text as well.
  EXPECT_THAT(display->calls,
              ElementsAre("show 10 5000", "show 2 5000", "custom Say cheese 5000", "hide"));
  EXPECT_EQ(execString("String(I.automaticInstructionsEnabled)"), "true");
  // A number is assigned on purpose: 0 is converted to a boolean, so the script reads back false
  // and not 0.
  exec("I.automaticInstructionsEnabled = 0;");
  EXPECT_FALSE(service->automaticInstructionsEnabled());
  EXPECT_EQ(execString("String(I.automaticInstructionsEnabled)"), "false");
}

class RecordingHandler : public services::IGoToEffectHandler {
 public:
  void goToEffect(std::string effectId) override { calls.push_back(std::move(effectId)); }
  std::vector<std::string> calls;
};

class EffectLinkingOverServiceTest : public ModuleTest {
 protected:
  void SetUp() override {
    // Only this id is listed, so a request for any other id takes the failure path.
    manifest_.linkableEffectIds = std::vector<std::string>{"next"};
    service_->setManifest(manifest_);
    service_->setGoToEffectHandler(handler_);
    services_->effectLinkingService = service_;
    start(
        "var L = require('EffectLinking');"
        "L.onGoToEffectFailure.subscribe(function (e) {"
        "  record([e.effectId, e.failureReason]); });");
  }
  // Both objects are created with the fixture, before SetUp runs, and the fixture keeps them alive
  // when a test drops the executor.
  std::shared_ptr<services::InterEffectLinkingService> service_ =
      std::make_shared<services::InterEffectLinkingService>();
  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

// The ids differ only in the case of one letter, which shows that the comparison is exact: 'next'
// goes to the handler and 'Next' becomes a failure.
TEST_F(EffectLinkingOverServiceTest, AnUnlistedIdGivesOneEventAtTheNextTick) {
  exec("L.goToEffect('next'); L.goToEffect('Next');");
  EXPECT_THAT(handler_->calls, ElementsAre("next"));
  // The failure is already known here, but the script must not hear of it before a tick.
  EXPECT_THAT(takeSeen(), IsEmpty());
  tickAt(1);
  EXPECT_THAT(takeSeen(), ElementsAre(R"(["Next","effectID not specified in manifest"])"));
  // A second tick shows that the event was consumed and is not delivered again.
  tickAt(2);
  EXPECT_THAT(takeSeen(), IsEmpty());
}

// Two failures with the same id between ticks stay two events. This differs from the answers to a
// comment query, where the later one replaces the earlier.
TEST_F(EffectLinkingOverServiceTest, FailuresFromJavaBeforeATickArriveAsEventsInOrder) {
  fromJavaThread([&] {
    service_->notifyGoToEffectFailed("next", "app refused");
    service_->notifyGoToEffectFailed("next", "still refused");
  });
  tickAt(1);
  EXPECT_THAT(takeSeen(), ElementsAre(R"(["next","app refused"])", R"(["next","still refused"])"));
}

TEST_F(EffectLinkingOverServiceTest, AFailureAfterTheModuleIsGoneReachesNobody) {
  // Takes the module down while the service lives on, so the report that follows finds a service
  // whose listener is gone.
  executor_.reset();
  fromJavaThread([&] { service_->notifyGoToEffectFailed("next", "late"); });
  // Without a platform handler the service drops requests; the script hears nothing either.
  start(
      "var L = require('EffectLinking');"
      "L.onGoToEffectFailure.subscribe(function (e) { record(e.effectId); });");
  // Takes away the test's pointer to the handler. The id is unlisted and would otherwise give a
  // failure event, so the empty result shows that the service does not keep the handler alive
  // itself.
  handler_.reset();
  exec("L.goToEffect('elsewhere');");
  tickAt(1);
  EXPECT_THAT(takeSeen(), IsEmpty());
}

// Keeps every query's callback for the test to answer.
class QuerySender : public services::ILiveCommentAggregationQuerySender {
 public:
  void sendCountSpecificCommentAggregationQuery(
      services::LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      const std::vector<std::string>& texts,
      services::ILiveStreamingService::AggregationCallback callback) override {
    // The enum and the bool are written as numbers, so a call reads like "specific 0 1 1 cats
    // dogs": votes per user, flag, variant, then the texts.
    std::string call = "specific " + std::to_string(votesPerUser) + " " + std::to_string(flag) +
                       " " + std::to_string(variant);
    for (const auto& text : texts) call += " " + text;
    keep(std::move(call), std::move(callback));
  }
  void sendCountHashtagCommentAggregationQuery(
      services::LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      services::ILiveStreamingService::AggregationCallback callback) override {
    keep("hashtag " + std::to_string(votesPerUser) + " " + std::to_string(flag) + " " +
             std::to_string(variant),
         std::move(callback));
  }

  std::vector<std::string> calls;
  // Runs parallel to calls: callbacks[0] answers the query in calls[0]. The entries stay after
  // use, so a test can answer one query twice or long after it ended.
  std::vector<services::ILiveStreamingService::AggregationCallback> callbacks;

 private:
  void keep(std::string call, services::ILiveStreamingService::AggregationCallback callback) {
    calls.push_back(std::move(call));
    callbacks.push_back(std::move(callback));
  }
};

std::unique_ptr<std::map<std::string, int>> answer(std::map<std::string, int> entries) {
  return std::make_unique<std::map<std::string, int>>(std::move(entries));
}

class LiveStreamingOverServiceTest : public ModuleTest {
 protected:
  void SetUp() override {
    service_->setQuerySender(sender_);
    manifest_.liveStreaming = true;
    services_->liveStreamingService = service_;
    // Each signal is passed through a neutral operation, such as add(0) or concat(''), to get a
    // derived signal whose lastValue can be read. The live flag goes through not(), so values()
    // negates it again.
    start(
        "var L = require('LiveStreaming'), C = L.comments, R = L.reactions;"
        "var viewers = L.concurrentViewerCount.add(0), live = L.isLive.not(),"
        "    state = L.state.concat(''), like = R.like.add(0), angry = R.angry.add(0),"
        "    total = R.total.add(0);"
        "function values() {"
        "  return [viewers.lastValue, !live.lastValue, state.lastValue, like.lastValue,"
        "          angry.lastValue, total.lastValue].join();"
        "}"
        "C.stream.subscribe(function (c) { record([c.body, c.timestampInVideoMs]); });");
  }
  std::shared_ptr<services::LiveStreamingServiceCore> service_ =
      std::make_shared<services::LiveStreamingServiceCore>();
  std::shared_ptr<QuerySender> sender_ = std::make_shared<QuerySender>();
};

TEST_F(LiveStreamingOverServiceTest, CommentsAndReactionsFlowToSignals) {
  tickAt(1);
  // These are the values before the service is fed anything, which makes the change after the next
  // tick plain.
  EXPECT_EQ(execString("values()"), "0,false,PRELIVE,0,0,0");
  fromJavaThread([&] {
    service_->setConcurrentViewerCount(40);
    service_->setIsLive(true);
    // The reactions are handed over as one whole list, unlike the comments below, which are added
    // one at a time.
    auto list = std::make_shared<services::LiveStreamingReactions>();
    // A count above 2^31 arrives from Java as a negative int.
    for (auto [name, count] : {std::pair<const char*, int32_t>{"like", 3}, {"angry", INT32_MIN}}) {
      list->push_back(std::make_shared<services::LiveStreamingReaction>(
          services::LiveStreamingReaction{name, count}));
    }
    service_->setReactions(list);
    for (auto [body, at] : {std::pair<const char*, int32_t>{"hi", 5}, {"there", 6}}) {
      auto comment = std::make_shared<services::LiveStreamingComment>();
      comment->body = body;
      comment->timestampInVideoMs = at;
      service_->addComment(comment);
    }
  });
  // All data has reached the service, but no tick has run since, so the script must not have seen
  // a comment yet.
  EXPECT_THAT(takeSeen(), IsEmpty());
  tickAt(2);
  // Nothing feeds the live state: it stays PRELIVE while the broadcast is live.
  EXPECT_EQ(execString("values()"), "40,true,PRELIVE,3,2147483648,2147483651");
  EXPECT_THAT(takeSeen(), ElementsAre(R"(["hi",5])", R"(["there",6])"));
  tickAt(3);
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(LiveStreamingOverServiceTest, TwoAnswersBetweenTicksGiveOneEventFromTheSecond) {
  exec("C.startMatchVote(['cats', 'dogs'], true).subscribe(function (r) { record(r); });");
  ASSERT_THAT(sender_->calls, ElementsAre("specific 0 1 1 cats dogs"));
  fromJavaThread([&] {
    sender_->callbacks[0](answer({{"cats", 1}}));
    sender_->callbacks[0](answer({{"cats", 2}, {"dogs", -1}}));
  });
  tickAt(1);
  // Only the second answer appears, with no trace of cats = 1. The counts are read as unsigned
  // here too, so -1 becomes 4294967295.
  EXPECT_THAT(takeSeen(), ElementsAre(R"({"cats":2,"dogs":4294967295})"));
  tickAt(2);
  EXPECT_THAT(takeSeen(), IsEmpty());
}

TEST_F(LiveStreamingOverServiceTest, AnAnswerAfterTheQueryIsGoneIsHarmless) {
  exec("var q = C.startHashtagCounter(); var s = q.subscribe(function (r) { record(r); });");
  ASSERT_THAT(sender_->calls, ElementsAre("hashtag 1 0 0"));
  // The subscription and both script variables hold on to the query, so all are dropped before the
  // garbage is collected; the tick then lets the graph let go of the action.
  exec("s.unsubscribe(); q = null; s = null;");
  collectGarbage();
  tickAt(1);
  // Checked before answering, since an action that was still alive would make the late answer
  // prove nothing.
  ASSERT_EQ(componentCount("CountHashtagCommentQuery"), 0u) << "the query's action is gone";
  fromJavaThread([&] { sender_->callbacks[0](answer({{"#late", 1}})); });
  tickAt(2);
  EXPECT_THAT(takeSeen(), IsEmpty());
  // And after the whole module is gone.
  exec("C.startHashtagVote();");
  executor_.reset();
  // Index 1 belongs to the vote started just above. The sender still holds its callback although
  // the executor that made the query is destroyed.
  fromJavaThread([&] { sender_->callbacks[1](answer({{"#later", 1}})); });
}

TEST_F(ModuleTest, CameraShareSeesTheArgumentsJavaSetBeforeTheStart) {
  auto service = std::make_shared<services::CameraShareService>();
  manifest_.cameraShare = true;
  services_->cameraShareService = service;
  start("var C = require('CameraShare');");
  EXPECT_EQ(execString("JSON.stringify(C.arguments)"), "{}") << "never set by Java";
  fromJavaThread([&] { service->setEffectArgumentsJson(R"({"list":[1,{"deep":"yes"}]})"); });
  // Starting again is what makes the new arguments visible; the script started earlier had found
  // an empty object.
  start("var C = require('CameraShare');");
  EXPECT_EQ(execString("JSON.stringify(C.arguments)"), R"({"list":[1,{"deep":"yes"}]})");
  fromJavaThread([&] { service->setEffectArgumentsJson(R"({"list":[]})"); });
  // Gives a change a chance to come through. The running script must keep the arguments it started
  // with, although the service now holds an empty list.
  tickAt(1);
  EXPECT_EQ(execString("JSON.stringify(C.arguments)"), R"({"list":[1,{"deep":"yes"}]})");
}

}  // namespace
}  // namespace plimo::fx::testing
