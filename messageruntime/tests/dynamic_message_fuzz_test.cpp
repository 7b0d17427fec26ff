// Outside bytes read by the wire format over reflection into dynamic messages with groups,
// maps, oneofs, MessageSet items and extensions: truncations, random and mutated inputs,
// lengths past the end and deep nesting end cleanly, and no hostile length becomes a large
// allocation.
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/map_field.h"
#include "messageruntime/tests/largest_allocation.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "messageruntime/unknown_field_set.h"

namespace morrin {
namespace protobuf {
namespace {

using testutil::Bytes;
using testutil::ParseByReflection;
using testutil::SerializeByReflection;

// Builds the dynamic types once per test and feeds wire bytes to messages made from two
// prototypes, a node and a MessageSet. The Sample methods supply valid bytes that the tests
// truncate or mutate, while Nested builds input of an exact depth. ParseCleanly carries the rule
// for arbitrary input: it may be rejected, but once accepted it must round-trip. The tests that
// check memory reset the allocation record before parsing and compare it with the bound
// afterwards.
class DynamicMessageFuzzTest : public testing::Test {
 protected:
  DynamicMessageFuzzTest() {
    testutil::BuildDynamicTypes(&pool_);
    node_ = factory_.GetPrototype(pool_.FindMessageTypeByName("dyn.Node"));
    message_set_ = factory_.GetPrototype(pool_.FindMessageTypeByName("dyn.MS"));
  }

  // A declared field wins over an extension of the same name. Extensions are looked up in the pool
  // because a message's descriptor does not list them among its fields; the result is null when
  // neither lookup finds the name.
  const FieldDescriptor* F(const Message& message, const char* name) {
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
    return field != nullptr ? field : pool_.FindExtensionByName(std::string("dyn.") + name);
  }

  // A node using every kind of field, written in field-number order.
  std::string SampleNode() {
    std::unique_ptr<Message> message(node_->New());
    const Reflection* r = message->GetReflection();
    r->SetInt32(message.get(), F(*message, "id"), 150);
    r->SetString(message.get(), F(*message, "name"), "sample");
    Message* group = r->MutableMessage(message.get(), F(*message, "grp"));
    group->GetReflection()->SetInt32(group, group->GetDescriptor()->FindFieldByName("x"), -1);
    Message* child = r->AddMessage(message.get(), F(*message, "children"));
    r->SetInt32(child, F(*child, "id"), 2);
    r->AddMessage(child, F(*child, "children"));
    MapKey key;
    MapValueRef value;
    // InsertOrLookupMapValue points value at the entry inside the message, so it has to run before
    // value is written through. The same key and value objects are then reused for a map with
    // another key type.
    key.SetStringValue("k");
    r->InsertOrLookupMapValue(message.get(), F(*message, "by_name"), key, &value);
    r->SetString(value.MutableMessageValue(), F(*message, "name"), "v");
    key.SetInt32Value(3);
    r->InsertOrLookupMapValue(message.get(), F(*message, "colors"), key, &value);
    value.SetEnumValue(2);
    r->AddInt64(message.get(), F(*message, "packed"), -300);
    r->AddInt64(message.get(), F(*message, "packed"), 7);
    r->AddEnumValue(message.get(), F(*message, "packed_colors"), 3);
    r->SetString(message.get(), F(*message, "text"), "member");
    r->SetInt32(message.get(), F(*message, "ext_int"), 1);
    r->SetEnumValue(message.get(), F(*message, "ext_color"), 1);
    r->MutableMessage(message.get(), F(*message, "ext_node"));
    r->AddInt32(message.get(), F(*message, "ext_packed"), 5);
    r->AddString(message.get(), F(*message, "ext_strings"), "e");
    r->SetInt32(message.get(), F(*message, "late"), 9);
    // Number 300 is no field of the node, so this entry checks that unknown data survives parsing
    // and writing too.
    r->MutableUnknownFields(message.get())->AddFixed64(300, 1);
    return SerializeByReflection(*message);
  }

  // A known item and an unknown one.
  static std::string SampleMessageSet() {
    // Each item is a group in field 1 (0x0b to 0x0c) with a type id in field 2 and a payload in
    // field 3. The ids are 0xe8 0x07 = 104 + 7 * 128 = 1000 and 0xd0 0x0f = 80 + 15 * 128 = 2000.
    // The second payload, 0xaa, is an unfinished varint, so it only survives if it is kept as raw
    // bytes.
    return Bytes({0x0b, 0x10, 0xe8, 0x07, 0x1a, 0x02, 0x08, 0x05, 0x0c, 0x0b, 0x10, 0xd0, 0x0f,
                  0x1a, 0x01, 0xaa, 0x0c});
  }

  // What a message accepted writes out, reads back and writes out again the same way.
  void ParseCleanly(const Message* prototype, const std::string& bytes) {
    std::unique_ptr<Message> message(prototype->New());
    if (!ParseByReflection(bytes, message.get())) return;
    // The comparison is between the two written forms and not with the input, because accepted
    // input may use encodings the writer would not choose, such as overlong varints.
    const std::string again = SerializeByReflection(*message);
    std::unique_ptr<Message> reparsed(prototype->New());
    ASSERT_TRUE(ParseByReflection(again, reparsed.get()));
    ASSERT_EQ(SerializeByReflection(*reparsed), again);
  }

  // Works from the innermost message outwards, since each length prefix needs the finished size of
  // what it wraps. Nested(0) is empty, Nested(1) is 2a 00 and Nested(2) is 2a 02 2a 00.
  static std::string Nested(int depth) {
    // children (5) inside children, `depth` levels below the top-level message.
    std::string inner;
    for (int i = 0; i < depth; ++i) {
      std::string outer = Bytes({0x2a});
      size_t length = inner.size();
      // Writes the length as a varint, low seven bits first, with the high bit set while more
      // follow. The body runs at least once so that a zero length still gives a byte. From the
      // 65th level on, the inner size reaches 128 and takes two bytes, 80 01.
      do {
        uint8_t byte = length & 0x7f;
        length >>= 7;
        outer.push_back(static_cast<char>(byte | (length != 0 ? 0x80 : 0)));
      } while (length != 0);
      inner = outer + inner;
    }
    return inner;
  }

  // The pool is declared before the factory so that it is destroyed after it; the factory's types
  // refer to the pool's descriptors.
  DescriptorPool pool_;
  DynamicMessageFactory factory_;
  // Both prototypes belong to the factory; tests own only the messages they create with New().
  const Message* node_;
  const Message* message_set_;
};

TEST_F(DynamicMessageFuzzTest, EveryTruncationFailsOrReadsBackAsItself) {
  for (const auto& [prototype, bytes] :
       {std::make_pair(node_, SampleNode()), std::make_pair(message_set_, SampleMessageSet())}) {
    int accepted = 0;
    // Runs through the full size, so both the empty prefix and the whole sample are tried.
    for (size_t length = 0; length <= bytes.size(); ++length) {
      const std::string prefix = bytes.substr(0, length);
      std::unique_ptr<Message> message(prototype->New());
      if (ParseByReflection(prefix, message.get())) {
        ++accepted;
        EXPECT_EQ(SerializeByReflection(*message), prefix) << length;
      }
    }
    // Guards against a parser that rejects nearly everything. The MessageSet sample has exactly
    // three acceptable prefixes, of 0, 9 and 17 bytes: nothing, the first item, and both items.
    EXPECT_GT(accepted, 2);
  }
}

TEST_F(DynamicMessageFuzzTest, RandomAndMutatedInputsEndCleanlyWithoutLargeAllocations) {
  // The fixed seed gives the same inputs on every run, so a failure can be reproduced.
  std::mt19937 random(20261228);
  const std::string samples[] = {SampleNode(), SampleMessageSet()};
  const Message* prototypes[] = {node_, message_set_};
  // Reset after the samples are built, so that building them does not count towards the limit.
  testutil::ResetLargestAllocation();
  for (int i = 0; i < 10000; ++i) {
    std::string input(random() % 64, '\0');
    for (char& c : input) c = static_cast<char>(random());
    ParseCleanly(prototypes[i % 2], input);
  }
  for (int i = 0; i < 10000; ++i) {
    std::string input = samples[i % 2];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % input.size();
      switch (random() % 3) {
        case 0:
          input[at] = static_cast<char>(random());
          break;
        case 1:
          input.erase(at, 1 + random() % 8);
          break;
        // The bytes are the tag of field 2, length-delimited, and the varint for 4294967295. The
        // count of 6 is passed explicitly so the insert does not depend on a terminator.
        default:
          // A length of four gigabytes, as a varint, in the middle of the input.
          input.insert(at, "\x12\xff\xff\xff\xff\x0f", 6);
      }
      // Erasures can remove everything, and the next edit takes a remainder by input.size(), which
      // must not be zero.
      if (input.empty()) input = samples[i % 2];
    }
    ParseCleanly(prototypes[i % 2], input);
  }
  EXPECT_LT(testutil::LargestAllocation(), testutil::kHostileAllocationBound);
}

TEST_F(DynamicMessageFuzzTest, LengthsPastTheEndFail) {
  testutil::ResetLargestAllocation();
  // Decodes to 2147483647, the largest signed 32-bit value, so it cannot be turned away as
  // negative and must be checked against the bytes that remain.
  const std::string huge = Bytes({0xff, 0xff, 0xff, 0xff, 0x07});
  for (const std::string& input : {
           Bytes({0x12}) + huge,                              // name
           Bytes({0x2a}) + huge,                              // children
           Bytes({0x32}) + huge,                              // by_name entry
           Bytes({0x42}) + huge,                              // packed
           Bytes({0xb2, 0x06}) + huge,                        // ext_node
           Bytes({0xba, 0x06}) + huge,                        // ext_packed
           Bytes({0xe2, 0x12}) + huge,                        // unknown 300, length-delimited
           Bytes({0x32, 0x10, 0x0a, 0x01, 'k', 0x12, 0x7f}),  // an entry's value past its end
       }) {
    std::unique_ptr<Message> message(node_->New());
    EXPECT_FALSE(ParseByReflection(input, message.get()));
  }
  std::unique_ptr<Message> message_set(message_set_->New());
  EXPECT_FALSE(ParseByReflection(Bytes({0x0b, 0x10, 0xe8, 0x07, 0x1a}) + huge, message_set.get()));
  std::unique_ptr<Message> held(message_set_->New());
  // Here the payload comes before any type id, so the oversized length is met while the item's
  // type is still unknown.
  EXPECT_FALSE(ParseByReflection(Bytes({0x0b, 0x1a}) + huge, held.get()));
  EXPECT_LT(testutil::LargestAllocation(), testutil::kHostileAllocationBound);
}

// Pins the depth limit from both sides, for length-delimited messages and for groups, with a fresh
// message for each parse.
TEST_F(DynamicMessageFuzzTest, NestingAtOneHundredLevelsPassesAndAtOneHundredOneFails) {
  std::unique_ptr<Message> message(node_->New());
  ASSERT_TRUE(ParseByReflection(Nested(100), message.get()));
  EXPECT_EQ(SerializeByReflection(*message), Nested(100));
  std::unique_ptr<Message> deeper(node_->New());
  EXPECT_FALSE(ParseByReflection(Nested(101), deeper.get()));

  // Groups count the same way: grp (3) holds no further group, so nest through unknown ones.
  auto unknown_groups = [](int depth) {
    // All starts precede all ends, so the groups nest instead of standing side by side. Group 60
    // has the tag 60 * 8 + 3 = 483, written e3 03, and its end tag is 484, written e4 03.
    std::string out;
    for (int i = 0; i < depth; ++i) out += Bytes({0xe3, 0x03});  // start group 60
    for (int i = 0; i < depth; ++i) out += Bytes({0xe4, 0x03});  // end group 60
    return out;
  };
  std::unique_ptr<Message> groups(node_->New());
  ASSERT_TRUE(ParseByReflection(unknown_groups(100), groups.get()));
  EXPECT_EQ(SerializeByReflection(*groups), unknown_groups(100));
  std::unique_ptr<Message> too_deep(node_->New());
  EXPECT_FALSE(ParseByReflection(unknown_groups(101), too_deep.get()));

  // Far deeper input fails without exhausting the stack.
  std::string million;
  // Two million bytes of start tags with no end tag: the parser has to stop at its depth limit
  // instead of recursing once per tag.
  for (int i = 0; i < 1000000; ++i) million += "\xe3\x03";
  std::unique_ptr<Message> huge(node_->New());
  EXPECT_FALSE(ParseByReflection(million, huge.get()));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
