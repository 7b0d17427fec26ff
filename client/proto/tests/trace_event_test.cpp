/*
 * Checks the generated protobuf messages TraceEvent and ExponentialBackoffOptions from the
 * outside: what unset fields read as, when an event counts as initialized, and whether serialized
 * bytes survive parsing. Every test builds its own message, so the tests share no state.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/proto/backoff_options.pb.h"
#include "client/proto/trace_event.pb.h"

namespace {

TEST(TraceEventTest, FreshEventReadsDefaultsAndWritesNothing) {
  brannic::TraceEvent event;
  EXPECT_EQ(event.phase(), brannic::TraceEvent::NEW_THREAD);
  EXPECT_FALSE(event.has_phase());
  // An unset field writes no bytes, even one whose getter answers a default, so an untouched event
  // serializes to nothing.
  EXPECT_EQ(event.SerializeAsString(), "");
  EXPECT_TRUE(event.IsInitialized());
  EXPECT_EQ(event.GetTypeName(), "brannic.TraceEvent");
}

TEST(TraceEventTest, LocationNeedsAllThreeFields) {
  brannic::TraceEvent event;
  event.mutable_location()->set_file_name("a.cpp");
  event.mutable_location()->set_function_name("Run");
  EXPECT_FALSE(event.location().IsInitialized());
  EXPECT_FALSE(event.IsInitialized());
  event.mutable_location()->set_line_number(12);
  EXPECT_TRUE(event.IsInitialized());
  // Initialization is checked through nested messages too: an argument with a name but no value
  // makes the whole event incomplete again, though its location is done.
  event.add_argument()->set_name("k");
  EXPECT_FALSE(event.IsInitialized());
  event.mutable_argument(0)->set_value("v");
  EXPECT_TRUE(event.IsInitialized());
}

TEST(TraceEventTest, BeginEventRoundTrips) {
  brannic::TraceEvent event;
  event.set_phase(brannic::TraceEvent::BEGIN);
  event.set_id(7);
  event.set_name("RunTask");
  event.set_thread_id(1234);
  event.set_wall_time_micros(10);
  event.set_cpu_time_micros(5);
  event.mutable_location()->set_file_name("f.cpp");
  event.mutable_location()->set_function_name("F");
  event.mutable_location()->set_line_number(3);
  brannic::TraceEventArgument* argument = event.add_argument();
  argument->set_name("n");
  argument->set_value("v");
  std::string bytes = event.SerializeAsString();
  brannic::TraceEvent parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(parsed.SerializeAsString(), bytes);
  EXPECT_EQ(parsed.phase(), brannic::TraceEvent::BEGIN);
  EXPECT_EQ(parsed.location().line_number(), 3);
  EXPECT_EQ(parsed.argument(0).value(), "v");
  // Clear drops the parsed values, so the phase goes from BEGIN back to its default.
  parsed.Clear();
  EXPECT_EQ(parsed.phase(), brannic::TraceEvent::NEW_THREAD);
}

TEST(BackoffOptionsTest, DefaultsAreReadWithoutPresence) {
  brannic::options::ExponentialBackoffOptions options;
  EXPECT_EQ(options.initial_delay_ms(), 200);
  EXPECT_EQ(options.max_delay_ms(), 3600000);
  EXPECT_EQ(options.multiplier(), 2);
  EXPECT_FALSE(options.has_multiplier());
  EXPECT_EQ(brannic::options::ExponentialBackoffOptions::default_instance().max_delay_ms(),
            3600000);
  // These two bytes set the initial delay alone, to 100; the multiplier is not in them and still
  // reads 2.
  ASSERT_TRUE(options.ParseFromString(std::string("\x08\x64", 2)));
  EXPECT_EQ(options.initial_delay_ms(), 100);
  EXPECT_EQ(options.multiplier(), 2);
}

}  // namespace
