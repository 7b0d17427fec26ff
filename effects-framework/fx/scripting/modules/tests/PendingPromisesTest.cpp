// The pending promises natively, over promises that log when they settle, so that each poll
// shows exactly what it settled.
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/common/PendingPromises.h"
#include "effects-framework/fx/scripting/modules/tests/AnswerDoubles.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::testing {
namespace {

using scripting::api::IPromise;
using scripting::api::IPromiseFactory;
using scripting::modules::PendingPromises;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Promise n logs "n=<value>" or "n!<reason>".
class LoggingPromises : public IPromiseFactory {
 public:
  class Promise : public IPromise {
   public:
    Promise(LoggingPromises& owner, int number) : owner_(owner), number_(number) {}
    std::shared_ptr<IScriptingObject> getScriptObject() override { return nullptr; }
    // An answer of 30 to question 3 is logged as "3=30"; the cast drops the decimals
    // std::to_string would print for a double.
    void resolve(ScriptingValue value) override {
      owner_.log.push_back(std::to_string(number_) + "=" +
                           std::to_string(static_cast<int>(std::get<double>(value))));
    }
    void reject(const std::exception& error) override {
      owner_.log.push_back(std::to_string(number_) + "!" + error.what());
    }

   private:
    LoggingPromises& owner_;
    int number_;
  };
  std::shared_ptr<IPromise> createPromise() override {
    // Numbers are given at creation, so promise n belongs to the nth question accepted through
    // this factory, counted from 0.
    return std::make_shared<Promise>(*this, made++);
  }
  std::vector<std::string> take() {
    // The swap leaves the log empty, so each take shows only what settled since the one before.
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
  }
  int made = 0;
  std::vector<std::string> log;
};

class PendingPromisesTest : public ScriptingTest {
 protected:
  // The factory has to be set before the first add, which otherwise throws std::logic_error.
  PendingPromisesTest() { pending_.setPromiseFactory(promises_); }
  // Each question gets one promise, so in tests that only use ask(), the index given to answers_
  // is also the number in the log.
  void ask(int count) {
    for (int i = 0; i < count; ++i) pending_.add(answers_.ask("q"));
  }
  std::vector<std::string> poll() {
    pending_.poll(*context_);
    return promises_->take();
  }

  // Declared before pending_ and so destroyed after it: the promises held there refer back to this
  // factory's log.
  std::shared_ptr<LoggingPromises> promises_ = std::make_shared<LoggingPromises>();
  Answers<int> answers_;
  // Throwing for negative answers lets a test fail the conversion separately from the answer
  // itself.
  PendingPromises<int> pending_{[](IScriptObjectCreator&, int answer) {
    if (answer < 0) throw std::invalid_argument("negative answer");
    return ScriptingValue(static_cast<double>(answer));
  }};
};

// The answers come in the order 3, 2, 0, 1 with polls between them, which separates order within
// one poll from order across polls.
TEST_F(PendingPromisesTest, EachSettlesInThePollAfterItsAnswerInQuestionOrder) {
  ask(4);
  EXPECT_THAT(poll(), IsEmpty());
  answers_.answer(3, 30);
  EXPECT_THAT(poll(), ElementsAre("3=30"));
  answers_.answer(2, 20);
  answers_.answer(0, 0);
  EXPECT_THAT(poll(), ElementsAre("0=0", "2=20")) << "question order, not answer order";
  EXPECT_THAT(poll(), IsEmpty()) << "settled once";
  answers_.answer(1, 10);
  EXPECT_THAT(poll(), ElementsAre("1=10"));
  EXPECT_EQ(pending_.size(), 0u);
}

// Question 1 fails in its future and question 2 in the converter, because of -1. Both end as
// rejections with the exception's text, and question 3 behind them still settles.
TEST_F(PendingPromisesTest, AFailureRejectsOnlyItsOwnPromise) {
  ask(4);
  answers_.answer(0, 1);
  answers_.fail(1, "platform refused");
  answers_.answer(2, -1);
  answers_.answer(3, 4);
  EXPECT_THAT(poll(), ElementsAre("0=1", "1!platform refused", "2!negative answer", "3=4"));
}

TEST_F(PendingPromisesTest, AnExceptionOfAnyTypeStillRejects) {
  // An int is not a std::exception, so there is no message to pass on and the rejection carries a
  // fixed text.
  pending_.add(std::async(std::launch::deferred, []() -> int { throw 42; }));
  EXPECT_THAT(poll(), ElementsAre("0!Unknown error"));
  EXPECT_THAT(poll(), IsEmpty()) << "the entry is gone, the next poll does not fail";
}

TEST_F(PendingPromisesTest, ADeferredAnswerIsRunByThePoll) {
  int runs = 0;
  // A deferred future never becomes ready by itself; its function runs on the thread that asks for
  // the result. Waiting for readiness alone would leave this promise pending for good.
  pending_.add(std::async(std::launch::deferred, [&runs] { return ++runs * 7; }));
  EXPECT_EQ(runs, 0);
  EXPECT_THAT(poll(), ElementsAre("0=7"));
  // The function has run once, giving 1 * 7 = 7.
  EXPECT_EQ(runs, 1);
}

TEST_F(PendingPromisesTest, AnUnansweredQuestionWaitsWithoutTimeLimit) {
  ask(2);
  answers_.answer(1, 5);
  EXPECT_THAT(poll(), ElementsAre("1=5"));
  // A thousand empty polls neither reject the question nor drop it.
  for (int frame = 0; frame < 1000; ++frame) ASSERT_THAT(poll(), IsEmpty());
  EXPECT_EQ(pending_.size(), 1u);
  answers_.answer(0, 9);
  EXPECT_THAT(poll(), ElementsAre("0=9"));
}

TEST_F(PendingPromisesTest, DroppedEntriesNeverSettleAndLateAnswersAreHarmless) {
  {
    // The inner scope destroys the pending promises while the question is open, so the answer
    // below arrives with nobody left to settle.
    PendingPromises<int> pending(
        [](IScriptObjectCreator&, int a) { return ScriptingValue(static_cast<double>(a)); });
    pending.setPromiseFactory(promises_);
    pending.add(answers_.ask("q"));
  }
  answers_.answer(0, 1);
  EXPECT_THAT(promises_->take(), IsEmpty());
}

TEST_F(PendingPromisesTest, BadFuturesAndMissingFactoryAreRefusedAtAdd) {
  // A default-constructed future has no shared state, so it could never deliver an answer.
  EXPECT_THROW(pending_.add(std::future<int>()), std::future_error);
  PendingPromises<int> early([](IScriptObjectCreator&, int) { return ScriptingValue(); });
  EXPECT_THROW(early.add(answers_.ask("q")), std::logic_error);
  // This fixes the order inside add: the checks come before createPromise.
  EXPECT_EQ(promises_->made, 0) << "no promise is made for a refused question";
  EXPECT_EQ(pending_.size() + early.size(), 0u);
  EXPECT_THAT(poll(), IsEmpty());
}

TEST_F(PendingPromisesTest, QuestionsAskedWhileSettlingJoinTheEnd) {
  // The converter asks a new question, as a script may during JSON.parse.
  PendingPromises<int>* self = nullptr;
  // The converter reaches its own container through a pointer that is set only after construction.
  // The add happens in the middle of a poll, so the poll must tolerate its list growing while it
  // walks it.
  PendingPromises<int> pending([&](IScriptObjectCreator&, int a) {
    if (a == 1) self->add(answers_.ask("asked while settling"));
    return ScriptingValue(static_cast<double>(a));
  });
  self = &pending;
  pending.setPromiseFactory(promises_);
  pending.add(answers_.ask("waits"));
  pending.add(answers_.ask("answered"));
  answers_.answer(1, 1);
  pending.poll(*context_);
  EXPECT_THAT(promises_->take(), ElementsAre("1=1"));
  // Left over are question 0, still unanswered, and question 2, which the converter asked while 1
  // settled.
  ASSERT_EQ(pending.size(), 2u);
  // Question 2 is answered before question 0, so the expected order below can only come from the
  // list.
  answers_.answer(2, 3);
  answers_.answer(0, 2);
  pending.poll(*context_);
  EXPECT_THAT(promises_->take(), ElementsAre("0=2", "2=3")) << "the waiting one stays first";
}

}  // namespace
}  // namespace plimo::fx::testing
