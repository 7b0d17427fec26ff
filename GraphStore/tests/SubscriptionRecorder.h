// A graph-store subscriber that keeps every update it receives, so tests can read the delivered
// fragment as a tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GraphStore/GraphStore.h"

namespace graphtest {

class SubscriptionRecorder : public velkor::mobile::graphstore::GraphStore::Subscription {
 public:
  struct Update {
    std::shared_ptr<const velkor::mobile::graphstore::NodeSource> data;
    std::string source;
  };

  explicit SubscriptionRecorder(bool startsDeferred = false) : startsDeferred_(startsDeferred) {}

  bool isActive() const override { return active; }
  void onUpdate(const std::shared_ptr<const velkor::mobile::graphstore::NodeSource>& data,
                const velkor::mobile::graphstore::PublishOptions& options) override {
    updates.push_back({data, options.source});
  }
  bool startsDeferred() const override { return startsDeferred_; }

  size_t count() const { return updates.size(); }
  const Update& last() const { return updates.back(); }

  bool active = true;
  std::vector<Update> updates;

 private:
  bool startsDeferred_;
};

}  // namespace graphtest
