// A platform delegate for the sync tasks' tests: answers as the test sets it and records what it
// was asked, so a test can show that syncing was looked at and which titles were checked.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/common/store_delegates.h"

namespace brannic::testing {

class RecordingPlatformDelegate : public PlatformDelegate {
 public:
  bool IsBackgroundSyncingEnabled(LocalStore* /*local_store*/) override {
    ++syncing_asked_;
    return syncing_enabled_;
  }
  std::string GetDisplayTitle(const fenwel::ds::Item& item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    display_titles_asked_.push_back(item.title());
    return display_prefix_ + item.title();
  }
  bool IsUploadableTitle(const std::string& title, const fenwel::ds::Item& /*item*/) override {
    std::lock_guard<std::mutex> lock(mutex_);
    titles_checked_.push_back(title);
    return refused_titles_.count(title) == 0;
  }

  void set_syncing_enabled(bool enabled) { syncing_enabled_ = enabled; }
  // Display titles become `prefix` + the item's title.
  void set_display_prefix(std::string prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    display_prefix_ = std::move(prefix);
  }
  void RefuseTitle(const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_titles_.insert(title);
  }

  int syncing_asked() const { return syncing_asked_; }
  std::vector<std::string> display_titles_asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return display_titles_asked_;
  }
  std::vector<std::string> titles_checked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return titles_checked_;
  }

 private:
  std::atomic<bool> syncing_enabled_{true};
  std::atomic<int> syncing_asked_{0};
  std::mutex mutex_;
  std::string display_prefix_;
  std::set<std::string> refused_titles_;
  std::vector<std::string> display_titles_asked_;
  std::vector<std::string> titles_checked_;
};

}  // namespace brannic::testing
