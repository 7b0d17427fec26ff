/*
 * Exercises the two repeated containers directly, without a message around them: growth and
 * self-insertion of RepeatedField for scalars, then element reuse, merging, range deletion and
 * iterators of RepeatedPtrField for strings. Each test fills its own local containers, so the
 * tests share no state. The pointer container keeps cleared elements for later adds, which is
 * checked through element addresses and the cleared count.
 */
#include "messageruntime/repeated_field.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morrin {
namespace protobuf {
namespace {

TEST(RepeatedFieldTest, GrowsFromFourByDoubling) {
  RepeatedField<int64_t> field;
  field.Add(1);
  EXPECT_EQ(field.Capacity(), 4);
  for (int i = 0; i < 4; ++i) field.Add(i);
  EXPECT_EQ(field.Capacity(), 8);
  // The first add allocated 4 slots and the fifth doubled them to 8. This request is met with
  // exactly 100, and the smaller one after it does not shrink the field.
  field.Reserve(100);
  EXPECT_EQ(field.Capacity(), 100);
  field.Reserve(3);
  EXPECT_EQ(field.Capacity(), 100);
  RepeatedField<int64_t> copy(field);
  EXPECT_EQ(copy.size(), 5);
  EXPECT_EQ(copy.Get(0), 1);
}

// Adding one of the field's own elements while the field is full: growing frees the storage the
// argument refers to.
TEST(RepeatedFieldTest, AddingItsOwnElementToAFullField) {
  // At 4, 8 and 16 elements the doubling growth has just been filled up, which the check of size
  // against capacity confirms before the add.
  for (int full : {4, 8, 16}) {
    RepeatedField<int64_t> field;
    for (int i = 0; i < full; ++i) field.Add(int64_t{1000} + i);
    ASSERT_EQ(field.size(), field.Capacity());
    // With full at 4 this add reallocates, so the value 1000 must be read before the old storage
    // goes. The next add, of 1003, finds room.
    field.Add(field.Get(0));
    field.Add(field.Get(full - 1));
    ASSERT_EQ(field.size(), full + 2);
    EXPECT_EQ(field.Get(full), 1000);
    EXPECT_EQ(field.Get(full + 1), 1000 + full - 1);
  }
  RepeatedField<double> doubles;
  for (int i = 0; i < 4; ++i) doubles.Add(0.5 + i);
  doubles.Add(doubles[3]);
  EXPECT_EQ(doubles.Get(4), 3.5);
}

TEST(RepeatedPtrFieldTest, ClearedStringsAreReused) {
  RepeatedPtrField<std::string> field;
  std::string* a = field.Add();
  std::string* b = field.Add();
  std::string* c = field.Add();
  *a = "a";
  *b = "b";
  *c = "c";
  field.Clear();
  EXPECT_EQ(field.size(), 0);
  EXPECT_EQ(field.ClearedCount(), 3);
  EXPECT_EQ(field.Add(), a);
  EXPECT_EQ(field.Add(), b);
  std::string* third = field.Add();
  EXPECT_EQ(third, c);
  EXPECT_TRUE(third->empty());
}

TEST(RepeatedPtrFieldTest, MergeAndGaps) {
  RepeatedPtrField<std::string> field;
  RepeatedPtrField<std::string> empty;
  field.MergeFrom(empty);
  EXPECT_EQ(field.Capacity(), 0);
  for (const char* text : {"0", "1", "2", "3", "4"}) *field.Add() = text;
  // The arguments are start and count: elements 1 and 2 go, and 3 and 4 close the gap.
  field.DeleteSubrange(1, 2);
  ASSERT_EQ(field.size(), 3);
  EXPECT_EQ(field.Get(0), "0");
  EXPECT_EQ(field.Get(1), "3");
  EXPECT_EQ(field.Get(2), "4");
  RepeatedPtrField<std::string> other;
  *other.Add() = "x";
  field.RemoveLast();
  field.MergeFrom(other);  // into the kept cleared element
  ASSERT_EQ(field.size(), 3);
  EXPECT_EQ(field.Get(2), "x");
  // Ownership passes to the caller, hence the delete.
  std::string* released = field.ReleaseLast();
  EXPECT_EQ(*released, "x");
  delete released;
  EXPECT_EQ(field.size(), 2);
}

// The element iterator is random-access, so the standard algorithms take it as such.
TEST(RepeatedPtrFieldTest, ElementIteratorWorksWithTheStandardAlgorithms) {
  RepeatedPtrField<std::string> field;
  for (const char* text : {"a", "c", "e", "g"}) *field.Add() = text;
  const std::vector<std::string> copy(field.begin(), field.end());
  EXPECT_EQ(copy, (std::vector<std::string>{"a", "c", "e", "g"}));
  EXPECT_EQ(std::vector<std::string>(std::make_reverse_iterator(field.end()),
                                     std::make_reverse_iterator(field.begin())),
            (std::vector<std::string>{"g", "e", "c", "a"}));
  // There is no d, so the search lands on e, the first element not below it, at index 2.
  auto found = std::lower_bound(field.begin(), field.end(), std::string("d"));
  EXPECT_EQ(found - field.begin(), 2);
  EXPECT_EQ(*found, "e");
  EXPECT_EQ(field.begin()[3], "g");
  EXPECT_EQ(*(field.end() - 1), "g");
  EXPECT_EQ(*(1 + field.begin()), "c");
  auto it = field.end();
  EXPECT_EQ(*--it, "g");
  // Post-decrement yields g and leaves the iterator on e.
  EXPECT_EQ(*it--, "g");
  EXPECT_EQ(*it, "e");
  EXPECT_TRUE(field.begin() < it && it <= field.end() && field.end() > it && it >= it);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
