#include <thread>

#include <gtest/gtest.h>

#include "wemble/ThreadName.h"

namespace wemble {
namespace {

TEST(ThreadNameTest, NamesTheCallingThreadAndCutsLongNames) {
  std::thread([] {
    EXPECT_TRUE(setThreadName("BgndProcessor"));
    EXPECT_EQ(getCurrentThreadName().value_or(""), "BgndProcessor");
    EXPECT_TRUE(setThreadName("com.velkor.a.very.long.name"));
    EXPECT_EQ(getCurrentThreadName().value_or(""), "com.velkor.a.ve");
    // A cut never splits a UTF-8 sequence: 14 ASCII bytes then a two-byte letter.
    EXPECT_TRUE(setThreadName("abcdefghijklmn\xC3\xA9z"));
    EXPECT_EQ(getCurrentThreadName().value_or(""), "abcdefghijklmn");
  }).join();
}

}  // namespace
}  // namespace wemble
