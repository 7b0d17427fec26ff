// The JSON text of a trace: one array of complete events, members in the trace format's order.
#pragma once

#include <string>
#include <vector>

#include "profiler/ProfilerState.h"

namespace traceprofiler {

std::string writeTrace(const std::vector<ProfileRecord>& records);

}  // namespace traceprofiler
