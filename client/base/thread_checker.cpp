/*
 * Compares the caller's thread id with a stored one and logs an ERROR line on a violation, then
 * returns normally. The class keeps the id taken at its construction and passes it to the free
 * functions, which hold the logic.
 */
#include "client/base/thread_checker.h"

namespace brannic {

namespace {
constexpr char kLogPath[] = "client/base/thread_checker";
// Fixed numbers printed in place of the real source lines; the tests match them as text, so they
// must not change when code moves.
constexpr int kReportLine = 29;
constexpr int kNotReportLine = 40;
}  // namespace

void ReportWrongThread(const Location& caller, uint64_t current, uint64_t owner) {
  BRANNIC_LOG_SITE(ERROR, kLogPath, "AssertCalledOnConstructionThread", kReportLine,
                   "Location: %s:%s:%d - Current thread-ID: %llu vs construction thread-ID: %llu",
                   caller.file, caller.base_name, caller.line,
                   static_cast<unsigned long long>(current),
                   static_cast<unsigned long long>(owner));
}

void AssertCalledOnConstructionThread(uint64_t construction_thread_id, const Location& caller) {
  uint64_t current = GetCurrentThreadId();
  if (current != construction_thread_id) ReportWrongThread(caller, current, construction_thread_id);
}

void AssertNotCalledOnConstructionThread(uint64_t construction_thread_id, const Location& caller) {
  // The other way round from the check above: a differing id is the good case and returns
  // silently.
  if (GetCurrentThreadId() != construction_thread_id) return;
  BRANNIC_LOG_SITE(ERROR, kLogPath, "AssertNotCalledOnConstructionThread", kNotReportLine,
                   "Location: %s:%s:%d - Running on construction thread (ID: %llu)", caller.file,
                   caller.base_name, caller.line,
                   static_cast<unsigned long long>(construction_thread_id));
}

ThreadChecker::ThreadChecker() : thread_id_(GetCurrentThreadId()) {}

void ThreadChecker::AssertCalledOnConstructionThread(const Location& caller) const {
  // The qualifier is needed because the member's own name hides the free function.
  brannic::AssertCalledOnConstructionThread(thread_id_, caller);
}

void ThreadChecker::AssertNotCalledOnConstructionThread(const Location& caller) const {
  brannic::AssertNotCalledOnConstructionThread(thread_id_, caller);
}

}  // namespace brannic
