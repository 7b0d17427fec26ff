/*
 * Checks the functions that turn enum numbers into names and tell valid numbers from invalid ones.
 * The first test compares returned texts with literals, the second probes numbers at the edges of
 * the valid sets, and the third has eight threads call at once and compares the addresses they
 * receive. That last comparison works because the name functions return references to stored
 * strings.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"

namespace {

TEST(EnumNamesTest, NamesAndInvalidTexts) {
  struct Case {
    // The name is copied into a std::string, so the comparison with the literal is by content and
    // not by pointer.
    std::string actual;
    const char* expected;
  };
  // Numbers inside the enum are mixed with numbers just outside it. Status 33 and 39 have no name
  // although mutation_test.cpp uses 43 as a status, so validity is a set with gaps and not a plain
  // range.
  Case cases[] = {
      {brannic::Status_Name(static_cast<brannic::Status>(1)), "SUCCESS"},
      {brannic::Status_Name(static_cast<brannic::Status>(32)), "MOVE_TO_UNTRUSTED_TF"},
      {brannic::Status_Name(static_cast<brannic::Status>(0)), "<invalid Status>"},
      {brannic::Status_Name(static_cast<brannic::Status>(33)), "<invalid Status>"},
      {brannic::Status_Name(static_cast<brannic::Status>(39)), "<invalid Status>"},
      {brannic::Status_Name(static_cast<brannic::Status>(-1)), "<invalid Status>"},
      {brannic::FieldEvent_Name(static_cast<brannic::FieldEvent>(29)),
       "DATABASE_CORRUPTION_RECOVERY_DROP_INDEXES"},
      {brannic::FieldEvent_Name(static_cast<brannic::FieldEvent>(3)), "VESPERA_FILES_UPDATE"},
      {brannic::FieldEvent_Name(static_cast<brannic::FieldEvent>(0)), "<invalid FieldEvent>"},
      {brannic::FieldEvent_Name(static_cast<brannic::FieldEvent>(30)), "<invalid FieldEvent>"},
      {brannic::CachedCorpusType_Name(static_cast<brannic::CachedCorpusType>(3)), "FULL"},
      {brannic::CachedCorpusType_Name(static_cast<brannic::CachedCorpusType>(4)),
       "<invalid CachedCorpusType>"},
      {brannic::CachedCorpusType_Name(static_cast<brannic::CachedCorpusType>(-1)),
       "<invalid CachedCorpusType>"},
      {fenwel::ds::Permission::PermissionType_Name(fenwel::ds::Permission::DOMAIN), "DOMAIN"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(EnumNamesTest, ValiditySetsFollowTheNumbers) {
  EXPECT_TRUE(fenwel::ds::Role_IsValid(5));
  EXPECT_FALSE(fenwel::ds::Role_IsValid(6));
  EXPECT_FALSE(fenwel::ds::Role_IsValid(0));
  // Zero is a valid value for this enum but not for Role, so zero cannot serve as a general mark
  // for "no value".
  EXPECT_TRUE(fenwel::ds::Item::OpaqueChoice82_IsValid(0));
  EXPECT_FALSE(fenwel::ds::Item::OpaqueChoice82_IsValid(7));
  EXPECT_FALSE(brannic::Status_IsValid(33));
}

// Threads released together make the first calls of the process (each test runs in its own
// process): every one gets the right text from the one table a later call also returns.
TEST(EnumNamesTest, ConcurrentFirstCallsShareOneTable) {
  constexpr int kThreads = 8;
  // Counts down from 8; a thread leaves its spin loop only after all eight have decremented it,
  // which makes the calls below overlap.
  std::atomic<int> waiting{kThreads};
  const std::string* status_names[kThreads] = {};
  const std::string* event_names[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it; the arrays are shared by
    // reference, and each thread writes only its own slot, so no lock is needed.
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      status_names[t] = &brannic::Status_Name(brannic::DATABASE_CORRUPT);
      event_names[t] = &brannic::FieldEvent_Name(static_cast<brannic::FieldEvent>(3));
    });
  }
  // Joining must come before the arrays are read: it orders the threads' writes before the checks.
  for (std::thread& thread : threads) thread.join();
  const std::string* status_name = &brannic::Status_Name(brannic::DATABASE_CORRUPT);
  const std::string* event_name = &brannic::FieldEvent_Name(static_cast<brannic::FieldEvent>(3));
  EXPECT_EQ(*status_name, "DATABASE_CORRUPT");
  EXPECT_EQ(*event_name, "VESPERA_FILES_UPDATE");
  for (int t = 0; t < kThreads; ++t) {
    // Pointers are compared here, so a second table holding equal text would still fail.
    EXPECT_EQ(status_names[t], status_name) << "thread " << t;
    EXPECT_EQ(event_names[t], event_name) << "thread " << t;
  }
}

}  // namespace
