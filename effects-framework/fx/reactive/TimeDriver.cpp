/*
 * Turns readings of a time provider into progress values and offers them as reactive signals. One
 * BaseTimeDriverImpl is shared by the driver, its clock component, the signals it makes and its
 * trigger sinks, so all of them see and move the same state. An evaluation takes the time since
 * startTime_ as a share of the duration, and the virtual adjustProgress() maps that share to the
 * stored progress. While the driver is stopped, evaluations move startTime_ instead, so paused
 * time never counts.
 */
#include "effects-framework/fx/reactive/TimeDriver.h"

#include <cmath>
#include <utility>

#include "effects-framework/fx/reactive/NativeSinks.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"

namespace plimo::fx::reactive::animation {
namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

// Whole milliseconds in 64 bits; a clock that stepped back behind the anchor counts as no time,
// and long runs do not wrap.
int64_t wholeMilliseconds(int64_t nanoseconds) {
  if (nanoseconds < 0) return 0;
  // Rounds down: 1999999 ns counts as 1 ms.
  return nanoseconds / kNanosecondsPerMillisecond;
}

template <typename Impl>
TimeDriver makeDriver(std::shared_ptr<ReactiveContext> context,
                      std::shared_ptr<platform::TimeProvider> timeProvider, int64_t durationNs) {
  return TimeDriver(std::move(context), unique_ref<BaseTimeDriverImpl>(std::make_unique<Impl>(
                                            durationNs, std::move(timeProvider))));
}

}  // namespace

BaseTimeDriverImpl::BaseTimeDriverImpl(int64_t durationNs,
                                       std::shared_ptr<platform::TimeProvider> timeProvider)
    : duration_(durationNs), timeProvider_(std::move(timeProvider)) {}

BaseTimeDriverImpl::~BaseTimeDriverImpl() = default;

void BaseTimeDriverImpl::anchor(int64_t now) {
  // Places the start in the past so that the elapsed share equals progress_. With a duration of 2
  // s, progress 0.25 and now at 10 s, the start becomes 9.5 s, and an evaluation at 10 s gives
  // 0.25 again.
  startTime_ = now - static_cast<int64_t>(static_cast<double>(duration_) * progress_);
}

// A once driver that has ended holds progress 1, so it needs reset() before start(); otherwise the
// next evaluation ends it again.
void BaseTimeDriverImpl::start() {
  anchor(timeProvider_->now());
  running_ = true;
}

void BaseTimeDriverImpl::stop() { running_ = false; }

void BaseTimeDriverImpl::reset() { progress_ = 0.0; }

void BaseTimeDriverImpl::evaluate() {
  const int64_t now = timeProvider_->now();
  if (!running_) {
    anchor(now);
    return;
  }
  const int64_t durationMs = wholeMilliseconds(duration_);
  // Stands for durations below 1 ms, which would divide by zero: the once kind ends at 1, the loop
  // kind stays at 0 and the yoyo kind at 1.
  double ratio = 1.0;
  if (durationMs != 0) {
    ratio =
        static_cast<double>(wholeMilliseconds(now - startTime_)) / static_cast<double>(durationMs);
  }
  progress_ = adjustProgress(ratio);
}

double BaseTimeDriverImpl::evaluateProgress() {
  evaluate();
  return progress_;
}

bool BaseTimeDriverImpl::evaluateRunning() {
  evaluate();
  return running_;
}

// Also ends the run, so evaluateRunning() turns false in the same evaluation that reaches 1. The
// negated comparison sends NaN to 0 as well.
double TimeDriverImpl::adjustProgress(double ratio) {
  if (ratio >= 1) setRunning(false);
  if (!(ratio >= 0)) return 0.0;
  if (ratio > 1) return 1.0;
  return ratio;
}

// Keeps the fraction: 2.25 gives 0.25, and exactly 1 gives 0.
double LoopTimeDriverImpl::adjustProgress(double ratio) { return ratio - std::floor(ratio); }

// One period lasts two durations, up and then down: 0.25 gives 0.25, 1 gives 1, 1.5 gives 0.5 and
// 2 is back at 0.
double YoyoTimeDriverImpl::adjustProgress(double ratio) {
  return 1 - std::abs(ratio - 2 * std::floor(ratio * 0.5) - 1);
}

IDriver::~IDriver() = default;

TimeDriver::TimeDriver(std::shared_ptr<ReactiveContext> context,
                       unique_ref<BaseTimeDriverImpl> impl)
    : context_(std::move(context)), impl_(std::move(impl).release()) {
  using ClockAction = ComposerActionAdapter_<Inputs<>, Outputs<>>;
  // Captures the shared clock state and not this, because the driver object may be moved or
  // destroyed while components still run.
  auto tick =
      std::make_shared<ClockAction::FunctionType>([impl = impl_] { impl->evaluateRunning(); });
  clock_ = details::makeComponentHolder(
      context_->graph(), details::emptyPortTypes(), details::emptyPortTypes(),
      std::make_shared<ClockAction>(std::move(tick)), "TimeDriverClock");
}

void TimeDriver::start() { impl_->start(); }

void TimeDriver::stop() { impl_->stop(); }

void TimeDriver::reset() { impl_->reset(); }

Signal<Scalar> TimeDriver::progress() {
  return createScalarSignal(
      *context_, [impl = impl_]() { return impl->evaluateProgress(); }, "Progress");
}

Signal<Boolean> TimeDriver::isRunning() {
  return createBooleanSignal(
      *context_, [impl = impl_]() { return impl->evaluateRunning(); }, "IsRunning");
}

EventSource TimeDriver::onCompleted() {
  // Each source keeps its own wasRunning, seeded at creation, so a driver already running then
  // still reports its end. A stop() counts as an end too.
  auto completion = [impl = impl_, wasRunning = impl_->evaluateRunning()]() mutable {
    if (!wasRunning) {
      wasRunning = impl->evaluateRunning();
      return EventQueue();
    }
    wasRunning = impl->evaluateRunning();
    if (wasRunning) return EventQueue();
    // Left uncompleted so that subscriptions survive and a restarted driver can fire again.
    return EventQueue{{ScriptingValue(true)}, false};
  };
  EventSource source = createEventSource(*context_, std::move(completion), "OnCompleted");
  return source;
}

void TimeDriver::setTrigger(std::optional<details::EventInput>& trigger, Operation operation,
                            std::string_view name, const unique_ref<details::ISignalImpl>& source) {
  // The sink is made on first use and then reused; later calls only reconnect it.
  if (!trigger) {
    auto run = [impl = impl_, operation](const EventQueue& queue) {
      if (!queue.events.empty()) ((*impl).*operation)();
    };
    trigger = createEventSink(*context_, std::move(run), name);
  }
  trigger->connect(source);
}

void TimeDriver::setStartTrigger(const unique_ref<details::ISignalImpl>& source) {
  setTrigger(startTrigger_, &BaseTimeDriverImpl::start, "StartTrigger", source);
}

void TimeDriver::setStopTrigger(const unique_ref<details::ISignalImpl>& source) {
  setTrigger(stopTrigger_, &BaseTimeDriverImpl::stop, "StopTrigger", source);
}

void TimeDriver::setResetTrigger(const unique_ref<details::ISignalImpl>& source) {
  setTrigger(resetTrigger_, &BaseTimeDriverImpl::reset, "ResetTrigger", source);
}

TimeDriver makeTimeDriver(std::shared_ptr<ReactiveContext> context,
                          std::shared_ptr<platform::TimeProvider> timeProvider,
                          int64_t durationNs) {
  return makeDriver<TimeDriverImpl>(std::move(context), std::move(timeProvider), durationNs);
}

TimeDriver makeLoopTimeDriver(std::shared_ptr<ReactiveContext> context,
                              std::shared_ptr<platform::TimeProvider> timeProvider,
                              int64_t durationNs) {
  return makeDriver<LoopTimeDriverImpl>(std::move(context), std::move(timeProvider), durationNs);
}

TimeDriver makeYoyoTimeDriver(std::shared_ptr<ReactiveContext> context,
                              std::shared_ptr<platform::TimeProvider> timeProvider,
                              int64_t durationNs) {
  return makeDriver<YoyoTimeDriverImpl>(std::move(context), std::move(timeProvider), durationNs);
}

}  // namespace plimo::fx::reactive::animation
