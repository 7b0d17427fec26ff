// The main of every JVM test binary. The VM is never destroyed, so its threads (a cleaner
// releasing native peers, the collector) still run while exit() tears down the statics those
// peers use; ending with _Exit once the results are written leaves nothing to race with. _Exit
// skips LeakSanitizer's check at exit, so the sanitized build makes it before.
// -Xcheck:jni only prints what it finds; a listener turns each report, and each JNI copy a test
// left unreleased, into a failure of the test it followed. A copy still held at the run's end
// (kept by a suite's set-up or tear-down, or taken after a test's last check) fails the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testing/jvm/JniCopies.h"
#include "testing/jvm/Jvm.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <vector>

#include <jvmti.h>

// The VM takes SIGSEGV itself (implicit null checks, safepoint polls, stack banging): the
// signal is the VM's, not AddressSanitizer's.
// Exported (the build hides symbols by default), so the sanitizer runtime finds it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "handle_segv=0";
}

// The VM's own blocks, which it keeps for the process (its symbol tables, flags, thread and
// code structures), all come from its two allocator entries; a block the project allocates
// never has them on its stack. A JNI copy the project never releases is the VM's block too,
// and -Xcheck:jni says nothing of it: the copies are counted (testing/jvm/JniCopies.h) and one
// left at a test's end fails that test.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:os::malloc\nleak:os::strdup\n";
}

namespace {

// What the VM's live objects hold: every long field and long array element of an object still
// reachable from the VM's roots (a peer's handle, a direct buffer's address). Kept in a block
// reachable from here, so LeakSanitizer reads them as it reads the project's own pointers. An
// object that is dropped but not yet collected holds nothing: a peer only it points to, with no
// cleaner to free it, is a leak.
std::vector<jlong>* javaHeldWords() {
  static auto* words = new std::vector<jlong>;
  return words;
}

jint JNICALL followReference(jvmtiHeapReferenceKind, const jvmtiHeapReferenceInfo*, jlong, jlong,
                             jlong, jlong*, jlong*, jint, void*) {
  return JVMTI_VISIT_OBJECTS;
}

jint JNICALL keepLongField(jvmtiHeapReferenceKind, const jvmtiHeapReferenceInfo*, jlong, jlong*,
                           jvalue value, jvmtiPrimitiveType type, void*) {
  if (type == JVMTI_PRIMITIVE_TYPE_LONG) javaHeldWords()->push_back(value.j);
  return 0;
}

jint JNICALL keepLongElements(jlong, jlong, jlong*, jint count, jvmtiPrimitiveType type,
                              const void* elements, void*) {
  if (type == JVMTI_PRIMITIVE_TYPE_LONG) {
    const auto* values = static_cast<const jlong*>(elements);
    javaHeldWords()->insert(javaHeldWords()->end(), values, values + count);
  }
  return 0;
}

// False when the VM's tool interface cannot walk its objects.
bool readJavaHeldWords() {
  JavaVM* vm = testsupport::Jvm::shared().vm();
  testsupport::Jvm::shared().env();
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) return false;
  jvmtiCapabilities capabilities = {};
  capabilities.can_tag_objects = 1;
  if (jvmti->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE) return false;
  jvmtiHeapCallbacks callbacks = {};
  callbacks.heap_reference_callback = &followReference;
  callbacks.primitive_field_callback = &keepLongField;
  callbacks.array_primitive_value_callback = &keepLongElements;
  return jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, nullptr) == JVMTI_ERROR_NONE;
}

// LeakSanitizer's check, made before _Exit: 1 when it reported a leak. A native peer is held
// by its Java object alone, whose fields LeakSanitizer does not read by itself (the VM maps the
// Java heap): what the live objects hold is read first.
int leakCheck() {
  if (testsupport::Jvm::created() && !readJavaHeldWords()) {
    std::fprintf(stderr,
                 "the VM's objects could not be walked: native peers would count as leaks\n");
    return 1;
  }
  return __lsan_do_recoverable_leak_check() != 0 ? 1 : 0;
}

}  // namespace
#endif
#if defined(__SANITIZE_THREAD__)
#include <string.h>

#include "testing/jvm/ModuleOrigin.h"

// Outside code the JVM tests must not judge is named in the suppressions file
// (TESTING_TSAN_SUPPRESSIONS, from the build). A race stops the run where it happens: the run
// ends with _Exit, which skips the runtime's own failing exit status, so a report would
// otherwise pass a binary run by hand (TSAN_OPTIONS given still win).
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "halt_on_error=1:suppressions=" TESTING_TSAN_SUPPRESSIONS;
}

// The runtime's report inspection (its tsan_debugging interface, not in its public header).
extern "C" int __tsan_get_report_data(void* report, const char** description, int* count,
                                      int* stack_count, int* mop_count, int* loc_count,
                                      int* mutex_count, int* thread_count, int* unique_tid_count,
                                      void** sleep_trace, unsigned long trace_size);
extern "C" int __tsan_get_report_mop(void* report, unsigned long index, int* tid, void** addr,
                                     int* size, int* write, int* atomic, void** trace,
                                     unsigned long trace_size);
extern "C" int __tsan_get_report_loc(void* report, unsigned long index, const char** type,
                                     void** addr, void** start, unsigned long* size, int* tid,
                                     int* fd, int* suppressable, void** trace,
                                     unsigned long trace_size);

namespace {

using testsupport::moduleOf;

// The build's folders, resolved as the binary loads: the report hook below runs inside the
// runtime, where it allocates nothing.
const testsupport::BuildFolder buildFolder(TESTING_BUILD_ROOT,
                                           testsupport::loadedJdkHome().c_str());

enum class Maker { kVm, kProject, kUnknown };

// Who made the first frame outside the runtime of a stack.
Maker makerOfTrace(void* const* trace, int size) {
  for (int i = 0; i < size && trace[i] != nullptr; ++i) {
    const char* module = moduleOf(trace[i]);
    if (strstr(module, "/libtsan.so") != nullptr) continue;
    return buildFolder.originOf(module) == testsupport::ModuleOrigin::kJdk ? Maker::kVm
                                                                           : Maker::kProject;
  }
  return Maker::kUnknown;
}

// The maker a module stands for as a place of memory: kUnknown for the system's.
Maker makerOfModule(const char* module) {
  switch (buildFolder.originOf(module)) {
    case testsupport::ModuleOrigin::kJdk:
      return Maker::kVm;
    case testsupport::ModuleOrigin::kProject:
      return Maker::kProject;
    case testsupport::ModuleOrigin::kSystem:
      break;
  }
  return Maker::kUnknown;
}

// Whose memory a race is in: a global of a module, or a heap block by who allocated it, the
// first frame past the runtime's malloc and the system's libraries (a std::string's buffer
// comes through libstdc++). kUnknown for a stack, a thread's TLS, the system's memory or a place
// ThreadSanitizer knows nothing of.
Maker ownerOfLocation(void* report, int loc) {
  const char* type = nullptr;
  void *addr = nullptr, *start = nullptr;
  unsigned long size = 0;
  int tid = 0, fd = 0, suppressable = 0;
  void* trace[16] = {};
  __tsan_get_report_loc(report, loc, &type, &addr, &start, &size, &tid, &fd, &suppressable, trace,
                        16);
  if (type == nullptr) return Maker::kUnknown;
  if (strcmp(type, "global") == 0) {
    return makerOfModule(moduleOf(start != nullptr ? start : addr));
  }
  if (strcmp(type, "heap") != 0) return Maker::kUnknown;
  for (int i = 0; i < 16 && trace[i] != nullptr; ++i) {
    const Maker maker = makerOfModule(moduleOf(trace[i]));
    if (maker != Maker::kUnknown) return maker;
  }
  return Maker::kUnknown;
}

// Who made an access. The VM is not instrumented: ThreadSanitizer sees its accesses only
// through an intercepted call (memset, free, pthread_mutex_lock), whose stack is the runtime's
// frame, then the VM's function that made the call, then whatever instrumented code called into
// the VM. The stack of an older access may be lost ("failed to restore the stack").
Maker makerOf(void* report, int mop) {
  void* trace[8] = {};
  int tid = 0, size = 0, write = 0, atomic = 0;
  void* addr = nullptr;
  __tsan_get_report_mop(report, mop, &tid, &addr, &size, &write, &atomic, trace, 8);
  return makerOfTrace(trace, 8);
}

}  // namespace

namespace __tsan {
struct ReportDesc;

// The runtime asks this hook of every report; true drops it. A race in project memory (a global
// of a project module, or a heap block project code allocated) is kept, whoever made its
// accesses: two project threads copying into one project buffer through a JNI call race there
// though the copies are the VM's. Elsewhere a race is dropped only when the VM's own code made
// every access in it: the VM orders them by atomics and safepoints ThreadSanitizer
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
  for (int i = 0; i < locs; ++i) {
    if (ownerOfLocation(report, i) == Maker::kProject) return false;
  }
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
  void OnTestStart(const testing::TestInfo&) override { testsupport::takeUnreleasedJniCopies(); }
  void OnTestEnd(const testing::TestInfo&) override {
    const std::string reports = testsupport::Jvm::takeJniReports();
    EXPECT_EQ(reports, "") << "-Xcheck:jni reported JNI misuse from the project's code";
    EXPECT_EQ(testsupport::takeUnreleasedJniCopies(), "")
        << "JNI copies the test acquired and never released";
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
  int result = RUN_ALL_TESTS();
  const std::string held = testsupport::jniCopiesHeld();
  if (!held.empty()) {
    std::fprintf(stderr, "JNI copies acquired and never released by the end of the run:\n%s",
                 held.c_str());
    result = 1;
  }
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  if (leakCheck() != 0) result = 1;
  std::fflush(nullptr);
#endif
  std::_Exit(result);
}
