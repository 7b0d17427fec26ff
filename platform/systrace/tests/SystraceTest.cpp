#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "zxsystrace/RecordingTraceSink.h"
#include "zxsystrace/Systrace.h"

namespace velkor::systrace {
namespace {

constexpr uint64_t kTag = 0x200000;

TEST(SystraceTest, RecordsSectionsWithArgumentsAndThreads) {
  auto sink = std::make_shared<RecordingTraceSink>();
  ScopedTraceSink installed(sink);
  std::string key = "node:42";
  zxsystrace_begin_section(kTag, "SimpleGraphStore-publish");
  zxsystrace_begin_section_with_args(kTag, "SimpleGraphStore-lookup", 1, {"id", key});
  zxsystrace_end_section(kTag);
  zxsystrace_end_section(kTag);
  std::thread([] {
    ScopedSection section(0x4000, "MobileConfigModuleHolder.initHybrid()");
  }).join();

  auto events = sink->events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_TRUE(events[0].begin);
  EXPECT_EQ(events[0].tag, kTag);
  EXPECT_TRUE(events[0].args.empty());
  EXPECT_EQ(events[1].name, "SimpleGraphStore-lookup");
  EXPECT_EQ(events[1].args, (std::vector<TraceArg>{{"id", "node:42"}}));
  EXPECT_FALSE(events[2].begin);
  EXPECT_EQ(events[4].tag, 0x4000u);
  EXPECT_NE(events[4].thread, events[0].thread);
  EXPECT_EQ(sink->sectionNames(),
            (std::vector<std::string>{"SimpleGraphStore-publish", "SimpleGraphStore-lookup",
                                      "MobileConfigModuleHolder.initHybrid()"}));
  EXPECT_TRUE(sink->balanced());
}

TEST(SystraceTest, ArgumentsBeyondThoseGivenAreIgnored) {
  auto sink = std::make_shared<RecordingTraceSink>();
  ScopedTraceSink installed(sink);
  zxsystrace_begin_section_with_args(kTag, "a", 3, {"id", "1", "type"});
  zxsystrace_begin_section_with_args(kTag, "b", 1, {"id", "1", "type", "User"});
  auto events = sink->events();
  EXPECT_EQ(events[0].args, (std::vector<TraceArg>{{"id", "1"}}));
  EXPECT_EQ(events[1].args, (std::vector<TraceArg>{{"id", "1"}}));
  EXPECT_FALSE(sink->balanced());
}

TEST(SystraceTest, ScopedSectionClosesOnThrowAndBalanceCatchesMismatches) {
  auto sink = std::make_shared<RecordingTraceSink>();
  ScopedTraceSink installed(sink);
  try {
    ScopedSection section(kTag, "throws");
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(sink->balanced());
  zxsystrace_begin_section(kTag, "open");
  zxsystrace_end_section(0x4000);
  EXPECT_FALSE(sink->balanced());
  sink->clear();
  zxsystrace_end_section(kTag);
  EXPECT_FALSE(sink->balanced());
}

TEST(SystraceTest, WithoutSinkNothingIsRecorded) {
  auto sink = std::make_shared<RecordingTraceSink>();
  { ScopedTraceSink installed(sink); }
  zxsystrace_begin_section(kTag, "unseen");
  zxsystrace_end_section(kTag);
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(setTraceSink(nullptr), nullptr);
}

}  // namespace
}  // namespace velkor::systrace
