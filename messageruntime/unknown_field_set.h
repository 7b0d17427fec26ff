// Fields a full-runtime message did not recognise while parsing, kept as typed records in
// arrival order so they can be written back unchanged. The set is one pointer until its first
// record; it owns the strings and nested sets of its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morrin {
namespace protobuf {
namespace io {
class CodedInputStream;
class CodedOutputStream;
class ZeroCopyInputStream;
}  // namespace io

class UnknownFieldSet;

// One record: field number, wire kind and value. A plain 16-byte value type; the set that holds
// it owns what its pointers reach.
class UnknownField {
 public:
  enum Type {
    TYPE_VARINT,
    TYPE_FIXED32,
    TYPE_FIXED64,
    TYPE_LENGTH_DELIMITED,
    TYPE_GROUP,
  };

  int number() const { return static_cast<int>(number_); }
  Type type() const { return static_cast<Type>(type_); }

  // Requires: the matching type().
  uint64_t varint() const { return data_.varint; }
  uint32_t fixed32() const { return data_.fixed32; }
  uint64_t fixed64() const { return data_.fixed64; }
  const std::string& length_delimited() const { return *data_.length_delimited; }
  const UnknownFieldSet& group() const { return *data_.group; }
  void set_varint(uint64_t value) { data_.varint = value; }
  void set_fixed32(uint32_t value) { data_.fixed32 = value; }
  void set_fixed64(uint64_t value) { data_.fixed64 = value; }
  std::string* mutable_length_delimited() { return data_.length_delimited; }
  UnknownFieldSet* mutable_group() { return data_.group; }

  // Wire form of a length-delimited record without its tag: length, then bytes.
  void SerializeLengthDelimitedNoTag(io::CodedOutputStream* output) const;
  uint8_t* SerializeLengthDelimitedNoTagToArray(uint8_t* target) const;
  size_t GetLengthDelimitedSize() const;

 private:
  friend class UnknownFieldSet;

  // Frees what the record owns.
  void Delete();
  // Replaces owned pointers by deep copies of what they point at.
  void DeepCopy();

  uint32_t number_;
  uint32_t type_;
  union {
    uint64_t varint;
    uint32_t fixed32;
    uint64_t fixed64;
    std::string* length_delimited;
    UnknownFieldSet* group;
  } data_;
};

class UnknownFieldSet {
 public:
  UnknownFieldSet() = default;
  ~UnknownFieldSet() { Clear(); }
  UnknownFieldSet(const UnknownFieldSet&) = delete;
  UnknownFieldSet& operator=(const UnknownFieldSet&) = delete;

  // The process-wide empty set, made on first use and kept until runtime shutdown.
  static const UnknownFieldSet* default_instance();

  // Deletes every record's string or nested set, last record first, then the array.
  void Clear();
  // Clears and gives up the array as well; the same as Clear here.
  void ClearAndFreeMemory() { Clear(); }
  bool empty() const { return field_count() == 0; }
  int field_count() const { return fields_ == nullptr ? 0 : static_cast<int>(fields_->size()); }
  // Requires: 0 <= index < field_count(). Pointers stay valid until the next addition.
  const UnknownField& field(int index) const { return (*fields_)[index]; }
  UnknownField* mutable_field(int index) { return &(*fields_)[index]; }

  // Appends deep copies of `other`'s records.
  void MergeFrom(const UnknownFieldSet& other);
  void Swap(UnknownFieldSet* other);

  // Appending records; the string or set returned is empty and owned by this set.
  void AddVarint(int number, uint64_t value);
  void AddFixed32(int number, uint32_t value);
  void AddFixed64(int number, uint64_t value);
  std::string* AddLengthDelimited(int number);
  void AddLengthDelimited(int number, const std::string& value);
  UnknownFieldSet* AddGroup(int number);
  // Appends a deep copy of one record.
  void AddField(const UnknownField& field);

  // Skips the reader's fields into a temporary set up to tag 0 or an end-group tag; only when
  // that succeeds and the end was legitimate are the records moved to the end of this set.
  bool MergeFromCodedStream(io::CodedInputStream* input);
  // Clear, then merge; the stream and array forms also require the whole input to be used.
  bool ParseFromCodedStream(io::CodedInputStream* input);
  bool ParseFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParseFromArray(const void* data, int size);
  bool ParseFromString(const std::string& data) {
    return ParseFromArray(data.data(), static_cast<int>(data.size()));
  }

  // Memory held beyond the set object itself. The figures are this machine's own: a record is
  // sizeof(UnknownField), the array object sizeof(std::vector), a string record its heap
  // capacity plus sizeof(std::string), a group record its set's measure plus sizeof(set).
  size_t SpaceUsedExcludingSelfLong() const;
  size_t SpaceUsedLong() const { return sizeof(*this) + SpaceUsedExcludingSelfLong(); }

 private:
  UnknownField* AddRecord(int number, UnknownField::Type type);

  std::vector<UnknownField>* fields_ = nullptr;
};

}  // namespace protobuf
}  // namespace morrin
