/*
 * Pins down how the dispatcher stores the capture record and calls its listeners: the record is
 * stored first, then the listeners registered when the event began are called in registration
 * order. Named listeners append to one shared journal, so a single vector shows who was called,
 * for what and in which order. The dispatcher holds listeners weakly, so a test keeps its own
 * pointer to any listener it wants called.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"

namespace plimo::services {
namespace {

// Appends "<name>:<event>" to a shared journal; may run an action inside a callback.
class RecordingListener : public ICaptureEventListener {
 public:
  RecordingListener(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  void onCaptureInfo(const CaptureInfo& info) override {
    // The entry is written before the action runs, so a listener whose action throws still leaves
    // its mark in the journal.
    journal_.push_back(name_ + ":info" + std::to_string(info.captureDeviceWidth));
    if (onEvent) onEvent();
  }
  void onStartRecording() override {
    journal_.push_back(name_ + ":start");
    if (onEvent) onEvent();
  }
  void onStopRecording() override { journal_.push_back(name_ + ":stop"); }
  void onCapturePhoto() override { journal_.push_back(name_ + ":photo"); }

  std::function<void()> onEvent;

 private:
  std::string name_;
  // Held by reference: the journal must outlive the listener.
  std::vector<std::string>& journal_;
};

class CaptureEventDispatcherTest : public testing::Test {
 protected:
  // The returned pointer is the only owner; passed straight to addListener as a temporary, the
  // listener is dead by the next statement.
  std::shared_ptr<RecordingListener> listener(const std::string& name) {
    return std::make_shared<RecordingListener>(name, journal_);
  }
  std::vector<std::string> journal_;
  CaptureEventDispatcher dispatcher_;
};

TEST_F(CaptureEventDispatcherTest, AFreshRecordIsZeroButTheViewValue) {
  CaptureInfo info = dispatcher_.getCaptureInfoSource()->getCaptureInfo();
  EXPECT_EQ(info.captureDeviceWidth, 0);
  EXPECT_EQ(info.captureDeviceHeight, 0);
  EXPECT_EQ(info.captureDevicePosition, CameraPosition::UNSPECIFIED);
  EXPECT_EQ(info.previewViewScale, 1.0f);
  EXPECT_EQ(info.previewViewWidth, 0u);
  EXPECT_EQ(info.rotation, 0);
  EXPECT_EQ(info.safeAreaInsets, (std::array<uint32_t, 4>{}));
  // Both calls must return the same source object, not two equal ones.
  EXPECT_EQ(dispatcher_.getCaptureInfoSource(), dispatcher_.getCaptureInfoSource());
}

TEST_F(CaptureEventDispatcherTest, PostUpdateStoresTheRecordBeforeListenersHear) {
  CaptureInfo info;
  info.captureDeviceWidth = 720;
  info.captureDeviceHeight = 1280;
  // Above 2147483647, the largest 32-bit signed value, so the width survives only if it stays
  // unsigned all the way.
  info.previewViewWidth = 4000000000u;
  info.safeAreaInsets = {1, 2, 3, 4};
  dispatcher_.postUpdate(info);  // no listener: only stored
  EXPECT_EQ(dispatcher_.getCaptureInfoSource()->getCaptureInfo().previewViewWidth, 4000000000u);

  auto a = listener("a");
  CaptureInfo seenInCallback;
  // Reads the stored record instead of the callback's argument: it would still see 720 if
  // listeners were called before the store.
  a->onEvent = [&] { seenInCallback = dispatcher_.getCaptureInfoSource()->getCaptureInfo(); };
  dispatcher_.addListener(a);
  info.captureDeviceWidth = 1080;
  dispatcher_.postUpdate(info);
  EXPECT_EQ(seenInCallback.captureDeviceWidth, 1080);
  EXPECT_EQ(seenInCallback.safeAreaInsets, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(journal_, (std::vector<std::string>{"a:info1080"}));
}

TEST_F(CaptureEventDispatcherTest, ListenersAreCalledOnceEachInRegistrationOrder) {
  auto a = listener("a");
  auto b = listener("b");
  dispatcher_.addListener(a);
  dispatcher_.addListener(b);
  dispatcher_.addListener(a);  // already there
  // An empty weak pointer is accepted and causes no call in the events below.
  dispatcher_.addListener(std::weak_ptr<ICaptureEventListener>());
  dispatcher_.startRecording();
  dispatcher_.capturePhoto();
  dispatcher_.stopRecording();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a:start", "b:start", "a:photo", "b:photo",
                                                "a:stop", "b:stop"}));
  journal_.clear();
  dispatcher_.removeListener(listener("never-added"));
  // One removal is enough although a was passed to addListener twice, since the second add made no
  // second entry.
  dispatcher_.removeListener(a);
  dispatcher_.capturePhoto();
  EXPECT_EQ(journal_, (std::vector<std::string>{"b:photo"}));
}

// Counts live control blocks: a block is freed only when no weak pointer refers to it, so the
// count shows whether the dispatcher's list still holds a dead listener's entry.
int liveBlocks = 0;
// A minimal allocator for allocate_shared, which rebinds it to an internal block type; that is why
// it needs the converting constructor. The count is a global so that all rebound copies share it.
template <class T>
struct CountingAllocator {
  using value_type = T;
  CountingAllocator() = default;
  template <class U>
  CountingAllocator(const CountingAllocator<U>&) {}  // NOLINT
  T* allocate(size_t n) {
    ++liveBlocks;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    --liveBlocks;
    std::allocator<T>().deallocate(p, n);
  }
  // Instances carry no state, so any of them may free what another allocated and they all compare
  // equal.
  template <class U>
  bool operator==(const CountingAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const CountingAllocator<U>&) const {
    return false;
  }
};

TEST_F(CaptureEventDispatcherTest, ADeadListenerIsSkippedThenDropped) {
  auto a = listener("a");
  // allocate_shared puts the listener and its control block in one allocation. Resetting b
  // destroys the listener, but the memory stays counted while a weak pointer remains.
  auto b = std::allocate_shared<RecordingListener>(CountingAllocator<RecordingListener>(), "b",
                                                   journal_);
  dispatcher_.addListener(a);
  dispatcher_.addListener(b);
  b.reset();
  EXPECT_EQ(liveBlocks, 1);  // the list's weak entry keeps the block
  dispatcher_.capturePhoto();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a:photo"}));
  dispatcher_.addListener(listener("c"));  // rebuilds the list without the dead entry
  // Listener c came from make_shared, so it never enters this count.
  EXPECT_EQ(liveBlocks, 0);
}

TEST_F(CaptureEventDispatcherTest, AThrowingListenerStopsTheRestAndReachesTheCaller) {
  auto a = listener("a");
  auto b = listener("b");
  // a is registered first, so its exception ends the event before b is reached.
  a->onEvent = [] { throw std::runtime_error("listener failed"); };
  dispatcher_.addListener(a);
  dispatcher_.addListener(b);
  EXPECT_THROW(dispatcher_.startRecording(), std::runtime_error);
  EXPECT_EQ(journal_, (std::vector<std::string>{"a:start"}));
  // The lock is not held: the next event goes through.
  a->onEvent = nullptr;
  dispatcher_.capturePhoto();
  EXPECT_EQ(journal_.back(), "b:photo");
}

TEST_F(CaptureEventDispatcherTest, ListenersMayChangeTheListInsideACallback) {
  auto a = listener("a");
  auto b = listener("b");
  auto late = listener("late");
  // The first event starts with a and b in its snapshot. This action leaves only late in the list,
  // yet b is still called; the second event then reaches late alone.
  a->onEvent = [&] {
    dispatcher_.removeListener(b);  // b is still in this event's snapshot
    dispatcher_.addListener(late);  // not in this snapshot
    dispatcher_.removeListener(a);
  };
  dispatcher_.addListener(a);
  dispatcher_.addListener(b);
  dispatcher_.startRecording();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a:start", "b:start"}));
  journal_.clear();
  dispatcher_.startRecording();
  EXPECT_EQ(journal_, (std::vector<std::string>{"late:start"}));
}

}  // namespace
}  // namespace plimo::services
