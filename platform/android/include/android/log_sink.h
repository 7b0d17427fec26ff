// Lets a test see every Android log line the process writes, in addition to stderr.
#pragma once

#include <functional>
#include <string>

namespace androidlayer {

using LogSink = std::function<void(int priority, const std::string& tag, const std::string& text)>;

// Installs the sink (an empty function removes it) and returns the previous one.
// The sink is called under the log lock: it must not log itself.
LogSink setLogSink(LogSink sink);

// When false, lines no longer reach stderr (tests that expect many lines keep output short).
void setLogToStderr(bool enabled);

}  // namespace androidlayer
