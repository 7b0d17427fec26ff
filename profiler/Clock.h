// Wall time in seconds since the epoch, as the trace records it; tests may replace the source.
#pragma once

namespace traceprofiler {

using ClockFunction = double (*)();

double now();

// Replaces the clock (nullptr restores the system clock). Requires: no scope is being timed.
void setClockForTesting(ClockFunction clock);

}  // namespace traceprofiler
