// Shared by the facade's source files: the post-back form, the check reporter and the walks.
#pragma once

#include <memory>
#include <tuple>
#include <utility>

#include "client/base/logging.h"
#include "client/sync/local_store/local_store.h"

namespace brannic {
namespace local_store_internal {

constexpr char kLogPath[] = "sync/local_store";

// A failed internal expectation: reported to the metrics delegate, then logged; work goes on.
void ReportCheck(MetricsDelegate* metrics, const char* function, int line, const char* text);

}  // namespace local_store_internal

template <typename... Results>
std::function<void(Results...)> LocalStore::PostBack(
    const char* name, int line, typename NoDeduce<std::function<void(Results...)>>::type callback,
    bool repeating) {
  const Location where(name, local_store_internal::kLogPath, line);
  std::shared_ptr<TaskRunner> runner = task_runner_;
  std::shared_ptr<bool> alive = alive_;
  // Shared so the wrapper stays copyable; a one-shot wrapper's answer moves the callback out, so
  // it is destroyed on the engine thread.
  auto held = std::make_shared<std::function<void(Results...)>>(std::move(callback));
  return [where, runner, alive, held, repeating](Results... results) {
    auto args = std::make_shared<std::tuple<std::decay_t<Results>...>>(std::move(results)...);
    auto target =
        std::make_shared<std::function<void(Results...)>>(repeating ? *held : std::move(*held));
    runner->PostTask(where, [alive, args, target]() {
      if (!*alive || !*target) return;
      std::apply(*target, std::move(*args));
    });
  };
}

}  // namespace brannic
