// The frames of one tracked input seen from one entry of its list (a hand, a face slot): which
// frame last held the entry and whether the newest readable frame holds it. Values an entry
// keeps while it is away come from the last frame that had it, whether or not anything read
// them while it was there; frames are shared, never copied, and looked at once their data is
// there (at the next update) or when read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <utility>
#include <vector>

namespace plimo::fx::scripting::modules {

// Requires: used on one thread.
template <typename List>
class EntryFrames {
 public:
  using Frame = std::shared_future<List>;
  // Receives the error of a frame whose data failed; such a frame counts as no frame.
  using FailureSink = std::function<void(std::exception_ptr)>;

  explicit EntryFrames(size_t index) : index_(index) {}

  // A new frame. Frames whose data is there are looked at now, without waiting, so that only
  // frames still being produced wait in the list.
  void push(Frame frame, const FailureSink& failed) {
    unread_.push_back({nextSerial_++, std::move(frame)});
    settle(false, failed);
    // A producer that falls behind must neither make the list grow without end nor make the
    // frame wait: all frames left are still being produced, and the oldest is given up unseen,
    // as a newer frame's list replaces an older one's that nothing read.
    while (unread_.size() > kMostUnread) unread_.erase(unread_.begin());
  }

  // The list of the newest frame that held the entry, waiting for frames still being produced;
  // null while no frame has held it.
  const List* latest(const FailureSink& failed) {
    settle(true, failed);
    return held_.valid() ? &held_.get() : nullptr;
  }

  // The entry in that list; null while no frame has held it.
  const typename List::value_type* entry(const FailureSink& failed) {
    const List* list = latest(failed);
    return list ? &(*list)[index_] : nullptr;
  }

  // Whether the newest frame that could be read holds the entry; false before any.
  bool present(const FailureSink& failed) {
    settle(true, failed);
    return newestReadHolds_;
  }

 private:
  static constexpr size_t kMostUnread = 64;

  struct Unread {
    uint64_t serial;
    Frame frame;
  };

  void settle(bool wait, const FailureSink& failed) {
    for (size_t i = unread_.size(); i-- > 0;) {
      if (!wait &&
          unread_[i].frame.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
        continue;
      }
      // A holder drops every older frame: nothing is left to look at.
      if (look(i, failed)) return;
    }
  }

  // Takes frame i out of the unread ones; true when it became the holder, which drops the older
  // ones.
  bool look(size_t i, const FailureSink& failed) {
    Unread frame = std::move(unread_[i]);
    unread_.erase(unread_.begin() + static_cast<std::ptrdiff_t>(i));
    bool holds = false;
    try {
      holds = index_ < frame.frame.get().size();
    } catch (...) {
      if (failed) failed(std::current_exception());
      return false;
    }
    if (!anyRead_ || frame.serial > newestRead_) {
      anyRead_ = true;
      newestRead_ = frame.serial;
      newestReadHolds_ = holds;
    }
    if (!holds || (held_.valid() && frame.serial < heldSerial_)) return false;
    held_ = std::move(frame.frame);
    heldSerial_ = frame.serial;
    size_t older = 0;
    while (older < unread_.size() && unread_[older].serial < heldSerial_) ++older;
    unread_.erase(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(older));
    return true;
  }

  size_t index_;
  uint64_t nextSerial_ = 0;
  // Oldest first.
  std::vector<Unread> unread_;
  Frame held_;
  uint64_t heldSerial_ = 0;
  bool anyRead_ = false;
  uint64_t newestRead_ = 0;
  bool newestReadHolds_ = false;
};

}  // namespace plimo::fx::scripting::modules
