#include "omnil/SoftError.h"

#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <vector>

#include <android/log.h>

namespace velkor::omnil::softerror {
namespace {

constexpr char kLogTag[] = "SoftError";

std::mutex& sinkMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

SoftErrorSink& sinkSlot() {
  static SoftErrorSink* sink = new SoftErrorSink;
  return *sink;
}

void deliver(SoftErrorReport report) {
  SoftErrorSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink = sinkSlot();
  }
  if (sink) {
    sink(report);
    return;
  }
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s:%d %s [%s] severity %d: %s",
                      report.file.c_str(), report.line, report.function.c_str(),
                      report.category.c_str(), static_cast<int>(report.severity),
                      report.message.c_str());
}

SoftErrorReport makeReport(const char* file, const char* function, int line, Severity severity,
                           const char* category, std::string message) {
  SoftErrorReport report;
  report.file = sourcePath(file);
  report.function = function ? function : "";
  report.line = line;
  report.severity = severity;
  report.category = category ? category : "";
  report.message = std::move(message);
  return report;
}

}  // namespace

std::string sourcePath(const char* file) {
  std::string path = file ? file : "";
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool dotInBaseName =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (dotInBaseName && dot != (slash == std::string::npos ? 0 : slash + 1)) path.erase(dot);
  return path;
}

void printSoftError(const char* file, const char* function, int line, Severity severity,
                    const char* category, const char* format, ...) {
  std::string message;
  if (format != nullptr) {
    va_list ap;
    va_start(ap, format);
    va_list measure;
    va_copy(measure, ap);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0) {
      std::vector<char> buffer(static_cast<size_t>(length) + 1);
      vsnprintf(buffer.data(), buffer.size(), format, ap);
      message.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(ap);
  }
  deliver(makeReport(file, function, line, severity, category, std::move(message)));
}

void reportSoftError(const char* file, const char* function, int line, Severity severity,
                     const char* category, const char* message, unsigned samplingFrequency) {
  SoftErrorReport report =
      makeReport(file, function, line, severity, category, message ? message : "");
  report.samplingFrequency = samplingFrequency;
  deliver(std::move(report));
}

SoftErrorSink setSoftErrorSink(SoftErrorSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  SoftErrorSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

}  // namespace velkor::omnil::softerror
