/*
 * Exercises Expected in its three states, value, error and empty, where reading a side that is not
 * held throws BadExpectedAccess, and the bounds-checked at of zxvector with its fixed message.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "wemble/Expected.h"
#include "wemble/zxvector.h"

namespace wemble {
namespace {

TEST(ExpectedTest, HoldsOneSideAndRefusesTheOther) {
  Expected<int, std::string> value = 5;
  EXPECT_TRUE(value.hasValue());
  EXPECT_EQ(*value, 5);
  EXPECT_THROW(value.error(), BadExpectedAccess);

  Expected<int, std::string> error = makeUnexpected(std::string("skipped"));
  EXPECT_TRUE(error.hasError());
  EXPECT_EQ(error.error(), "skipped");
  EXPECT_THROW(error.value(), BadExpectedAccess);
  EXPECT_EQ(error.value_or(-1), -1);
}

TEST(ExpectedTest, EmptyHoldsNeitherAndSaysSo) {
  Expected<std::shared_ptr<int>, int> empty;
  EXPECT_TRUE(empty.uninitialized());
  EXPECT_FALSE(empty.hasValue());
  EXPECT_FALSE(empty.hasError());
  try {
    empty.value();
    FAIL() << "no exception";
  } catch (const BadExpectedAccess& e) {
    EXPECT_STREQ(e.what(), "bad Expected access");
  }
  EXPECT_THROW(empty.error(), BadExpectedAccess);
}

TEST(ZxvectorTest, CheckedAccessNamesTheContainer) {
  zxvector<int> numbers{1, 2, 3};
  numbers.push_back(4);
  EXPECT_EQ(numbers.at(3), 4);
  try {
    // Four elements make 3 the last valid index, so 4, equal to the size, must already throw.
    numbers.at(4);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "zxvector: index is greater than size.");
  }
  const zxvector<int>& view = numbers;
  EXPECT_THROW(view.at(100), std::out_of_range);
  // A move-only element type turns any copy of an element, in emplacing or in moving the vector,
  // into a compile error.
  zxvector<std::unique_ptr<int>> owners;
  owners.emplace_back(std::make_unique<int>(1));
  zxvector<std::unique_ptr<int>> moved = std::move(owners);
  EXPECT_EQ(*moved.at(0), 1);
}

}  // namespace
}  // namespace wemble
