// Helpers of the message tests: bytes written as numbers, and the round trip every filled
// message must survive (parse back, same bytes, a copy with the same bytes).
#pragma once

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Serializes `message`, parses the bytes into a fresh one and checks that it writes the same
// bytes again, as does a copy of it. Returns the parsed message for field checks.
template <typename Message>
Message RoundTrip(const Message& message) {
  const std::string bytes = message.SerializePartialAsString();
  Message parsed;
  EXPECT_TRUE(parsed.ParsePartialFromString(bytes));
  EXPECT_EQ(parsed.SerializePartialAsString(), bytes);
  Message copy(parsed);
  EXPECT_EQ(copy.SerializePartialAsString(), bytes);
  Message merged;
  merged.MergeFrom(parsed);
  EXPECT_EQ(merged.SerializePartialAsString(), bytes);
  return parsed;
}

}  // namespace testsupport
