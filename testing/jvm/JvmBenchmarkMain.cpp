// The main of every benchmark program that runs the embedded JVM: the benchmarks, then what
// -Xcheck:jni reported meanwhile (which it only prints), or a JNI copy never released, fails the
// run, as it fails a JVM test.
// The VM is never destroyed and its threads still run at exit, so the run ends with _Exit (see
// JvmTestMain.cpp).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "testing/jvm/JniCopies.h"
#include "testing/jvm/Jvm.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string copies = testsupport::takeUnreleasedJniCopies();
  std::fflush(nullptr);
  if (!copies.empty()) {
    std::fprintf(stderr, "JNI copies acquired and never released:\n%s", copies.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  const std::string reports = testsupport::Jvm::takeJniReports();
  if (!reports.empty()) {
    std::fprintf(stderr, "-Xcheck:jni reported JNI misuse from the project's code:\n%s",
                 reports.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  std::_Exit(0);
}
