#include "effects-framework/fx/reactive/ReactiveContext.h"

#include <utility>
#include <vector>

#include "effects-framework/common/composer/Component.h"
#include "effects-framework/fx/reactive/ReactiveComposerContext.h"

namespace plimo::fx::reactive {
namespace {

// The root uses one level of depth, its children the second.
constexpr int kEvaluationDepth = 2;

const composer::ContextPtr kComposerContext = std::make_shared<ReactiveComposerContext>();

// Unlocks the graph however the tick ends.
class StructureLock {
 public:
  explicit StructureLock(details::ReactiveGraph& graph) : graph_(graph) {
    graph_.doLockStructure();
  }
  ~StructureLock() { graph_.doUnlockStructure(); }

 private:
  details::ReactiveGraph& graph_;
};

// The source's queue as its sink read it, not evaluated again: a source made during the
// callbacks first runs, and may complete, in the next tick together with its sink.
bool completedAsTickLeftIt(const SubscriptionEntry& entry) {
  const details::EventInput& input = entry.sinkInput;
  const auto connection =
      input.holder()->component()->getInput(input.inputIndex())->getConnection();
  const composer::PortPtr source = connection ? connection->getInput() : nullptr;
  return source && boost::get<EventQueue>(source->value).completed;
}

}  // namespace

ReactiveContext::ReactiveContext()
    : root_(std::make_shared<composer::Component>(
          std::vector<composer::PortType>(), std::vector<composer::PortType>(), "ReactiveContext")),
      graph_(std::make_shared<details::ReactiveGraph>(root_)) {}

ReactiveContext::~ReactiveContext() {
  subscriptions_.clear();
  pendingCallbacks_.clear();
}

const composer::ContextPtr& ReactiveContext::composerContext() { return kComposerContext; }

void ReactiveContext::tick() {
  ++tickCount_;
  StructureLock lock(*graph_);
  root_->generateCode(kComposerContext);
  root_->perform(kComposerContext, kEvaluationDepth);
  graph_->performDrains(kComposerContext);

  std::exception_ptr unreported = std::exchange(unreportedFailure_, nullptr);
  while (!pendingCallbacks_.empty()) {
    // Taken out first: a call that throws must not block the ones behind it.
    std::function<void()> call = std::move(pendingCallbacks_.front());
    pendingCallbacks_.pop_front();
    try {
      call();
    } catch (...) {
      if (errorCallback_) {
        errorCallback_(std::current_exception());
      } else if (!unreported) {
        unreported = std::current_exception();
      }
    }
  }

  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    if (completedAsTickLeftIt(it->second)) {
      it = subscriptions_.erase(it);
    } else {
      ++it;
    }
  }
  if (unreported) std::rethrow_exception(unreported);
}

void ReactiveContext::reportFailedInput(const void* input, std::exception_ptr error) {
  if (!error) return;
  std::exception_ptr& reported = failedInputs_[input];
  if (reported == error) return;
  reported = error;
  if (errorCallback_) {
    errorCallback_(std::move(error));
  } else if (!unreportedFailure_) {
    unreportedFailure_ = std::move(error);
  }
}

void ReactiveContext::unsubscribe(SubscriptionHandle handle) { subscriptions_.erase(handle); }

}  // namespace plimo::fx::reactive
