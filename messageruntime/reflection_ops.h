// Generic message behaviour over reflection: copy, merge, clear, discarding unknown fields and
// the required-field checks. Dynamic messages rely on these for all of it.
#pragma once

#include <string>
#include <vector>

namespace morrin {
namespace protobuf {

class Message;

namespace internal {

class ReflectionOps {
 public:
  ReflectionOps() = delete;

  // Nothing when `from` is `to`; else clear `to`, then merge.
  static void Copy(const Message& from, Message* to);
  // Requires: different objects of one type (FATAL otherwise).
  static void Merge(const Message& from, Message* to);
  static void Clear(Message* message);
  static bool IsInitialized(const Message& message);
  static void DiscardUnknownFields(Message* message);
  // Appends the dotted path of every missing required field, each after `prefix`.
  static void FindInitializationErrors(const Message& message, const std::string& prefix,
                                       std::vector<std::string>* errors);
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
