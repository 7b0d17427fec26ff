#include "messageruntime/text_format.h"

#include <algorithm>
#include <vector>

#include "messageruntime/any.h"
#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/io/zero_copy_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/stubs/strutil.h"
#include "messageruntime/unknown_field_set.h"
#include "messageruntime/wire_format.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {

namespace {

constexpr char kLogFile[] = "protobuf/text_format";

// Keeps bytes of 0x80 and above in string values; bytes values stay fully escaped.
class FastFieldValuePrinterUtf8Escaping : public TextFormat::FastFieldValuePrinter {
 public:
  void PrintString(const std::string& value,
                   TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintLiteral("\"");
    generator->PrintString(Utf8SafeCEscape(value));
    generator->PrintLiteral("\"");
  }
  void PrintBytes(const std::string& value,
                  TextFormat::BaseTextGenerator* generator) const override {
    FastFieldValuePrinter::PrintString(value, generator);
  }
};

}  // namespace

TextFormat::BaseTextGenerator::~BaseTextGenerator() = default;

// ----- value printer -------------------------------------------------------------------------

TextFormat::FastFieldValuePrinter::FastFieldValuePrinter() = default;
TextFormat::FastFieldValuePrinter::~FastFieldValuePrinter() = default;

void TextFormat::FastFieldValuePrinter::PrintBool(bool value,
                                                  BaseTextGenerator* generator) const {
  if (value) {
    generator->PrintLiteral("true");
  } else {
    generator->PrintLiteral("false");
  }
}
void TextFormat::FastFieldValuePrinter::PrintInt32(int32_t value,
                                                   BaseTextGenerator* generator) const {
  generator->PrintString(SimpleItoa(value));
}
void TextFormat::FastFieldValuePrinter::PrintUInt32(uint32_t value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintString(SimpleItoa(value));
}
void TextFormat::FastFieldValuePrinter::PrintInt64(int64_t value,
                                                   BaseTextGenerator* generator) const {
  generator->PrintString(SimpleItoa(static_cast<long long>(value)));
}
void TextFormat::FastFieldValuePrinter::PrintUInt64(uint64_t value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintString(SimpleItoa(static_cast<unsigned long long>(value)));
}
void TextFormat::FastFieldValuePrinter::PrintFloat(float value,
                                                   BaseTextGenerator* generator) const {
  generator->PrintString(SimpleFtoa(value));
}
void TextFormat::FastFieldValuePrinter::PrintDouble(double value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintString(SimpleDtoa(value));
}
void TextFormat::FastFieldValuePrinter::PrintString(const std::string& value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintLiteral("\"");
  generator->PrintString(CEscape(value));
  generator->PrintLiteral("\"");
}
void TextFormat::FastFieldValuePrinter::PrintBytes(const std::string& value,
                                                   BaseTextGenerator* generator) const {
  PrintString(value, generator);
}
void TextFormat::FastFieldValuePrinter::PrintEnum(int32_t, const std::string& name,
                                                  BaseTextGenerator* generator) const {
  generator->PrintString(name);
}

void TextFormat::FastFieldValuePrinter::PrintFieldName(const Message&, const Reflection*,
                                                       const FieldDescriptor* field,
                                                       BaseTextGenerator* generator) const {
  if (field->is_extension()) {
    generator->PrintLiteral("[");
    // A MessageSet item is named by its type.
    if (field->containing_type()->options().message_set_wire_format() &&
        field->type() == FieldDescriptor::TYPE_MESSAGE && field->is_optional() &&
        field->extension_scope() == field->message_type()) {
      generator->PrintString(field->message_type()->full_name());
    } else {
      generator->PrintString(field->full_name());
    }
    generator->PrintLiteral("]");
  } else if (field->type() == FieldDescriptor::TYPE_GROUP) {
    generator->PrintString(field->message_type()->name());
  } else {
    generator->PrintString(field->name());
  }
}

void TextFormat::FastFieldValuePrinter::PrintMessageStart(const Message&, int, int,
                                                          bool single_line_mode,
                                                          BaseTextGenerator* generator) const {
  if (single_line_mode) {
    generator->PrintLiteral(" { ");
  } else {
    generator->PrintLiteral(" {\n");
  }
}

void TextFormat::FastFieldValuePrinter::PrintMessageEnd(const Message&, int, int,
                                                        bool single_line_mode,
                                                        BaseTextGenerator* generator) const {
  if (single_line_mode) {
    generator->PrintLiteral("} ");
  } else {
    generator->PrintLiteral("}\n");
  }
}

// ----- generator -----------------------------------------------------------------------------

class TextFormat::Printer::TextGenerator : public TextFormat::BaseTextGenerator {
 public:
  TextGenerator(io::ZeroCopyOutputStream* output, int initial_indent_level)
      : output_(output),
        indent_level_(initial_indent_level),
        initial_indent_level_(initial_indent_level) {}

  ~TextGenerator() override {
    // Hand back what the last buffer did not use.
    if (!failed_ && buffer_size_ > 0) output_->BackUp(buffer_size_);
  }

  TextGenerator(const TextGenerator&) = delete;
  TextGenerator& operator=(const TextGenerator&) = delete;

  void Indent() { ++indent_level_; }
  void Outdent() {
    if (indent_level_ == 0 || indent_level_ <= initial_indent_level_) {
      MORRIN_LOG_AT(ERROR, kLogFile) << " Outdent() without matching Indent().";
      return;
    }
    --indent_level_;
  }

  void Print(const char* text, size_t size) override {
    if (indent_level_ <= 0) {
      Write(text, size);
      if (size > 0 && text[size - 1] == '\n') at_start_of_line_ = true;
      return;
    }
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
      if (text[i] == '\n') {
        Write(text + start, i - start + 1);
        start = i + 1;
        at_start_of_line_ = true;
      }
    }
    Write(text + start, size - start);
  }

  bool failed() const { return failed_; }

 private:
  void Write(const char* data, size_t size) {
    if (failed_ || size == 0) return;
    if (at_start_of_line_) {
      at_start_of_line_ = false;
      for (int i = 0; i < indent_level_; ++i) Copy("  ", 2);
    }
    Copy(data, size);
  }

  void Copy(const char* data, size_t size) {
    while (!failed_ && size > 0) {
      if (buffer_size_ == 0) {
        void* buffer = nullptr;
        if (!output_->Next(&buffer, &buffer_size_)) {
          failed_ = true;
          buffer_size_ = 0;
          return;
        }
        buffer_ = static_cast<char*>(buffer);
        continue;
      }
      const size_t piece = std::min(size, static_cast<size_t>(buffer_size_));
      std::copy(data, data + piece, buffer_);
      buffer_ += piece;
      buffer_size_ -= static_cast<int>(piece);
      data += piece;
      size -= piece;
    }
  }

  io::ZeroCopyOutputStream* const output_;
  char* buffer_ = nullptr;
  int buffer_size_ = 0;
  bool at_start_of_line_ = true;
  bool failed_ = false;
  int indent_level_;
  const int initial_indent_level_;
};

// ----- printer -------------------------------------------------------------------------------

TextFormat::Printer::Printer() : default_field_value_printer_(new FastFieldValuePrinter) {}

TextFormat::Printer::~Printer() = default;

void TextFormat::Printer::SetUseUtf8StringEscaping(bool as_utf8) {
  SetDefaultFieldValuePrinter(as_utf8 ? new FastFieldValuePrinterUtf8Escaping
                                      : new FastFieldValuePrinter);
}

void TextFormat::Printer::SetDefaultFieldValuePrinter(const FastFieldValuePrinter* printer) {
  if (printer == default_field_value_printer_.get()) return;
  default_field_value_printer_.reset(printer);
}

bool TextFormat::Printer::RegisterFieldValuePrinter(const FieldDescriptor* field,
                                                    const FastFieldValuePrinter* printer) {
  if (field == nullptr || printer == nullptr) return false;
  auto inserted = custom_printers_.emplace(field, nullptr);
  if (!inserted.second) return false;
  inserted.first->second.reset(printer);
  return true;
}

const TextFormat::FastFieldValuePrinter* TextFormat::Printer::ValuePrinterFor(
    const FieldDescriptor* field) const {
  auto it = custom_printers_.find(field);
  return it == custom_printers_.end() ? default_field_value_printer_.get() : it->second.get();
}

bool TextFormat::Printer::Print(const Message& message, io::ZeroCopyOutputStream* output) const {
  TextGenerator generator(output, initial_indent_level_);
  Print(message, &generator);
  return !generator.failed();
}

bool TextFormat::Printer::PrintToString(const Message& message, std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  return Print(message, &stream);
}

void TextFormat::Printer::PrintFieldValueToString(const Message& message,
                                                  const FieldDescriptor* field, int index,
                                                  std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  TextGenerator generator(&stream, initial_indent_level_);
  PrintFieldValue(message, message.GetReflection(), field, index, &generator);
}

void TextFormat::Printer::Print(const Message& message, TextGenerator* generator) const {
  const Reflection* reflection = message.GetReflection();
  if (expand_any_ && message.GetDescriptor()->full_name() == internal::kAnyFullTypeName &&
      PrintAny(message, generator)) {
    return;
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  if (print_message_fields_in_index_order_) {
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldDescriptor* a, const FieldDescriptor* b) {
                       if (a->is_extension() != b->is_extension()) return !a->is_extension();
                       return a->index() < b->index();
                     });
  }
  for (const FieldDescriptor* field : fields) PrintField(message, reflection, field, generator);
  if (!hide_unknown_fields_) PrintUnknownFields(reflection->GetUnknownFields(message), generator);
}

bool TextFormat::Printer::PrintAny(const Message& message, TextGenerator* generator) const {
  const FieldDescriptor* type_url_field = nullptr;
  const FieldDescriptor* value_field = nullptr;
  if (!internal::GetAnyFieldDescriptors(message, &type_url_field, &value_field)) return false;
  const Reflection* reflection = message.GetReflection();
  const std::string type_url = reflection->GetString(message, type_url_field);
  std::string full_type_name;
  if (!internal::ParseAnyTypeUrl(type_url, &full_type_name)) return false;
  const Descriptor* type =
      message.GetDescriptor()->file()->pool()->FindMessageTypeByName(full_type_name);
  if (type == nullptr) {
    MORRIN_LOG_AT(WARNING, kLogFile) << "Proto type " << type_url << " not found";
    return false;
  }
  DynamicMessageFactory factory;
  std::unique_ptr<Message> contents(factory.GetPrototype(type)->New());
  if (!contents->ParseFromString(reflection->GetString(message, value_field))) {
    MORRIN_LOG_AT(WARNING, kLogFile) << type_url << ": failed to parse contents";
    return false;
  }
  generator->PrintLiteral("[");
  generator->PrintString(type_url);
  generator->PrintLiteral("]");
  const FastFieldValuePrinter* printer = ValuePrinterFor(value_field);
  printer->PrintMessageStart(message, -1, 0, single_line_mode_, generator);
  generator->Indent();
  Print(*contents, generator);
  generator->Outdent();
  printer->PrintMessageEnd(message, -1, 0, single_line_mode_, generator);
  return true;
}

void TextFormat::Printer::PrintShortRepeatedField(const Message& message,
                                                  const Reflection* reflection,
                                                  const FieldDescriptor* field,
                                                  TextGenerator* generator) const {
  PrintFieldName(message, reflection, field, generator);
  const int size = reflection->FieldSize(message, field);
  generator->PrintLiteral(": [");
  for (int i = 0; i < size; ++i) {
    if (i > 0) generator->PrintLiteral(", ");
    PrintFieldValue(message, reflection, field, i, generator);
  }
  if (single_line_mode_) {
    generator->PrintLiteral("] ");
  } else {
    generator->PrintLiteral("]\n");
  }
}

void TextFormat::Printer::PrintField(const Message& message, const Reflection* reflection,
                                     const FieldDescriptor* field,
                                     TextGenerator* generator) const {
  if (use_short_repeated_primitives_ && field->is_repeated() &&
      field->cpp_type() != FieldDescriptor::CPPTYPE_STRING &&
      field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    PrintShortRepeatedField(message, reflection, field, generator);
    return;
  }
  int count = 0;
  if (field->is_repeated()) {
    count = reflection->FieldSize(message, field);
  } else if (reflection->HasField(message, field)) {
    count = 1;
  }

  std::vector<const Message*> map_entries;
  const bool is_map = field->is_map();
  if (is_map) {
    const FieldDescriptor* key_field = field->message_type()->field(0);
    for (int i = 0; i < count; ++i) {
      map_entries.push_back(&reflection->GetRepeatedMessage(message, field, i));
    }
    std::stable_sort(map_entries.begin(), map_entries.end(),
                     [key_field](const Message* a, const Message* b) {
                       return internal::MapKeyLess(a, b, key_field, "protobuf/dynamic_message");
                     });
  }

  for (int i = 0; i < count; ++i) {
    const int field_index = field->is_repeated() ? i : -1;
    PrintFieldName(message, reflection, field, generator);
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const FastFieldValuePrinter* printer = ValuePrinterFor(field);
      const Message& element = is_map ? *map_entries[i]
                               : field->is_repeated()
                                   ? reflection->GetRepeatedMessage(message, field, i)
                                   : reflection->GetMessage(message, field);
      printer->PrintMessageStart(element, field_index, count, single_line_mode_, generator);
      generator->Indent();
      Print(element, generator);
      generator->Outdent();
      printer->PrintMessageEnd(element, field_index, count, single_line_mode_, generator);
    } else {
      generator->PrintLiteral(": ");
      PrintFieldValue(message, reflection, field, field_index, generator);
      if (single_line_mode_) {
        generator->PrintLiteral(" ");
      } else {
        generator->PrintLiteral("\n");
      }
    }
  }
}

void TextFormat::Printer::PrintFieldName(const Message& message, const Reflection* reflection,
                                         const FieldDescriptor* field,
                                         TextGenerator* generator) const {
  if (use_field_number_) {
    generator->PrintString(SimpleItoa(field->number()));
    return;
  }
  ValuePrinterFor(field)->PrintFieldName(message, reflection, field, generator);
}

void TextFormat::Printer::PrintFieldValue(const Message& message, const Reflection* reflection,
                                          const FieldDescriptor* field, int index,
                                          TextGenerator* generator) const {
  const FastFieldValuePrinter* printer = ValuePrinterFor(field);
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
#define VALUE(METHOD)                                                 \
  (repeated ? reflection->GetRepeated##METHOD(message, field, index) \
            : reflection->Get##METHOD(message, field))
    case FieldDescriptor::CPPTYPE_INT32:
      printer->PrintInt32(VALUE(Int32), generator);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      printer->PrintInt64(VALUE(Int64), generator);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      printer->PrintUInt32(VALUE(UInt32), generator);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      printer->PrintUInt64(VALUE(UInt64), generator);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      printer->PrintFloat(VALUE(Float), generator);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      printer->PrintDouble(VALUE(Double), generator);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      printer->PrintBool(VALUE(Bool), generator);
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const int number = VALUE(EnumValue);
      const EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number);
      printer->PrintEnum(number, value != nullptr ? value->name() : SimpleItoa(number),
                         generator);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string value = VALUE(String);
      if (truncate_string_field_longer_than_ > 0 &&
          static_cast<int64_t>(value.size()) > truncate_string_field_longer_than_) {
        value = value.substr(0, static_cast<size_t>(truncate_string_field_longer_than_)) +
                "...<truncated>...";
      }
      if (field->type() == FieldDescriptor::TYPE_STRING) {
        printer->PrintString(value, generator);
      } else {
        printer->PrintBytes(value, generator);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      Print(VALUE(Message), generator);
      break;
#undef VALUE
  }
}

void TextFormat::Printer::PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                             TextGenerator* generator) const {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    generator->PrintString(SimpleItoa(field.number()));
    switch (field.type()) {
      case UnknownField::TYPE_VARINT:
        generator->PrintLiteral(": ");
        generator->PrintString(SimpleItoa(static_cast<unsigned long long>(field.varint())));
        break;
      case UnknownField::TYPE_FIXED32:
        generator->PrintLiteral(": 0x");
        generator->PrintString(StrCat("", Hex(field.fixed32(), 8)));
        break;
      case UnknownField::TYPE_FIXED64:
        generator->PrintLiteral(": 0x");
        generator->PrintString(StrCat("", Hex(field.fixed64(), 16)));
        break;
      case UnknownField::TYPE_LENGTH_DELIMITED: {
        const std::string& bytes = field.length_delimited();
        UnknownFieldSet embedded;
        if (!bytes.empty() && embedded.ParseFromString(bytes)) {
          // Worth showing as a message.
          if (single_line_mode_) {
            generator->PrintLiteral(" { ");
          } else {
            generator->PrintLiteral(" {\n");
            generator->Indent();
          }
          PrintUnknownFields(embedded, generator);
          if (single_line_mode_) {
            generator->PrintLiteral("} ");
          } else {
            generator->Outdent();
            generator->PrintLiteral("}\n");
          }
        } else {
          generator->PrintLiteral(": \"");
          generator->PrintString(CEscape(bytes));
          generator->PrintLiteral("\"");
          if (single_line_mode_) {
            generator->PrintLiteral(" ");
          } else {
            generator->PrintLiteral("\n");
          }
        }
        continue;
      }
      case UnknownField::TYPE_GROUP:
        if (single_line_mode_) {
          generator->PrintLiteral(" { ");
        } else {
          generator->PrintLiteral(" {\n");
          generator->Indent();
        }
        PrintUnknownFields(field.group(), generator);
        if (single_line_mode_) {
          generator->PrintLiteral("} ");
        } else {
          generator->Outdent();
          generator->PrintLiteral("}\n");
        }
        continue;
    }
    if (single_line_mode_) {
      generator->PrintLiteral(" ");
    } else {
      generator->PrintLiteral("\n");
    }
  }
}

// ----- conveniences --------------------------------------------------------------------------

bool TextFormat::Print(const Message& message, io::ZeroCopyOutputStream* output) {
  return Printer().Print(message, output);
}

bool TextFormat::PrintToString(const Message& message, std::string* output) {
  return Printer().PrintToString(message, output);
}

void TextFormat::PrintFieldValueToString(const Message& message, const FieldDescriptor* field,
                                         int index, std::string* output) {
  Printer().PrintFieldValueToString(message, field, index, output);
}

}  // namespace protobuf
}  // namespace morrin
