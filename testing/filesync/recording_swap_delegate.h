// The engine's side of the file dance for tests: swap-source downloads are kept until the test
// answers them, and push requests are counted.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "client/sync/engine_delegates.h"

namespace brannic::testing {

class RecordingSwapDelegate : public SwapDelegate {
 public:
  void OpenForSwap(int64_t stable_id, const LocalContentEntry& entry,
                   std::function<void(Status)> done) override {
    asked_stable_ids.push_back(stable_id);
    asked_entries.push_back(entry);
    pending_.push_back(std::move(done));
  }
  void RunPushTask() override { ++push_requests; }

  size_t pending() const { return pending_.size(); }
  // Answers the oldest download still waiting; false when none waits.
  bool AnswerDownload(Status status) {
    if (pending_.empty()) return false;
    std::function<void(Status)> done = std::move(pending_.front());
    pending_.pop_front();
    done(status);
    return true;
  }

  std::vector<int64_t> asked_stable_ids;
  std::vector<LocalContentEntry> asked_entries;
  int push_requests = 0;

 private:
  std::deque<std::function<void(Status)>> pending_;
};

}  // namespace brannic::testing
