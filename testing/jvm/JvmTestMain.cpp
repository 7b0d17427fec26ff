// The main of every JVM test binary. The VM is never destroyed, so its threads (a cleaner
// releasing native peers, the collector) still run while exit() tears down the statics those
// peers use; ending with _Exit once the results are written leaves nothing to race with.
// -Xcheck:jni only prints what it finds; a listener turns each report into a failure of the
// test it followed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testing/jvm/Jvm.h"

#if defined(__SANITIZE_ADDRESS__)
// The VM takes SIGSEGV itself (implicit null checks, safepoint polls, stack banging): the
// signal is the VM's, not AddressSanitizer's.
// Exported (the build hides symbols by default), so the sanitizer runtime finds it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "handle_segv=0";
}
#endif
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <string.h>

// Outside code the JVM tests must not judge is named in the suppressions file
// (TESTING_TSAN_SUPPRESSIONS, from the build).
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "suppressions=" TESTING_TSAN_SUPPRESSIONS;
}

// The runtime's report inspection (its tsan_debugging interface, not in its public header).
extern "C" int __tsan_get_report_data(void* report, const char** description, int* count,
                                      int* stack_count, int* mop_count, int* loc_count,
                                      int* mutex_count, int* thread_count, int* unique_tid_count,
                                      void** sleep_trace, unsigned long trace_size);
extern "C" int __tsan_get_report_mop(void* report, unsigned long index, int* tid, void** addr,
                                     int* size, int* write, int* atomic, void** trace,
                                     unsigned long trace_size);

namespace {

const char* moduleOf(void* pc) {
  Dl_info info;
  if (dladdr(pc, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

enum class Maker { kVm, kProject, kUnknown };

// Who made an access. The VM is not instrumented: ThreadSanitizer sees its accesses only
// through an intercepted call (memset, free, pthread_mutex_lock), whose stack is the runtime's
// frame, then the VM's function that made the call, then whatever instrumented code called into
// the VM. The stack of an older access may be lost ("failed to restore the stack").
Maker makerOf(void* report, int mop) {
  void* trace[8] = {};
  int tid = 0, size = 0, write = 0, atomic = 0;
  void* addr = nullptr;
  __tsan_get_report_mop(report, mop, &tid, &addr, &size, &write, &atomic, trace, 8);
  for (void* pc : trace) {
    if (pc == nullptr) break;
    const char* module = moduleOf(pc);
    if (strstr(module, "/libtsan.so") != nullptr) continue;
    return strstr(module, "/libjvm.so") != nullptr ? Maker::kVm : Maker::kProject;
  }
  return Maker::kUnknown;
}

}  // namespace

namespace __tsan {
struct ReportDesc;

// The runtime asks this hook of every report; true drops it. A race is dropped only when the VM's
// own code made every access in it: the VM orders them by atomics and safepoints ThreadSanitizer
// does not see. An access whose stack is lost counts as the VM's only in memory ThreadSanitizer
// knows no block, global or stack of (the report names no location): the VM's own mappings, its
// heap and metaspace, which no project code writes (under -Xcheck:jni even a critical array is
// a copy in a malloc block). A race with project code on any side is kept, whatever frames the
// VM's side holds; a suppressions line, matching a frame anywhere in either stack (or the first
// frame of either, which for the VM is the intercepted call), could not tell the two apart.
__attribute__((visibility("default"))) bool OnReport(const ReportDesc* desc, bool suppressed) {
  if (suppressed) return true;
  void* report = const_cast<ReportDesc*>(desc);
  const char* description = nullptr;
  int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
  void* sleep = nullptr;
  __tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads,
                         &tids, &sleep, 1);
  if (description == nullptr || strcmp(description, "data-race") != 0) return false;
  int byVm = 0;
  for (int i = 0; i < mops; ++i) {
    const Maker maker = makerOf(report, i);
    if (maker == Maker::kProject || (maker == Maker::kUnknown && locs != 0)) return false;
    if (maker == Maker::kVm) ++byVm;
  }
  return byVm > 0;
}
}  // namespace __tsan
#endif

namespace {

// Runs before the result printer's OnTestEnd (listeners hear of an end in reverse order), while
// the test is still the current one: the failure is the test's own.
class JniReportsFailTests : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo&) override {
    const std::string reports = testsupport::Jvm::takeJniReports();
    EXPECT_EQ(reports, "") << "-Xcheck:jni reported JNI misuse from the project's code";
  }
};

// What is printed after the last test (a thread detaching late) fails the run.
class JniReportsCheck : public testing::Environment {
 public:
  void TearDown() override {
    EXPECT_EQ(testsupport::Jvm::takeJniReports(), "")
        << "-Xcheck:jni reported JNI misuse from the project's code";
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new JniReportsFailTests);
  testing::AddGlobalTestEnvironment(new JniReportsCheck);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
