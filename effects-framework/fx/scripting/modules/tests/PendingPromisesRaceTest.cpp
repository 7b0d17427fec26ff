// The pending promises polled on one thread while another answers the questions in an order of
// its own: every promise settles exactly once, and what one poll settles is in question order.
#include <algorithm>
#include <future>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/modules/common/PendingPromises.h"

namespace plimo::fx::testing {
namespace {

using scripting::api::IPromise;
using scripting::api::IPromiseFactory;

// The converter never uses the creator.
class NoCreator : public IScriptObjectCreator {
 public:
  // Each override throws instead of returning null, so a conversion that did use the creator could
  // not pass unnoticed.
  std::shared_ptr<IScriptingObject> createObject(wemble::StringPiece) override { throw unused(); }
  std::shared_ptr<IScriptingObject> createArray(const std::vector<ScriptingValue>&) override {
    throw unused();
  }
  ScriptingValue parseJSON(wemble::StringPiece) override { throw unused(); }
  std::shared_ptr<INativeScriptingObject> createNativeObject(wemble::StringPiece) override {
    throw unused();
  }

 private:
  static std::logic_error unused() { return std::logic_error("not used"); }
};

class Settlements : public IPromiseFactory {
 public:
  class Promise : public IPromise {
   public:
    explicit Promise(std::vector<int>& settled) : settled_(settled) {}
    std::shared_ptr<IScriptingObject> getScriptObject() override { return nullptr; }
    // The value must hold a double, as the test's converter makes it; std::get throws for any
    // other alternative. The indices 0 to 1999 survive the trip through double unchanged.
    void resolve(ScriptingValue value) override {
      settled_.push_back(static_cast<int>(std::get<double>(value)));
    }
    // No question has the index -1, so a single rejection breaks the comparison at the end.
    void reject(const std::exception&) override { settled_.push_back(-1); }

   private:
    // Refers to the factory's vector, so the factory must outlive its promises; the test declares
    // it before the pending promises for that reason.
    std::vector<int>& settled_;
  };
  std::shared_ptr<IPromise> createPromise() override { return std::make_shared<Promise>(settled); }
  std::vector<int> settled;
};

TEST(PendingPromisesRaceTest, AnswersFromAnotherThreadSettleOnceEachInQuestionOrderPerPoll) {
  constexpr int kQuestions = 2000;
  auto settlements = std::make_shared<Settlements>();
  scripting::modules::PendingPromises<int> pending([](IScriptObjectCreator&, int answer) {
    return ScriptingValue(static_cast<double>(answer));
  });
  pending.setPromiseFactory(settlements);
  std::vector<std::promise<int>> questions(kQuestions);
  // Question i is answered with the value i, so a settled value also tells the question's place in
  // line.
  for (auto& question : questions) pending.add(question.get_future());

  std::vector<int> order(kQuestions);
  std::iota(order.begin(), order.end(), 0);
  // The order is a permutation, so each question is answered exactly once; a second set_value on
  // the same promise would throw. The seed is constant, but how the two threads interleave still
  // varies from run to run.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::thread java([&] {
    for (int index : order) questions[index].set_value(index);
  });
  NoCreator creator;
  std::vector<int> all;
  while (all.size() < static_cast<size_t>(kQuestions)) {
    pending.poll(creator);
    // The vector holds one poll's settlements only. If 5 and then 2 are answered between two
    // polls, the next poll must settle 2 before 5.
    ASSERT_TRUE(std::is_sorted(settlements->settled.begin(), settlements->settled.end()));
    all.insert(all.end(), settlements->settled.begin(), settlements->settled.end());
    settlements->settled.clear();
    std::this_thread::yield();
  }
  java.join();
  // Across polls the order follows the answers, so the total is sorted first. A promise settled
  // twice would then show as a duplicate in place of a missing index.
  std::sort(all.begin(), all.end());
  std::vector<int> expected(kQuestions);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace plimo::fx::testing
