// Brings an answer to the thread that wants it: the bound callback, called on any thread, posts
// the real callback with copies of its arguments to a task runner and never runs it inline.
#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "client/base/logging.h"
#include "client/base/task_runner.h"

namespace brannic {

// Arguments are stored as values (messages copied, owned results moved in) and handed to
// `callback` once the posted task runs; a task the runner's stop flag drops destroys them unrun.
template <typename... Args>
std::function<void(Args...)> BindToTaskRunner(const Location& location,
                                              std::shared_ptr<TaskRunner> runner,
                                              std::function<void(Args...)> callback) {
  return [location, runner = std::move(runner), callback = std::move(callback)](Args... args) {
    // Shared so the posted closure stays copyable with move-only arguments.
    auto stored = std::make_shared<std::tuple<std::decay_t<Args>...>>(std::forward<Args>(args)...);
    runner->PostTask(location, [callback, stored]() {
      std::apply([&](auto&... values) { callback(std::move(values)...); }, *stored);
    });
  };
}

}  // namespace brannic
