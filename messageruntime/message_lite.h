// The abstract base of every message, and the entry points through which the rest of the
// client parses and serializes messages. Generated classes implement the virtual interface;
// the base supplies defaults and the checked entry points.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {

class Arena;

namespace io {
class CodedInputStream;
class CodedOutputStream;
class ZeroCopyInputStream;
class ZeroCopyOutputStream;
}  // namespace io

namespace internal {
struct SerializationTable;

// Sizes above INT_MAX cannot be written: lengths and buffers of the wire format are ints.
constexpr size_t kMaxSerializedSize = static_cast<size_t>(INT_MAX);

inline int ToCachedSize(size_t size) { return static_cast<int>(size); }
}  // namespace internal

class FILESYNC_EXPORT MessageLite {
 public:
  MessageLite() = default;
  virtual ~MessageLite();

  // The package-qualified type name, e.g. "fenwel.ds.Item".
  virtual std::string GetTypeName() const = 0;
  // A new empty instance of the same type on the heap.
  virtual MessageLite* New() const = 0;
  // The same; a given arena takes ownership.
  virtual MessageLite* New(Arena* arena) const;
  virtual Arena* GetArena() const { return nullptr; }
  virtual void* GetMaybeArenaPointer() const { return GetArena(); }

  virtual void Clear() = 0;
  // All required fields, recursively, are set.
  virtual bool IsInitialized() const = 0;
  virtual std::string InitializationErrorString() const;
  // Requires: `other` has this message's type.
  virtual void CheckTypeAndMergeFrom(const MessageLite& other) = 0;
  // Merges the fields read from `input`; false on malformed input.
  virtual bool MergePartialFromCodedStream(io::CodedInputStream* input) = 0;
  // The serialized size; caches it, and the sizes of all sub-messages.
  virtual size_t ByteSizeLong() const = 0;
  // Requires: ByteSizeLong was called just before on the unchanged message.
  virtual void SerializeWithCachedSizes(io::CodedOutputStream* output) const = 0;
  virtual uint8_t* SerializeWithCachedSizesToArray(uint8_t* target) const;
  virtual int GetCachedSize() const = 0;
  virtual uint8_t* InternalSerializeWithCachedSizesToArray(bool deterministic,
                                                           uint8_t* target) const;
  virtual const internal::SerializationTable* InternalGetTable() const { return nullptr; }
  // Writes the message into [target, end) in one pass, without sizing it first, and caches the
  // sizes ByteSizeLong would. Null when the bytes do not fit or the type has no such writer:
  // the caller then takes the sized path, which writes the same bytes.
  virtual uint8_t* InternalSerializeWithinBound(uint8_t* target, uint8_t* end) const;

  int ByteSize() const { return internal::ToCachedSize(ByteSizeLong()); }

  // Parsing: Clear, merge, then (unless Partial) require IsInitialized; the whole input must be
  // consumed.
  bool ParseFromCodedStream(io::CodedInputStream* input);
  bool ParsePartialFromCodedStream(io::CodedInputStream* input);
  bool ParseFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParsePartialFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParseFromArray(const void* data, int size);
  bool ParsePartialFromArray(const void* data, int size);
  bool ParseFromString(const std::string& data);
  bool ParsePartialFromString(const std::string& data);
  // Merging without Clear.
  bool MergeFromCodedStream(io::CodedInputStream* input);

  // Serializing. A message with missing required fields is written all the same. Sizes above
  // INT_MAX are refused.
  bool SerializeToCodedStream(io::CodedOutputStream* output) const;
  bool SerializePartialToCodedStream(io::CodedOutputStream* output) const;
  bool SerializeToZeroCopyStream(io::ZeroCopyOutputStream* output) const;
  bool SerializePartialToZeroCopyStream(io::ZeroCopyOutputStream* output) const;
  // False, writing nothing, when the message does not fit into `size` bytes.
  bool SerializeToArray(void* data, int size) const;
  bool SerializePartialToArray(void* data, int size) const;
  bool SerializeToString(std::string* output) const;
  bool SerializePartialToString(std::string* output) const;
  bool AppendToString(std::string* output) const;
  bool AppendPartialToString(std::string* output) const;
  // Empty on failure.
  std::string SerializeAsString() const;
  std::string SerializePartialAsString() const;

  // "Can't <action> message of type "<type>" because it is missing required fields: ...".
  std::string InitializationErrorMessage(const char* action) const;

 protected:
  MessageLite(const MessageLite&) = default;
  MessageLite& operator=(const MessageLite&) = default;
};

namespace internal {

// Repeated message fields whose element type is only known as a MessageLite.
template <>
struct GenericTypeHandler<MessageLite> {
  using Type = MessageLite;
  static MessageLite* NewFromPrototype(const MessageLite* prototype, Arena* arena) {
    return prototype->New(arena);
  }
  static void Delete(MessageLite* value, Arena* arena) {
    if (arena == nullptr) delete value;
  }
  static void Clear(MessageLite* value) { value->Clear(); }
  static void Merge(const MessageLite& from, MessageLite* to) { to->CheckTypeAndMergeFrom(from); }
  static bool IsInitialized(const MessageLite& value) { return value.IsInitialized(); }
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
