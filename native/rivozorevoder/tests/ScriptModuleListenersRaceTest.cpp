// The linking failure listener and the live-streaming query action between the platform's
// thread, which reports failures and answers, and the rendering thread that ticks the graph:
// nothing is lost or torn, and every script object is made on the rendering thread.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/InterEffectLinkingService.h"
#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/scripting/modules/effectlinking/EffectLinkingModule.h"
#include "effects-framework/fx/scripting/modules/livestreaming/LiveStreamingModule.h"

namespace plimo::fx {
namespace {

// A plain object that keeps its properties; enough for what the listeners build.
class PlainObject : public IScriptingObject {
 public:
  void setProperty(const std::string& name, const ScriptingValue& value) override {
    properties[name] = value;
  }
  ScriptingValue getProperty(const std::string& name) override {
    const auto it = properties.find(name);
    // A property that was never set reads as a default value, and the read does not insert it, so
    // getPropertyNames lists only what was really set.
    return it == properties.end() ? ScriptingValue() : it->second;
  }
  std::vector<std::string> getPropertyNames() override {
    std::vector<std::string> names;
    for (const auto& entry : properties) names.push_back(entry.first);
    return names;
  }
  ScriptingValue call(IScriptingObject*, const std::vector<ScriptingValue>&) override {
    throw std::logic_error("not a function");
  }
  std::shared_ptr<IScriptingObject> callAsConstructor(const std::vector<ScriptingValue>&) override {
    throw std::logic_error("not a constructor");
  }
  std::string toDebugString() const override { return "PlainObject"; }
  std::string toJSONString() override { return "{}"; }
  bool isNative() override { return false; }

  std::map<std::string, ScriptingValue> properties;
};

// Counts the objects made on threads other than the one that made the creator.
class ThreadCheckingCreator : public IScriptObjectCreator {
 public:
  std::shared_ptr<IScriptingObject> createObject(wemble::StringPiece) override {
    // The counter is atomic because a misplaced call would come from the reporting thread while
    // the owner may be creating objects too.
    if (std::this_thread::get_id() != owner_) ++foreignObjects;
    return std::make_shared<PlainObject>();
  }
  std::shared_ptr<IScriptingObject> createArray(const std::vector<ScriptingValue>&) override {
    throw std::logic_error("not used");
  }
  ScriptingValue parseJSON(wemble::StringPiece) override { throw std::logic_error("not used"); }
  std::shared_ptr<INativeScriptingObject> createNativeObject(wemble::StringPiece) override {
    throw std::logic_error("not used");
  }

  std::atomic<int> foreignObjects{0};

 private:
  // Taken while the creator is constructed, so a test must construct it on the same thread that
  // later ticks the context.
  std::thread::id owner_ = std::this_thread::get_id();
};

// std::get throws when the property is absent or holds anything but a double, so a missing count
// ends the test instead of comparing equal to another missing one.
double numberOf(const ScriptingValue& event, const std::string& name) {
  return std::get<double>(scriptObjectOf(event)->getProperty(name));
}

TEST(ScriptModuleListenersRaceTest, LinkingFailuresFromJavaWhileTicking) {
  reactive::ReactiveContext context;
  ThreadCheckingCreator creator;
  services::InterEffectLinkingService service;
  auto listener =
      std::make_shared<scripting::api::effect_linking_module::GoToEffectFailureListener>(context,
                                                                                         creator);
  service.addListener(listener);
  // No lock guards this vector: the test relies on the sink's callback running inside tick, on
  // this thread. It is declared before the sink that captures it by reference, so it also outlives
  // it.
  std::vector<std::string> ids;
  auto sink = reactive::createEventSink(
      context,
      [&](const reactive::EventQueue& queue) {
        for (const ScriptingValue& event : queue.events) {
          ids.push_back(std::get<std::string>(scriptObjectOf(event)->getProperty("effectId")));
        }
      },
      "Failures");
  sink.connect(listener->failureSignal());

  constexpr int kRounds = 3000;
  std::atomic<bool> done{false};
  std::thread java([&] {
    for (int i = 0; i < kRounds; ++i) service.notifyGoToEffectFailed(std::to_string(i), "no");
    // Set after the last report, so once the loop below sees true, all 3000 failures have been
    // handed to the service.
    done = true;
  });
  while (!done) context.tick();
  java.join();
  // Failures that came in after the loop's last tick had taken its events are still waiting; this
  // tick delivers them.
  context.tick();
  // The size rules out lost and doubled failures, and the loop after it checks the order. It must
  // be an ASSERT, since the loop indexes ids up to kRounds.
  ASSERT_EQ(ids.size(), static_cast<size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) ASSERT_EQ(ids[i], std::to_string(i));
  EXPECT_EQ(creator.foreignObjects, 0);
}

TEST(ScriptModuleListenersRaceTest, QueryAnswersFromJavaWhileTickingAndAfterTheQueryIsGone) {
  using scripting::api::live_streaming_module::AggregationQueryAction;
  reactive::ReactiveContext context;
  ThreadCheckingCreator creator;
  auto action = std::make_shared<AggregationQueryAction>(creator);
  // Made while the action is still alive, but called until after the action is destroyed, so it
  // must cope with both.
  auto callback = AggregationQueryAction::callbackFor(action);
  std::vector<double> seen;
  bool torn = false;
  std::optional<reactive::details::EventInput> sink = reactive::createEventSink(
      context,
      [&](const reactive::EventQueue& queue) {
        for (const ScriptingValue& event : queue.events) {
          // Both counts come from one answer.
          if (numberOf(event, "a") != numberOf(event, "b")) torn = true;
          seen.push_back(numberOf(event, "a"));
        }
      },
      "Answers");
  // The source component is the action's only owner.
  std::optional<unique_ref<reactive::details::ISignalImpl>> source =
      reactive::details::makeEventSource(
          reactive::createActionEventSource(context, action, "CountHashtagCommentQuery"), 0);
  sink->connect(*source);
  action.reset();

  constexpr int kRounds = 3000;
  std::atomic<bool> done{false};
  auto answerAll = [&] {
    // Counting from 1 and putting the same number under both names makes each answer recognisable:
    // an event with a = 7 and b = 8 would mix two answers.
    for (int i = 1; i <= kRounds; ++i) {
      callback(std::make_unique<std::map<std::string, int>>(
          std::map<std::string, int>{{"a", i}, {"b", i}}));
    }
    done = true;
  };
  std::thread java(answerAll);
  while (!done) context.tick();
  java.join();
  context.tick();
  EXPECT_FALSE(torn);
  // Calling back() on an empty vector is undefined, so the test stops here if nothing arrived.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), kRounds) << "the latest answer is emitted";
  // Answers may be skipped when several arrive between two ticks, so the values need only rise: 1,
  // 5, 3000 passes, while 5, 5 would mean one answer was emitted twice.
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << "each once";
  EXPECT_EQ(creator.foreignObjects, 0);

  // The query goes while Java keeps answering.
  done = false;
  std::thread late(answerAll);
  sink.reset();
  // Destroys the action, because the test gave up its own pointer earlier, while the other thread
  // may be in the middle of an answer.
  source.reset();
  context.tick();
  // The thread uses callback and done by reference, so it has to end before they go out of scope.
  late.join();
  // With both components reset and a tick run, nothing may stay attached to the graph's root, even
  // though answers kept coming.
  EXPECT_EQ(context.graph()->root()->getChildren().size(), 0u);
}

}  // namespace
}  // namespace plimo::fx
