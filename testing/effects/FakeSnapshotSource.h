// A snapshot source for tests: hands out the snapshot the test set, as often as asked, and
// counts the calls.
#pragma once

#include <utility>

#include "effects-framework/fx/services/ISnapshotSource.h"

namespace plimo::fxtest {

class FakeSnapshotSource : public services::ISnapshotSource {
 public:
  services::EffectDataSnapshot getSnapshot() override {
    ++calls_;
    return snapshot_;
  }

  void setSnapshot(services::EffectDataSnapshot snapshot) { snapshot_ = std::move(snapshot); }
  services::EffectDataSnapshot& snapshot() { return snapshot_; }
  int calls() const { return calls_; }

 private:
  services::EffectDataSnapshot snapshot_;
  int calls_ = 0;
};

}  // namespace plimo::fxtest
