#include "client/base/thread_checker.h"

namespace brannic {

namespace {
constexpr char kLogPath[] = "client/base/thread_checker";
constexpr int kReportLine = 29;
constexpr int kNotReportLine = 41;
}  // namespace

void ReportWrongThread(const Location& caller, uint64_t current, uint64_t owner) {
  BRANNIC_LOG_SITE(ERROR, kLogPath, "AssertCalledOnConstructionThread", kReportLine,
                   "Location: %s:%s:%d - Current thread-ID: %llu vs construction thread-ID: %llu",
                   caller.file, caller.base_name, caller.line,
                   static_cast<unsigned long long>(current),
                   static_cast<unsigned long long>(owner));
}

ThreadChecker::ThreadChecker() : thread_id_(GetCurrentThreadId()) {}

void ThreadChecker::AssertCalledOnConstructionThread(const Location& caller) const {
  uint64_t current = GetCurrentThreadId();
  if (current != thread_id_) ReportWrongThread(caller, current, thread_id_);
}

void ThreadChecker::AssertNotCalledOnConstructionThread(const Location& caller) const {
  if (GetCurrentThreadId() != thread_id_) return;
  BRANNIC_LOG_SITE(ERROR, kLogPath, "AssertNotCalledOnConstructionThread", kNotReportLine,
                   "Location: %s:%s:%d - Running on construction thread (ID: %llu)", caller.file,
                   caller.base_name, caller.line, static_cast<unsigned long long>(thread_id_));
}

}  // namespace brannic
