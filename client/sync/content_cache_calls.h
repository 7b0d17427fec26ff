// Content cache calls for straight-line content flows. The cache answers on any thread of its
// own; these bring every answer back to the engine's thread before the waiting flow resumes.
#pragma once

#include <memory>
#include <tuple>
#include <utility>

#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {

// Wraps `answer` so that it runs on `runner` (inline when `runner` is null).
template <typename... Values, typename Answer>
auto PostAnswerTo(TaskRunner* runner, Answer answer) {
  return [runner, answer = std::move(answer)](Status status, Values... values) mutable {
    if (runner == nullptr) return answer(status, std::move(values)...);
    auto held = std::make_shared<std::tuple<Status, Values...>>(status, std::move(values)...);
    runner->PostDelayedTask(0, [answer, held]() mutable { std::apply(answer, std::move(*held)); });
  };
}

// `call` is given the answer callback (Status, Values...) and makes the cache call; the wait
// ends on the engine's thread. INTERRUPTED without a call when the context is cancelled.
template <typename... Values, typename Call>
Status ContentCallAndWait(TaskRunner* runner, ExecutionContext* context, Call call,
                          Values*... outputs) {
  return CallAndWait<Values...>(
      context, [&](auto answer) { call(PostAnswerTo<Values...>(runner, std::move(answer))); },
      outputs...);
}

}  // namespace brannic
