// A platform delegate for the store's and the sync tasks' tests: answers as the test sets it and
// records what it was asked, so a test can show that syncing was looked at and which titles were
// checked. Executed closures wait until the test runs them; network listeners hear what the test
// reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/common/store_delegates.h"

namespace brannic::testing {

class RecordingPlatformDelegate : public PlatformDelegate {
 public:
  void Execute(uint32_t delay_ms, Closure closure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    executed_.push_back({delay_ms, std::move(closure)});
  }
  bool IsOnline() override { return online_; }
  void ListenForNetworkStatusChange(NetworkListener listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.push_back(std::move(listener));
  }
  int64_t GetMinimumDownloadLength(ContentContext* /*context*/, int64_t /*length*/,
                                   int64_t /*offset*/) override {
    return minimum_download_length_;
  }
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

  void set_online(bool online) { online_ = online; }
  void set_minimum_download_length(int64_t length) { minimum_download_length_ = length; }
  // Records `online` and tells every listener, on the calling thread.
  void ReportNetworkChange(bool online) {
    online_ = online;
    std::vector<NetworkListener> listeners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners = listeners_;
    }
    for (auto& listener : listeners) listener(online);
  }
  // Runs the closures executed so far, oldest first, whatever their delay; returns the delays.
  std::vector<uint32_t> RunExecuted() {
    std::vector<std::pair<uint32_t, Closure>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(executed_);
    }
    std::vector<uint32_t> delays;
    for (auto& entry : batch) {
      delays.push_back(entry.first);
      entry.second();
    }
    return delays;
  }
  size_t executed_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return executed_.size();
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
  std::atomic<bool> online_{true};
  std::atomic<int64_t> minimum_download_length_{0};
  std::atomic<int> syncing_asked_{0};
  std::mutex mutex_;
  std::string display_prefix_;
  std::set<std::string> refused_titles_;
  std::vector<std::string> display_titles_asked_;
  std::vector<std::string> titles_checked_;
  std::vector<std::pair<uint32_t, Closure>> executed_;
  std::vector<NetworkListener> listeners_;
};

}  // namespace brannic::testing
