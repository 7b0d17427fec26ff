#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"

namespace {

TEST(EnumNamesTest, NamesAndInvalidTexts) {
  struct Case {
    std::string actual;
    const char* expected;
  };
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
  EXPECT_TRUE(fenwel::ds::Item::OpaqueChoice82_IsValid(0));
  EXPECT_FALSE(fenwel::ds::Item::OpaqueChoice82_IsValid(7));
  EXPECT_FALSE(brannic::Status_IsValid(33));
}

TEST(EnumNamesTest, ConcurrentFirstCallsShareOneTable) {
  const std::string* first = nullptr;
  const std::string* second = nullptr;
  std::thread a([&] { first = &brannic::Status_Name(brannic::SUCCESS); });
  std::thread b([&] { second = &brannic::Status_Name(brannic::SUCCESS); });
  a.join();
  b.join();
  EXPECT_EQ(first, second);
}

}  // namespace
