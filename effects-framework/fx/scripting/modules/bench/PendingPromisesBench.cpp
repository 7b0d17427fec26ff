// The per-frame cost of the pending promises: one poll over 10, 100 and 1,000 unanswered
// questions (each a look at its future with a deadline of now) beside the poll of an empty list,
// the floor every module with promises pays each frame.
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/modules/common/PendingPromises.h"

namespace {

using namespace plimo;
using fx::scripting::api::IPromise;
using fx::scripting::api::IPromiseFactory;

class QuietPromise : public IPromise {
 public:
  std::shared_ptr<fx::IScriptingObject> getScriptObject() override { return nullptr; }
  void resolve(fx::ScriptingValue) override {}
  void reject(const std::exception&) override {}
};

class QuietPromises : public IPromiseFactory {
 public:
  std::shared_ptr<IPromise> createPromise() override { return std::make_shared<QuietPromise>(); }
};

void BM_PollPending(benchmark::State& state) {
  auto host = std::make_shared<fx::jsc::ScriptingHost>([](fx::ScriptingException) {});
  std::unique_ptr<fx::IScriptingContext> context = host->createContext();
  fx::scripting::modules::PendingPromises<std::string> pending(
      [](fx::IScriptObjectCreator&, std::string answer) {
        return fx::ScriptingValue(std::move(answer));
      });
  pending.setPromiseFactory(std::make_shared<QuietPromises>());
  // Kept so that no future sees a broken promise.
  std::vector<std::promise<std::string>> questions(static_cast<size_t>(state.range(0)));
  for (auto& question : questions) pending.add(question.get_future());
  for (auto _ : state) {
    pending.poll(*context);
    benchmark::DoNotOptimize(pending.size());
  }
  if (pending.size() != questions.size()) state.SkipWithError("an unanswered entry was settled");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 0 is the empty frame.
BENCHMARK(BM_PollPending)->Arg(0)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
