// One embedded Java VM per test binary (JNI_CreateJavaVM on the JDK's libjvm), with the test's
// Java classes on its class path. Binaries built by project_jvm_test() define the class path.
#pragma once

#include <string>

#include <jni.h>

// Defined in every JVM test binary by its build; ':'-separated jar paths.
const char* testingJvmClassPath();

namespace testsupport {

class Jvm {
 public:
  // The VM, created on first use; throws std::runtime_error when it cannot start.
  // Extra "-D..." options may come from the environment variable TESTING_JVM_OPTIONS
  // (separated by blanks).
  static Jvm& shared();

  // Whether shared() has created the VM (which this never does).
  static bool created();

  JavaVM* vm() const { return vm_; }
  // The calling thread's environment, attaching the thread when needed (a thread attached here,
  // or a spawned thread that created the VM, detaches as it ends).
  JNIEnv* env() const;

  // Clears and returns the text of a pending Java exception ("" when none).
  static std::string takeException(JNIEnv* env);

  // The JNI misuse the VM reported (it runs with -Xcheck:jni, which only prints) since the last
  // call, each report with the stack printed after it; "" when none. Reports raised in the
  // JDK's own native methods are left out. Every test binary's main fails a run that leaves one.
  // A report the VM holds for a thread's next JNI call is brought out first: on the calling
  // thread by one checked call made here (an exception it left pending is reported, then
  // cleared), on every other thread as it detaches. A thread that stays attached makes such a
  // call itself after each unit of its work (the project's long-lived attached threads do).
  static std::string takeJniReports();

 private:
  Jvm();
  JavaVM* vm_ = nullptr;
};

}  // namespace testsupport
