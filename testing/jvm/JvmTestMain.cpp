// The main of every JVM test binary. The VM is never destroyed, so its threads (a cleaner
// releasing native peers, the collector) still run while exit() tears down the statics those
// peers use; ending with _Exit once the results are written leaves nothing to race with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
