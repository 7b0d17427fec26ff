// A single-threaded observer list. Subscribers run in subscription order; a cancelled
// subscription only drops its callable, and its entry leaves the list at the next emission, so
// cancelling (even oneself, mid-call) and subscribing during an emission are both safe.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace plimo {

namespace detail {
class SignalEntryBase {
 public:
  virtual void clear() = 0;

 protected:
  ~SignalEntryBase() = default;
};
}  // namespace detail

// Cancels its entry when destroyed or on `cancel`; outliving the signal is harmless.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::weak_ptr<detail::SignalEntryBase> entry) : entry_(std::move(entry)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      entry_ = std::move(other.entry_);
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto entry = entry_.lock()) entry->clear();
    entry_.reset();
  }

 private:
  std::weak_ptr<detail::SignalEntryBase> entry_;
};

template <typename... Args>
class Signal {
 public:
  using Function = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    // Unlink iteratively: a long chain of owning next pointers would recurse on destruction.
    auto entry = std::move(head_);
    while (entry) entry = std::move(entry->next);
  }

  [[nodiscard]] Subscription subscribe(Function function) {
    auto entry = std::make_shared<Entry>();
    entry->callable = std::make_shared<Function>(std::move(function));
    if (tail_.expired() || !head_) {
      head_ = entry;
    } else {
      tail_.lock()->next = entry;
    }
    tail_ = entry;
    return Subscription(std::weak_ptr<detail::SignalEntryBase>(entry));
  }

  // Calls every live subscriber; an empty function throws std::bad_function_call.
  void emit(const Args&... args) {
    std::shared_ptr<Entry> previous;
    std::shared_ptr<Entry> entry = head_;
    while (entry) {
      std::shared_ptr<Function> callable = entry->callable;
      if (callable) (*callable)(args...);
      std::shared_ptr<Entry> next = entry->next;
      if (!entry->callable) {
        unlink(previous, entry);
      } else {
        previous = entry;
      }
      entry = std::move(next);
    }
  }

  // Live subscribers; cancelled entries not yet unlinked are not counted.
  size_t size() const {
    size_t count = 0;
    for (auto entry = head_; entry; entry = entry->next) count += entry->callable ? 1 : 0;
    return count;
  }

 private:
  struct Entry final : detail::SignalEntryBase {
    void clear() override { callable.reset(); }
    std::shared_ptr<Function> callable;
    std::shared_ptr<Entry> next;
  };

  void unlink(const std::shared_ptr<Entry>& previous, const std::shared_ptr<Entry>& entry) {
    if (previous) {
      previous->next = entry->next;
    } else if (head_ == entry) {
      head_ = entry->next;
    }
    if (tail_.lock() == entry) tail_ = previous;
  }

  std::shared_ptr<Entry> head_;
  std::weak_ptr<Entry> tail_;
};

}  // namespace plimo
