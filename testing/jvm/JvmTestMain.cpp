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
// The VM's own synchronisation is invisible to ThreadSanitizer: its suppressions file leaves
// the VM's frames out (TESTING_TSAN_SUPPRESSIONS, from the build).
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "suppressions=" TESTING_TSAN_SUPPRESSIONS;
}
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
