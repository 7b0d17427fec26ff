// Frame statistics of a render session: a frame counter and named timing sections over windows
// of one second. A completed window freezes its results for the overlay texts and the FPS value.
// Times are microseconds of a clock the owner may replace (the steady clock by default).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx {

// Requires: one thread (the session's rendering thread).
class FXENGINE_EXPORT FrameStats : public platform::WithLogger {
 public:
  // Microseconds on a monotonic time line.
  using Clock = std::function<int64_t()>;

  explicit FrameStats(platform::ILogger& logger);
  FrameStats(platform::ILogger& logger, Clock clock);

  // Appends a section and returns its index; names need not be unique.
  int addSection(const std::string& name);
  // Indices past the last section are ignored.
  void startSection(unsigned index);
  // Adds the time since the section's last start to the current window.
  void stopSection(unsigned index);
  // Counts a frame; the first one only starts the window, and a window completes at the first
  // frame that ends more than a second after the window's start.
  void endFrame();

  // Frames per second of the last completed window; 0 before the first.
  float getFPS() const;
  // Overlay texts of the last completed window, e.g. "FPS: 59.88 PR:12% " and "F: 60 PR:2(120) ".
  std::string formatFpsText() const;
  std::string formatFrameText() const;
  // True only between the endFrame that completed a window and the next endFrame.
  bool windowComplete() const { return windowComplete_; }

 private:
  struct Section {
    std::string name;
    int64_t start = 0;
    int64_t accumulated = 0;
    int64_t lastWindowTotal = 0;
  };

  Clock clock_;
  int32_t frameCount_ = -1;
  int64_t windowStart_ = 0;
  std::vector<Section> sections_;
  int32_t framesInWindow_ = 0;
  float windowSeconds_ = 0.0f;
  bool windowComplete_ = false;
};

// The effect's time step between two updates, taken from the timestamps (nanoseconds) that the
// render session writes into a value it shares with the timer.
class FXENGINE_EXPORT FrameTimer : public platform::WithLogger {
 public:
  // Throws InvariantException when `timeSource` is empty.
  FrameTimer(platform::ILogger& logger, std::shared_ptr<int64_t> timeSource);

  // Starts measuring from the current timestamp.
  void reset();
  // The step from the previous timestamp to the current one.
  void update();
  float getDeltaSeconds() const { return static_cast<float>(deltaSeconds_); }

  // The writer's side: stores the timestamp of the latest update input.
  static void setFrameTime(int64_t& sharedTime, int64_t nanoseconds) { sharedTime = nanoseconds; }

 private:
  int64_t lastTime_ = 0;
  double deltaSeconds_ = 0.0;
  std::shared_ptr<int64_t> timeSource_;
};

}  // namespace plimo::fx
