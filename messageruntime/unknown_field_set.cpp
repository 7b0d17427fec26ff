#include "messageruntime/unknown_field_set.h"

#include <utility>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/wire_format.h"

namespace morrin {
namespace protobuf {

namespace {

const UnknownFieldSet* empty_set = nullptr;
MorrinOnceType empty_set_once = 0;

void DeleteEmptySet() { delete empty_set; }

void InitEmptySet() {
  empty_set = new UnknownFieldSet;
  internal::OnShutdown(&DeleteEmptySet);
}

}  // namespace

const UnknownFieldSet* UnknownFieldSet::default_instance() {
  MorrinOnceInit(&empty_set_once, &InitEmptySet);
  return empty_set;
}

void UnknownField::Delete() {
  switch (type()) {
    case TYPE_LENGTH_DELIMITED:
      delete data_.length_delimited;
      break;
    case TYPE_GROUP:
      delete data_.group;
      break;
    default:
      break;
  }
}

void UnknownField::DeepCopy() {
  switch (type()) {
    case TYPE_LENGTH_DELIMITED:
      data_.length_delimited = new std::string(*data_.length_delimited);
      break;
    case TYPE_GROUP: {
      UnknownFieldSet* group = new UnknownFieldSet;
      group->MergeFrom(*data_.group);
      data_.group = group;
      break;
    }
    default:
      break;
  }
}

void UnknownField::SerializeLengthDelimitedNoTag(io::CodedOutputStream* output) const {
  const std::string& data = *data_.length_delimited;
  output->WriteVarint32(static_cast<uint32_t>(data.size()));
  output->WriteRawMaybeAliased(data.data(), static_cast<int>(data.size()));
}

uint8_t* UnknownField::SerializeLengthDelimitedNoTagToArray(uint8_t* target) const {
  const std::string& data = *data_.length_delimited;
  target = io::CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(data.size()), target);
  return io::CodedOutputStream::WriteStringToArray(data, target);
}

size_t UnknownField::GetLengthDelimitedSize() const {
  size_t size = data_.length_delimited->size();
  return io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(size)) + size;
}

void UnknownFieldSet::Clear() {
  if (fields_ == nullptr) return;
  for (size_t i = fields_->size(); i > 0; --i) (*fields_)[i - 1].Delete();
  delete fields_;
  fields_ = nullptr;
}

void UnknownFieldSet::MergeFrom(const UnknownFieldSet& other) {
  const int count = other.field_count();
  if (count == 0) return;
  if (fields_ == nullptr) fields_ = new std::vector<UnknownField>;
  fields_->reserve(fields_->size() + static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) AddField(other.field(i));
}

void UnknownFieldSet::Swap(UnknownFieldSet* other) { std::swap(fields_, other->fields_); }

UnknownField* UnknownFieldSet::AddRecord(int number, UnknownField::Type type) {
  if (fields_ == nullptr) fields_ = new std::vector<UnknownField>;
  UnknownField field;
  field.number_ = static_cast<uint32_t>(number);
  field.type_ = static_cast<uint32_t>(type);
  field.data_.varint = 0;
  fields_->push_back(field);
  return &fields_->back();
}

void UnknownFieldSet::AddVarint(int number, uint64_t value) {
  AddRecord(number, UnknownField::TYPE_VARINT)->data_.varint = value;
}

void UnknownFieldSet::AddFixed32(int number, uint32_t value) {
  AddRecord(number, UnknownField::TYPE_FIXED32)->data_.fixed32 = value;
}

void UnknownFieldSet::AddFixed64(int number, uint64_t value) {
  AddRecord(number, UnknownField::TYPE_FIXED64)->data_.fixed64 = value;
}

std::string* UnknownFieldSet::AddLengthDelimited(int number) {
  // The string is made first so a failing allocation leaves no record without one.
  std::string* value = new std::string;
  AddRecord(number, UnknownField::TYPE_LENGTH_DELIMITED)->data_.length_delimited = value;
  return value;
}

void UnknownFieldSet::AddLengthDelimited(int number, const std::string& value) {
  AddLengthDelimited(number)->assign(value);
}

UnknownFieldSet* UnknownFieldSet::AddGroup(int number) {
  UnknownFieldSet* group = new UnknownFieldSet;
  AddRecord(number, UnknownField::TYPE_GROUP)->data_.group = group;
  return group;
}

void UnknownFieldSet::AddField(const UnknownField& field) {
  if (fields_ == nullptr) fields_ = new std::vector<UnknownField>;
  fields_->push_back(field);
  fields_->back().DeepCopy();
}

bool UnknownFieldSet::MergeFromCodedStream(io::CodedInputStream* input) {
  UnknownFieldSet other;
  if (!internal::WireFormat::SkipMessage(input, &other) || !input->ConsumedEntireMessage()) {
    return false;
  }
  if (other.fields_ == nullptr) return true;
  if (fields_ == nullptr) {
    std::swap(fields_, other.fields_);
    return true;
  }
  // Records move over as they are: the strings and sets they point at change owner.
  fields_->insert(fields_->end(), other.fields_->begin(), other.fields_->end());
  delete other.fields_;
  other.fields_ = nullptr;
  return true;
}

bool UnknownFieldSet::ParseFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergeFromCodedStream(input);
}

bool UnknownFieldSet::ParseFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  io::CodedInputStream coded(input);
  return ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

bool UnknownFieldSet::ParseFromArray(const void* data, int size) {
  io::CodedInputStream coded(static_cast<const uint8_t*>(data), size);
  return ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

size_t UnknownFieldSet::SpaceUsedExcludingSelfLong() const {
  if (fields_ == nullptr) return 0;
  size_t total = sizeof(*fields_) + sizeof(UnknownField) * fields_->size();
  for (const UnknownField& field : *fields_) {
    switch (field.type()) {
      case UnknownField::TYPE_LENGTH_DELIMITED: {
        const std::string& text = *field.data_.length_delimited;
        // Short texts sit inside the string object itself.
        const char* inline_start = reinterpret_cast<const char*>(&text);
        const bool inline_text =
            text.data() >= inline_start && text.data() < inline_start + sizeof(std::string);
        total += sizeof(std::string) + (inline_text ? 0 : text.capacity());
        break;
      }
      case UnknownField::TYPE_GROUP:
        total += field.data_.group->SpaceUsedLong();
        break;
      default:
        break;
    }
  }
  return total;
}

}  // namespace protobuf
}  // namespace morrin
