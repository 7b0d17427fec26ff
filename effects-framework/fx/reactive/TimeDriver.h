// Drivers turn the frame clock (time drivers) or a Scalar signal (value drivers) into a progress
// from 0 to 1 that animations sample. Time drivers count whole milliseconds; the once kind stops
// at its end, the loop kind wraps to 0, the yoyo kind runs back and forth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/Signal.h"
#include "effects-framework/fx/reactive/TimeProvider.h"

namespace plimo::fx::reactive::animation {

// The clock of one time driver. Reads the time provider whenever it is started or evaluated.
class FXENGINE_EXPORT BaseTimeDriverImpl {
 public:
  BaseTimeDriverImpl(int64_t durationNs, std::shared_ptr<platform::TimeProvider> timeProvider);
  virtual ~BaseTimeDriverImpl();

  // Resumes from the stored progress.
  void start();
  // Keeps the progress of the last evaluation.
  void stop();
  // Rewinds the stored progress only; a running driver recomputes it at its next evaluation.
  void reset();
  double evaluateProgress();
  bool evaluateRunning();

 protected:
  // The progress for the elapsed share of the duration (any non-negative number).
  virtual double adjustProgress(double ratio) = 0;
  void setRunning(bool running) { running_ = running; }

 private:
  void anchor(int64_t now);
  void evaluate();

  int64_t duration_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  int64_t startTime_ = 0;
  bool running_ = false;
  double progress_ = 0.0;
};

class FXENGINE_EXPORT TimeDriverImpl : public BaseTimeDriverImpl {
 public:
  using BaseTimeDriverImpl::BaseTimeDriverImpl;

 protected:
  double adjustProgress(double ratio) override;
};

class FXENGINE_EXPORT LoopTimeDriverImpl : public BaseTimeDriverImpl {
 public:
  using BaseTimeDriverImpl::BaseTimeDriverImpl;

 protected:
  double adjustProgress(double ratio) override;
};

class FXENGINE_EXPORT YoyoTimeDriverImpl : public BaseTimeDriverImpl {
 public:
  using BaseTimeDriverImpl::BaseTimeDriverImpl;

 protected:
  double adjustProgress(double ratio) override;
};

// What scripts see as "Driver".
class FXENGINE_EXPORT IDriver {
 public:
  // A new signal (and component) at every call.
  virtual Signal<Scalar> progress() = 0;
  virtual ~IDriver();
};

// A time driver with its signals and event-source triggers; the signals it makes share its clock
// and keep working after it is gone. Its clock is evaluated in every tick of the context, read or
// not (a component "TimeDriverClock" without ports, which runs every tick as sinks do).
class FXENGINE_EXPORT TimeDriver : public IDriver {
 public:
  TimeDriver(std::shared_ptr<ReactiveContext> context, unique_ref<BaseTimeDriverImpl> impl);

  void start();
  void stop();
  void reset();
  Signal<Scalar> progress() override;
  Signal<Boolean> isRunning();
  // Fires one event (true) in the first tick that finds the driver stopped after it ran.
  EventSource onCompleted();
  // Each tick in which `source` delivers events runs the operation once; a later call replaces
  // the source. The caller keeps the source.
  void setStartTrigger(const unique_ref<details::ISignalImpl>& source);
  void setStopTrigger(const unique_ref<details::ISignalImpl>& source);
  void setResetTrigger(const unique_ref<details::ISignalImpl>& source);

 private:
  using Operation = void (BaseTimeDriverImpl::*)();
  void setTrigger(std::optional<details::EventInput>& trigger, Operation operation,
                  std::string_view name, const unique_ref<details::ISignalImpl>& source);

  std::shared_ptr<ReactiveContext> context_;
  std::shared_ptr<BaseTimeDriverImpl> impl_;
  // Evaluates the clock in every tick, so that the driver moves with time (and the once kind
  // ends) whether or not anything reads its signals.
  std::shared_ptr<details::ComponentHolder> clock_;
  std::optional<details::EventInput> resetTrigger_;
  std::optional<details::EventInput> startTrigger_;
  std::optional<details::EventInput> stopTrigger_;
};

// Each makes a stopped driver at progress 0 over the duration in nanoseconds.
FXENGINE_EXPORT TimeDriver makeTimeDriver(std::shared_ptr<ReactiveContext> context,
                                          std::shared_ptr<platform::TimeProvider> timeProvider,
                                          int64_t durationNs);
FXENGINE_EXPORT TimeDriver makeLoopTimeDriver(std::shared_ptr<ReactiveContext> context,
                                              std::shared_ptr<platform::TimeProvider> timeProvider,
                                              int64_t durationNs);
FXENGINE_EXPORT TimeDriver makeYoyoTimeDriver(std::shared_ptr<ReactiveContext> context,
                                              std::shared_ptr<platform::TimeProvider> timeProvider,
                                              int64_t durationNs);

}  // namespace plimo::fx::reactive::animation
