// An engine delegate that keeps every change page and activity notification it is given, so
// tests can check what the sync side told the client and in which order.
#pragma once

#include <cstdint>
#include <vector>

#include "client/sync/engine_delegates.h"

namespace brannic::testing {

class RecordingEngineDelegate : public SyncEngineDelegate {
 public:
  void NotifyChangeObservers(const fenwel::ds::ListChangesResponse& changes) override {
    change_pages.push_back(changes);
  }
  void NotifyActivityObservers(const SyncEngineActivityNotification& activity) override {
    activities.push_back(activity);
  }
  int64_t GetMinimumDownloadLength(ContentContext*, int64_t, int64_t) override {
    return minimum_download_length;
  }

  std::vector<fenwel::ds::ListChangesResponse> change_pages;
  std::vector<SyncEngineActivityNotification> activities;
  int64_t minimum_download_length = 0;
};

}  // namespace brannic::testing
