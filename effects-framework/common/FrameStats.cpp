/*
 * Measures frame rate and the time spent in named sections over windows of about one second.
 * Sections are registered first, then timed by start and stop calls within a frame, and endFrame
 * closes each frame. When a window completes, its totals are copied aside, and the getters and
 * text formatters read that copy, so their output holds steady until the next window ends.
 * FrameTimer separately turns an external nanosecond counter into seconds per update.
 */
#include "effects-framework/common/FrameStats.h"

#include <chrono>

#include <wemble/Format.h>

#include "effects-framework/common/Preconditions.h"

namespace plimo::fx {
namespace {

// A window completes once more than this many microseconds have passed since its start.
constexpr int64_t kWindowMicros = 999999;

int64_t steadyMicros() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000;
}

}  // namespace

FrameStats::FrameStats(platform::ILogger& logger) : FrameStats(logger, steadyMicros) {}

FrameStats::FrameStats(platform::ILogger& logger, Clock clock)
    : WithLogger(logger), clock_(std::move(clock)) {
  // Checks the member, since the parameter has been moved from.
  PLIMO_CHECK_NOT_NULL(clock_);
}

int FrameStats::addSection(const std::string& name) {
  const int index = static_cast<int>(sections_.size());
  sections_.push_back(Section{name});
  return index;
}

void FrameStats::startSection(unsigned index) {
  if (index >= sections_.size()) return;
  sections_[index].start = clock_();
}

void FrameStats::stopSection(unsigned index) {
  if (index >= sections_.size()) return;
  Section& section = sections_[index];
  // Adds up, so a section may run several times per frame.
  section.accumulated += clock_() - section.start;
}

void FrameStats::endFrame() {
  const int64_t now = clock_();
  windowComplete_ = false;
  frameCount_ += 1;
  // Rolling over resets the count to 0, so the next frame makes it 1; only a negative count gets
  // here, and it just moves the window start.
  if (frameCount_ <= 0) {
    windowStart_ = now;
    return;
  }
  const int64_t elapsed = now - windowStart_;
  if (elapsed <= kWindowMicros) return;
  for (Section& section : sections_) {
    section.lastWindowTotal = section.accumulated;
    section.accumulated = 0;
  }
  framesInWindow_ = frameCount_;
  windowStart_ = now;
  frameCount_ = 0;
  windowComplete_ = true;
  // The real length is kept, as a slow frame can overrun: 60 frames in 1.2 s give 50 FPS.
  windowSeconds_ = static_cast<float>(static_cast<double>(elapsed) * 1e-6);
}

float FrameStats::getFPS() const {
  if (windowSeconds_ == 0.0f) return 0.0f;
  return static_cast<float>(framesInWindow_) / windowSeconds_;
}

std::string FrameStats::formatFpsText() const {
  std::string text = wemble::format("FPS: {:.2f} ", getFPS());
  for (const Section& section : sections_) {
    const float seconds = static_cast<float>(static_cast<double>(section.lastWindowTotal) * 1e-6);
    const double percent = windowSeconds_ == 0.0f ? 0.0 : seconds * 100.0 / windowSeconds_;
    text += wemble::format("{}:{:.0f}% ", section.name, percent);
  }
  return text;
}

std::string FrameStats::formatFrameText() const {
  std::string text = wemble::format("F: {} ", framesInWindow_);
  for (const Section& section : sections_) {
    // No window has completed while framesInWindow_ is 0.
    const int64_t perFrameMillis =
        framesInWindow_ == 0 ? 0 : section.lastWindowTotal / (int64_t{framesInWindow_} * 1000);
    // Both figures truncate: 300000 µs over 60 frames prints 5(300).
    const int64_t totalMillis = section.lastWindowTotal / 1000;
    text += wemble::format("{}:{}({}) ", section.name, perFrameMillis, totalMillis);
  }
  return text;
}

FrameTimer::FrameTimer(platform::ILogger& logger, std::shared_ptr<int64_t> timeSource)
    : WithLogger(logger), timeSource_(std::move(timeSource)) {
  PLIMO_CHECK_NOT_NULL(timeSource_);
}

// Leaves deltaSeconds_ alone; the next update measures from here.
void FrameTimer::reset() { lastTime_ = *timeSource_; }

void FrameTimer::update() {
  const int64_t now = *timeSource_;
  deltaSeconds_ = static_cast<double>(now - lastTime_) * 1e-9;
  lastTime_ = now;
}

}  // namespace plimo::fx
