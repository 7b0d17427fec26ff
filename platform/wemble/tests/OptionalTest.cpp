/*
 * Pins the contract of Optional: reading an empty one throws OptionalEmptyException, also through
 * * and ->, while get_pointer returns null and value_or gives the fallback. Move-only values are
 * supported, and an empty Optional orders before one that holds a value.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "wemble/Optional.h"

namespace wemble {
namespace {

TEST(OptionalTest, EmptyAccessThrowsTheEmptyException) {
  Optional<std::string> empty;
  EXPECT_FALSE(empty.hasValue());
  EXPECT_FALSE(static_cast<bool>(empty));
  EXPECT_THROW(empty.value(), OptionalEmptyException);
  EXPECT_THROW(*empty, OptionalEmptyException);
  EXPECT_THROW(empty->size(), OptionalEmptyException);
  EXPECT_EQ(empty.get_pointer(), nullptr);
  // Code that only catches std::runtime_error must also catch what this helper throws.
  EXPECT_THROW(detail::throw_optional_empty_exception(), std::runtime_error);
}

TEST(OptionalTest, HoldsMovesAndResets) {
  Optional<std::unique_ptr<int>> held(std::make_unique<int>(7));
  ASSERT_TRUE(held.hasValue());
  EXPECT_EQ(**held, 7);
  // Calling value on an rvalue lets the unique_ptr be moved out; copying it would not compile.
  std::unique_ptr<int> taken = std::move(held).value();
  EXPECT_EQ(*taken, 7);

  Optional<std::string> name = std::string("face");
  EXPECT_EQ(name.value_or("none"), "face");
  EXPECT_EQ(Optional<std::string>(none).value_or("none"), "none");
  name.emplace(3, 'x');
  EXPECT_EQ(*name, "xxx");
  name.reset();
  EXPECT_FALSE(name);
}

TEST(OptionalTest, ComparesByPresenceThenValue) {
  Optional<int> empty;
  Optional<int> one(1);
  Optional<int> two(2);
  EXPECT_EQ(empty, Optional<int>());
  EXPECT_NE(empty, one);
  EXPECT_EQ(one, 1);
  EXPECT_NE(empty, 1);
  EXPECT_TRUE(empty == none);
  EXPECT_TRUE(empty < one);
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  EXPECT_FALSE(one < empty);
}

}  // namespace
}  // namespace wemble
