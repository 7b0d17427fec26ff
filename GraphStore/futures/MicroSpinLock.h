// A one-byte spin lock for the short critical sections of a future's shared state: it spins
// with yields first and then sleeps in half-millisecond steps, so a waiter never blocks long.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <jotlog/Logging.h>

namespace wemble {

struct MicroSpinLock {
  enum : uint8_t { FREE = 0, LOCKED = 1 };

  uint8_t lock_ = FREE;

  void init() noexcept { payload()->store(FREE); }

  bool try_lock() noexcept {
    uint8_t expected = FREE;
    return payload()->compare_exchange_strong(expected, LOCKED, std::memory_order_acquire,
                                              std::memory_order_relaxed);
  }

  void lock() noexcept {
    int attempts = 0;
    while (!try_lock()) {
      do {
        if (attempts < kYieldAttempts) {
          ++attempts;
          std::this_thread::yield();
        } else {
          std::this_thread::sleep_for(std::chrono::nanoseconds(500000));
        }
      } while (payload()->load(std::memory_order_relaxed) == LOCKED);
    }
  }

  void unlock() noexcept {
    CHECK(payload()->load() == LOCKED);
    payload()->store(FREE, std::memory_order_release);
  }

 private:
  static constexpr int kYieldAttempts = 4000;

  std::atomic<uint8_t>* payload() noexcept {
    return reinterpret_cast<std::atomic<uint8_t>*>(&lock_);
  }
};

static_assert(sizeof(MicroSpinLock) == 1, "the spin lock is one byte");
static_assert(sizeof(std::atomic<uint8_t>) == 1, "the lock byte is used as an atomic");

}  // namespace wemble
