/*
 * Parses and serializes messages through the virtual methods that concrete message types supply.
 * The parse entry points, except the Merge one, clear the message first; they all end in
 * MergePartialFromCodedStream, and the non-partial ones then test the required fields. Writing
 * takes two steps that must stay in order: ByteSizeLong measures the message and caches the sizes,
 * then a writer relies on those cached sizes. Each sized path afterwards compares the bytes
 * written with the size measured, so a message changed between the two steps is reported. Small
 * messages appended to a string may skip the measuring step.
 */
#include "messageruntime/message_lite.h"

#include "messageruntime/arena.h"
#include "messageruntime/generated_message_table.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

namespace {

// Called once the written byte count already differs from the measured size, to tell the two
// causes apart. Measured 10, measured again 12: the message changed in between. Measured 10 both
// times but 9 bytes written: sizing and writing disagree.
void ByteSizeConsistencyError(size_t byte_size_before_serialization,
                              size_t byte_size_after_serialization,
                              size_t bytes_produced_by_serialization, const MessageLite& message) {
  MORRIN_CHECK_EQ(byte_size_before_serialization, byte_size_after_serialization)
      << message.GetTypeName() << " was modified concurrently during serialization.";
  MORRIN_CHECK_EQ(bytes_produced_by_serialization, byte_size_before_serialization)
      << "Byte size calculation and serialization were inconsistent.  This "
         "may indicate a bug in protocol buffers or it may be caused by "
         "concurrent modification of "
      << message.GetTypeName() << ".";
  MORRIN_LOG(FATAL) << "This shouldn't be called if all the sizes are equal.";
}

// The limit is INT_MAX, so 2147483647 bytes still pass and 2147483648 is the first size refused.
// This only logs; the callers return false themselves.
void LogTooLarge(size_t byte_size) {
  MORRIN_LOG(ERROR) << "Exceeded maximum protobuf size of 2GB: "
                    << static_cast<unsigned long long>(byte_size);
}

bool InlineMergeFromCodedStream(io::CodedInputStream* input, MessageLite* message) {
  // Malformed input ends here without a log line, while missing required fields are logged by name
  // below. Neither case undoes what was already merged into the message.
  if (!message->MergePartialFromCodedStream(input)) return false;
  if (!message->IsInitialized()) {
    MORRIN_LOG(ERROR) << message->InitializationErrorMessage("parse");
    return false;
  }
  return true;
}

bool InlineParseFromArray(const void* data, int size, MessageLite* message, bool partial) {
  // Tested before Clear, so a negative size leaves the message as it was.
  if (size < 0) return false;
  io::CodedInputStream input(static_cast<const uint8_t*>(data), size);
  message->Clear();
  if (partial) {
    if (!message->MergePartialFromCodedStream(&input)) return false;
  } else if (!InlineMergeFromCodedStream(&input, message)) {
    return false;
  }
  // A merge can succeed before the end of the data, for example at an end-group tag, so success
  // also needs the input to be used up.
  return input.ConsumedEntireMessage();
}

}  // namespace

MessageLite::~MessageLite() = default;

MessageLite* MessageLite::New(Arena* arena) const {
  MessageLite* message = New();
  // From here the arena deletes the message, so the caller must not. Without an arena the caller
  // owns it.
  if (arena != nullptr) arena->Own(message);
  return message;
}

// Nothing at this level can name the fields. A type that can do so overrides this, and
// InitializationErrorMessage picks the override up.
std::string MessageLite::InitializationErrorString() const {
  return "(cannot determine missing fields for lite message)";
}

std::string MessageLite::InitializationErrorMessage(const char* action) const {
  std::string result = "Can't ";
  result += action;
  result += " message of type \"";
  result += GetTypeName();
  result += "\" because it is missing required fields: ";
  result += InitializationErrorString();
  return result;
}

// Requires a ByteSizeLong call just before, and room for that many bytes at target. Whether the
// output is deterministic follows the library-wide default, not a particular stream.
uint8_t* MessageLite::SerializeWithCachedSizesToArray(uint8_t* target) const {
  return InternalSerializeWithCachedSizesToArray(
      io::CodedOutputStream::IsDefaultSerializationDeterministic(), target);
}

uint8_t* MessageLite::InternalSerializeWithCachedSizesToArray(bool deterministic,
                                                              uint8_t* target) const {
  const internal::SerializationTable* table = InternalGetTable();
  if (table != nullptr) {
    // The table writer reads the fields straight from the object's memory. Entry 0 is left out and
    // the count lowered to match: with num_fields 4, entries 1 to 3 are passed.
    return internal::SerializeInternalToArray(reinterpret_cast<const uint8_t*>(this),
                                              table->field_table + 1, table->num_fields - 1,
                                              deterministic, target);
  }
  int size = GetCachedSize();
  // The stream is bounded by the cached size, so a writer that needs more room gets a stream
  // error, caught by the check below, instead of running past target.
  io::ArrayOutputStream out(target, size);
  io::CodedOutputStream coded_out(&out);
  coded_out.SetSerializationDeterministic(deterministic);
  SerializeWithCachedSizes(&coded_out);
  MORRIN_CHECK(!coded_out.HadError());
  return target + size;
}

bool MessageLite::MergeFromCodedStream(io::CodedInputStream* input) {
  return InlineMergeFromCodedStream(input, this);
}

bool MessageLite::ParseFromCodedStream(io::CodedInputStream* input) {
  // Only the message is checked here, not the end of the stream: the input may hold more data
  // after it. The callers that own the whole input test that themselves.
  Clear();
  return InlineMergeFromCodedStream(input, this);
}

bool MessageLite::ParsePartialFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergePartialFromCodedStream(input);
}

bool MessageLite::ParseFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  io::CodedInputStream decoder(input);
  return ParseFromCodedStream(&decoder) && decoder.ConsumedEntireMessage();
}

bool MessageLite::ParsePartialFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  io::CodedInputStream decoder(input);
  return ParsePartialFromCodedStream(&decoder) && decoder.ConsumedEntireMessage();
}

bool MessageLite::ParseFromArray(const void* data, int size) {
  return InlineParseFromArray(data, size, this, false);
}

bool MessageLite::ParsePartialFromArray(const void* data, int size) {
  return InlineParseFromArray(data, size, this, true);
}

// A string longer than the reader can address would otherwise be parsed as a prefix of itself.
bool MessageLite::ParseFromString(const std::string& data) {
  if (data.size() > internal::kMaxSerializedSize) return false;
  return InlineParseFromArray(data.data(), static_cast<int>(data.size()), this, false);
}

bool MessageLite::ParsePartialFromString(const std::string& data) {
  // Refused before the message is cleared. Past this test the cast to int below keeps the value.
  if (data.size() > internal::kMaxSerializedSize) return false;
  return InlineParseFromArray(data.data(), static_cast<int>(data.size()), this, true);
}

bool MessageLite::SerializeToCodedStream(io::CodedOutputStream* output) const {
  return SerializePartialToCodedStream(output);
}

bool MessageLite::SerializePartialToCodedStream(io::CodedOutputStream* output) const {
  // Besides measuring, this fills the cached sizes that both writing paths below depend on.
  const size_t size = ByteSizeLong();
  if (size > internal::kMaxSerializedSize) {
    LogTooLarge(size);
    return false;
  }
  // Null when the stream has no contiguous space for the whole message; the slower path then
  // writes piece by piece. Otherwise the stream has already moved on by size bytes, so exactly
  // that many must be filled.
  uint8_t* buffer = output->GetDirectBufferForNBytesAndAdvance(static_cast<int>(size));
  if (buffer != nullptr) {
    uint8_t* end =
        InternalSerializeWithCachedSizesToArray(output->IsSerializationDeterministic(), buffer);
    if (static_cast<size_t>(end - buffer) != size) {
      ByteSizeConsistencyError(size, ByteSizeLong(), end - buffer, *this);
    }
    return true;
  }
  int original_byte_count = output->ByteCount();
  SerializeWithCachedSizes(output);
  // Must come before the count comparison, or a plain write failure would be reported as an
  // inconsistent size.
  if (output->HadError()) return false;
  int final_byte_count = output->ByteCount();
  // The stream may already hold earlier output, so only the difference counts: 100 before and 130
  // after matches a size of 30.
  if (static_cast<size_t>(final_byte_count - original_byte_count) != size) {
    ByteSizeConsistencyError(size, ByteSizeLong(), final_byte_count - original_byte_count, *this);
  }
  return true;
}

bool MessageLite::SerializeToZeroCopyStream(io::ZeroCopyOutputStream* output) const {
  return SerializePartialToZeroCopyStream(output);
}

bool MessageLite::SerializePartialToZeroCopyStream(io::ZeroCopyOutputStream* output) const {
  io::CodedOutputStream encoder(output);
  // The encoder is local, so its destructor returns unused buffer space to output before the
  // caller continues.
  return SerializePartialToCodedStream(&encoder);
}

bool MessageLite::AppendToString(std::string* output) const {
  return AppendPartialToString(output);
}

// Null sends AppendPartialToString down its sized path, so types without a one-pass writer need
// not do anything.
uint8_t* MessageLite::InternalSerializeWithinBound(uint8_t*, uint8_t*) const { return nullptr; }

namespace {
// Messages up to this size are written in one pass into a buffer on the stack.
constexpr int kOnePassLimit = 4096;
}  // namespace

bool MessageLite::AppendPartialToString(std::string* output) const {
  // A message that was larger the last time it was sized goes the sized way at once.
  if (GetCachedSize() <= kOnePassLimit) {
    uint8_t buffer[kOnePassLimit];
    // Null means nothing has been appended yet, so the sized path below starts from an unchanged
    // output.
    if (uint8_t* end = InternalSerializeWithinBound(buffer, buffer + kOnePassLimit)) {
      output->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
      return true;
    }
  }
  size_t old_size = output->size();
  size_t byte_size = ByteSizeLong();
  if (byte_size > internal::kMaxSerializedSize) {
    LogTooLarge(byte_size);
    return false;
  }
  // The string is grown first and the pointer taken after, since growing may move the characters.
  // With 5 old bytes and a message of 10, the string becomes 15 long and writing starts at offset
  // 5.
  output->resize(old_size + byte_size);
  uint8_t* start = reinterpret_cast<uint8_t*>(&(*output)[0]) + old_size;
  uint8_t* end = SerializeWithCachedSizesToArray(start);
  if (static_cast<size_t>(end - start) != byte_size) {
    ByteSizeConsistencyError(byte_size, ByteSizeLong(), end - start, *this);
  }
  return true;
}

bool MessageLite::SerializeToString(std::string* output) const {
  output->clear();
  return AppendToString(output);
}

bool MessageLite::SerializePartialToString(std::string* output) const {
  output->clear();
  return AppendPartialToString(output);
}

// Sizes are compared unsigned: a size above INT_MAX must not pass as a small or negative int
// and overrun the caller's buffer.
bool MessageLite::SerializeToArray(void* data, int size) const {
  return SerializePartialToArray(data, size);
}

bool MessageLite::SerializePartialToArray(void* data, int size) const {
  const size_t byte_size = ByteSizeLong();
  if (byte_size > internal::kMaxSerializedSize) {
    LogTooLarge(byte_size);
    return false;
  }
  // The negative test has to come first: -1 cast to size_t is the largest value there is and would
  // let every message through.
  if (size < 0 || byte_size > static_cast<size_t>(size)) return false;
  uint8_t* start = static_cast<uint8_t*>(data);
  uint8_t* end = SerializeWithCachedSizesToArray(start);
  if (static_cast<size_t>(end - start) != byte_size) {
    ByteSizeConsistencyError(byte_size, ByteSizeLong(), end - start, *this);
  }
  return true;
}

std::string MessageLite::SerializeAsString() const {
  std::string output;
  // A message of size 0 also gives an empty string, so a caller that must tell failure apart
  // should use AppendToString.
  if (!AppendToString(&output)) output.clear();
  return output;
}

std::string MessageLite::SerializePartialAsString() const {
  std::string output;
  if (!AppendPartialToString(&output)) output.clear();
  return output;
}

}  // namespace protobuf
}  // namespace morrin
