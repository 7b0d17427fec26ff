// A task runner whose closures the test runs by hand, in posting order, so the order of posted
// work and its delays can be checked without a thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "client/base/task_runner.h"

namespace brannic::testing {

class ManualTaskRunner : public TaskRunner {
 public:
  ManualTaskRunner() : TaskRunner(nullptr) {}
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override {
    posted.push_back({delay_ms, std::move(closure)});
  }
  // Runs what is queued now (not what those closures post).
  void RunAll() {
    auto batch = std::move(posted);
    posted.clear();
    for (auto& entry : batch) entry.second();
  }
  // Runs the oldest queued closure; returns its delay.
  uint32_t RunNext() {
    auto entry = std::move(posted.front());
    posted.erase(posted.begin());
    entry.second();
    return entry.first;
  }

  std::vector<std::pair<uint32_t, Closure>> posted;
};

}  // namespace brannic::testing
