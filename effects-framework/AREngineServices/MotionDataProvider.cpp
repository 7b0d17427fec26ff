/*
 * Passes motion samples from update() to listeners, called on the spot, and to a poller using
 * getLatestSample(). One mutex guards the sample and its fresh flag, another the listener pointer;
 * update() takes the listener lock inside the sample lock, and no method here nests them the other
 * way.
 */
#include "effects-framework/AREngineServices/MotionDataProvider.h"

#include <utility>

namespace plimo::motion {

namespace {

bool sameSample(const MotionSample& a, const MotionSample& b) {
  for (size_t i = 0; i < a.matrix.size(); ++i) {
    // NaN differs from itself, so a matrix holding one counts as new each time.
    if (!(a.matrix[i] == b.matrix[i])) return false;
  }
  return a.timestampSeconds == b.timestampSeconds;
}

}  // namespace

MotionDataProvider::MotionDataProvider() = default;
MotionDataProvider::~MotionDataProvider() = default;

std::optional<MotionSample> MotionDataProvider::getLatestSample() {
  std::lock_guard<std::mutex> lock(sampleMutex_);
  if (!latest_ || !fresh_) return std::nullopt;
  fresh_ = false;
  return latest_;
}

std::shared_ptr<const MotionDataProvider::Listeners> MotionDataProvider::listeners() {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  return listeners_;
}

void MotionDataProvider::addListener(std::weak_ptr<IMotionListener> listener) {
  std::shared_ptr<IMotionListener> added = listener.lock();
  if (!added) return;
  std::lock_guard<std::mutex> lock(listenerMutex_);
  // Building a new vector leaves the snapshot that update() may be iterating intact. Expired
  // entries are dropped on the way.
  auto next = std::make_shared<Listeners>();
  bool present = false;
  if (listeners_) {
    for (const auto& entry : *listeners_) {
      std::shared_ptr<IMotionListener> alive = entry.lock();
      if (!alive) continue;
      present = present || alive == added;
      next->push_back(entry);
    }
  }
  if (!present) next->push_back(listener);
  listeners_ = std::move(next);
}

void MotionDataProvider::removeListener(std::weak_ptr<IMotionListener> listener) {
  std::shared_ptr<IMotionListener> removed = listener.lock();
  if (!removed) return;
  std::lock_guard<std::mutex> lock(listenerMutex_);
  auto next = std::make_shared<Listeners>();
  if (listeners_) {
    for (const auto& entry : *listeners_) {
      std::shared_ptr<IMotionListener> alive = entry.lock();
      if (alive && alive != removed) next->push_back(entry);
    }
  }
  listeners_ = std::move(next);
}

void MotionDataProvider::update(const MotionSample& sample) {
  std::lock_guard<std::mutex> lock(sampleMutex_);
  if (!latest_ || !sameSample(*latest_, sample)) {
    latest_ = sample;
    fresh_ = true;
  }
  // The listener lock is free again during the callbacks, so one may add or remove listeners; the
  // change shows from the next update().
  const std::shared_ptr<const Listeners> current = listeners();
  if (!current) return;
  for (const auto& entry : *current) {
    if (std::shared_ptr<IMotionListener> alive = entry.lock()) alive->onMotionSample(*latest_);
  }
}

}  // namespace plimo::motion
