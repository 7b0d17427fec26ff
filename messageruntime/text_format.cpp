/*
 * Converts messages to the readable protocol buffer text form and back, using descriptors and
 * reflection. For printing, Printer walks the message, FastFieldValuePrinter objects decide how
 * names, values and braces look, and a TextGenerator adds indentation and fills the output
 * buffers. For parsing, Parser clears the output message and creates a ParserImpl for that one
 * call, which pulls tokens from a tokenizer and sets fields as it reads them. The parsing methods
 * share one current token, an error flag and a pointer to the parse info tree of the message being
 * read. Both directions track nesting with a DepthGuard.
 */
#include "messageruntime/text_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "messageruntime/any.h"
#include "messageruntime/depth_guard.h"
#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/strtod.h"
#include "messageruntime/io/tokenizer.h"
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

// Name under which the MORRIN_LOG_AT calls below log. The map key comparison in PrintField passes
// a different one.
constexpr char kLogFile[] = "protobuf/text_format";

// Keeps bytes of 0x80 and above in string values; bytes values stay fully escaped.
class FastFieldValuePrinterUtf8Escaping : public TextFormat::FastFieldValuePrinter {
 public:
  // Utf8SafeCEscape leaves UTF-8 bytes such as 0xc3 0xa9 as they are, where CEscape in the base
  // class writes them as octal escapes.
  void PrintString(const std::string& value,
                   TextFormat::BaseTextGenerator* generator) const override {
    generator->PrintLiteral("\"");
    generator->PrintString(Utf8SafeCEscape(value));
    generator->PrintLiteral("\"");
  }
  void PrintBytes(const std::string& value,
                  TextFormat::BaseTextGenerator* generator) const override {
    // Names the base class on purpose. The base PrintBytes calls PrintString virtually and would
    // land in the override above, leaving bytes of 0x80 and above unescaped in bytes fields.
    FastFieldValuePrinter::PrintString(value, generator);
  }
};

}  // namespace

TextFormat::BaseTextGenerator::~BaseTextGenerator() = default;

// ----- value printer -------------------------------------------------------------------------

TextFormat::FastFieldValuePrinter::FastFieldValuePrinter() = default;
TextFormat::FastFieldValuePrinter::~FastFieldValuePrinter() = default;

void TextFormat::FastFieldValuePrinter::PrintBool(bool value, BaseTextGenerator* generator) const {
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
  // int64_t is long on some platforms and long long on others; the cast gives SimpleItoa the same
  // type on both.
  generator->PrintString(SimpleItoa(static_cast<long long>(value)));
}
void TextFormat::FastFieldValuePrinter::PrintUInt64(uint64_t value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintString(SimpleItoa(static_cast<unsigned long long>(value)));
}
void TextFormat::FastFieldValuePrinter::PrintFloat(float value,
                                                   BaseTextGenerator* generator) const {
  // Formats the float as a float. Widened to double, 0.1f is about 0.100000001490116, so going
  // through SimpleDtoa would show digits that the float does not stand for.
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
  // A virtual call, so a subclass that overrides only PrintString changes the output of bytes
  // fields as well.
  PrintString(value, generator);
}
// The number goes unused here: PrintFieldValue has already put the digits into `name` when the
// enum has no name for the value. Overrides can use the number.
void TextFormat::FastFieldValuePrinter::PrintEnum(int32_t, const std::string& name,
                                                  BaseTextGenerator* generator) const {
  generator->PrintString(name);
}

void TextFormat::FastFieldValuePrinter::PrintFieldName(const Message&, const Reflection*,
                                                       const FieldDescriptor* field,
                                                       BaseTextGenerator* generator) const {
  // Brackets mark an extension name, and ConsumeField relies on them to tell extensions from
  // ordinary fields.
  if (field->is_extension()) {
    generator->PrintLiteral("[");
    // A MessageSet item is named by its type.
    if (field->containing_type()->options().message_set_wire_format() &&
        field->type() == FieldDescriptor::TYPE_MESSAGE && field->is_optional() &&
        field->extension_scope() == field->message_type()) {
      // An extension pkg.Payload.item declared inside its own message type pkg.Payload prints as
      // [pkg.Payload].
      generator->PrintString(field->message_type()->full_name());
    } else {
      generator->PrintString(field->full_name());
    }
    generator->PrintLiteral("]");
  } else if (field->type() == FieldDescriptor::TYPE_GROUP) {
    // Groups go by the capitalized name of their type, because ConsumeField accepts a group field
    // by that spelling unless case-insensitive names are allowed.
    generator->PrintString(field->message_type()->name());
  } else {
    generator->PrintString(field->name());
  }
}

void TextFormat::FastFieldValuePrinter::PrintMessageStart(const Message&, int, int,
                                                          bool single_line_mode,
                                                          BaseTextGenerator* generator) const {
  // The text starts with a space because it follows the field name directly: "name {". In
  // single-line mode it also ends with one, so that the first inner field can follow on the same
  // line.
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
  // The starting level is also the floor for Outdent, so closing a body cannot take away
  // indentation that the printer's settings asked for.
  TextGenerator(io::ZeroCopyOutputStream* output, int initial_indent_level)
      : output_(output),
        indent_level_(initial_indent_level),
        initial_indent_level_(initial_indent_level) {}

  // Until this runs, the stream counts the whole last buffer as written, so a string behind a
  // StringOutputStream can still end in unused bytes. Callers must therefore read the output only
  // after the generator is gone. After a failed Next there is nothing to hand back.
  ~TextGenerator() override {
    // Hand back what the last buffer did not use.
    if (!failed_ && buffer_size_ > 0) output_->BackUp(buffer_size_);
  }

  // A copy would share the same buffer, and both destructors would back it up.
  TextGenerator(const TextGenerator&) = delete;
  TextGenerator& operator=(const TextGenerator&) = delete;

  void Indent() { ++indent_level_; }
  void Outdent() {
    // An unmatched call is logged and ignored, which keeps the level from going negative or below
    // the starting level.
    if (indent_level_ == 0 || indent_level_ <= initial_indent_level_) {
      MORRIN_LOG_AT(ERROR, kLogFile) << " Outdent() without matching Indent().";
      return;
    }
    --indent_level_;
  }

  // Splits the text after each newline so that Write can indent every line that gets text. At
  // level 1 and at the start of a line, "a\nb" comes out as "  a\n  b".
  void Print(const char* text, size_t size) override {
    // Without indentation there is nothing to insert between lines, so the text goes out in one
    // piece. Only a newline at its very end matters, since it decides whether the next call begins
    // a line.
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
    // Writes the part after the last newline. When the text ends in a newline this part is empty,
    // and Write returns before adding indentation that would belong to the next call.
    Write(text + start, size - start);
  }

  // Once set, the flag stays set and later writes are dropped, so one check after printing is
  // enough.
  bool failed() const { return failed_; }
  // Lent to Printer and ParseBelowOpenLevels, so that they count levels for as long as this
  // generator lives.
  internal::DepthGuard* nesting() { return &nesting_; }

 private:
  void Write(const char* data, size_t size) {
    // The empty case has to return before the indentation below; otherwise a zero-length write
    // would use up the start of the line and leave stray spaces.
    if (failed_ || size == 0) return;
    if (at_start_of_line_) {
      at_start_of_line_ = false;
      // Calls Copy and not Write, since the spaces are not text that could itself need
      // indentation.
      for (int i = 0; i < indent_level_; ++i) Copy("  ", 2);
    }
    Copy(data, size);
  }

  // Spreads the data over as many stream buffers as it needs. With 3 bytes left in the buffer and
  // 5 to write, it copies 3, asks for the next buffer and copies the other 2.
  void Copy(const char* data, size_t size) {
    while (!failed_ && size > 0) {
      if (buffer_size_ == 0) {
        void* buffer = nullptr;
        // Next may succeed with an empty buffer. The continue below goes back to the loop test,
        // which then simply asks again.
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
  // Next free byte of the stream's buffer, with buffer_size_ bytes left from there. Copy moves the
  // two together, so the destructor can hand back exactly buffer_size_ bytes.
  char* buffer_ = nullptr;
  int buffer_size_ = 0;
  // Starts as true so that the first text written also gets the initial indentation.
  bool at_start_of_line_ = true;
  bool failed_ = false;
  int indent_level_;
  const int initial_indent_level_;
  // Message bodies and unknown-field blocks open around the text being written.
  internal::DepthGuard nesting_;
};

namespace {

// Parses bytes that will print nested below the generator's open levels with the budget left
// there, so that nesting read from values (Any, unknown fields) stays within the one limit.
template <typename Target>
bool ParseBelowOpenLevels(const std::string& bytes, internal::DepthGuard* nesting, Target* target) {
  // Fails when no level is left for the embedded message itself. The size check comes before the
  // length is narrowed to int below.
  if (nesting->remaining() < 1 || bytes.size() > internal::kMaxSerializedSize) return false;
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  // One level is kept back for the embedded message, which the caller opens when printing it; its
  // submessages get the rest. With 10 levels remaining the stream's limit is 9.
  input.SetRecursionLimit(nesting->remaining() - 1);
  // A parse can stop early at an end-group tag and still report success, so it also has to be
  // checked that the input was used up to its end.
  return target->ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
}

}  // namespace

// ----- printer -------------------------------------------------------------------------------

TextFormat::Printer::Printer() : default_field_value_printer_(new FastFieldValuePrinter) {}

TextFormat::Printer::~Printer() = default;

// Replaces the current default printer, including one set earlier through
// SetDefaultFieldValuePrinter. Printers registered for single fields stay as they are.
void TextFormat::Printer::SetUseUtf8StringEscaping(bool as_utf8) {
  SetDefaultFieldValuePrinter(as_utf8 ? new FastFieldValuePrinterUtf8Escaping
                                      : new FastFieldValuePrinter);
}

// Takes ownership of `printer` and deletes the previous default. Passing the current default again
// must do nothing, because reset would delete the very object it goes on to keep.
void TextFormat::Printer::SetDefaultFieldValuePrinter(const FastFieldValuePrinter* printer) {
  if (printer == default_field_value_printer_.get()) return;
  default_field_value_printer_.reset(printer);
}

// Takes ownership only when it returns true. On a null argument, or when the field already has a
// printer, the caller still owns `printer`.
bool TextFormat::Printer::RegisterFieldValuePrinter(const FieldDescriptor* field,
                                                    const FastFieldValuePrinter* printer) {
  if (field == nullptr || printer == nullptr) return false;
  // The entry is made with a null pointer first. Wrapping `printer` in the owning pointer before
  // knowing whether the field is new could delete it on the duplicate path, although false tells
  // the caller that it keeps it.
  auto inserted = custom_printers_.emplace(field, nullptr);
  if (!inserted.second) return false;
  inserted.first->second.reset(printer);
  return true;
}

// The printer stays owned by this Printer; the default serves fields without a registered one.
const TextFormat::FastFieldValuePrinter* TextFormat::Printer::ValuePrinterFor(
    const FieldDescriptor* field) const {
  auto it = custom_printers_.find(field);
  return it == custom_printers_.end() ? default_field_value_printer_.get() : it->second.get();
}

bool TextFormat::Printer::Print(const Message& message, io::ZeroCopyOutputStream* output) const {
  TextGenerator generator(output, initial_indent_level_);
  Print(message, &generator);
  // The result tells only whether the stream accepted the text. An Any or an unknown field that
  // cannot be expanded falls back to a plainer form and does not make printing fail.
  return !generator.failed();
}

// Replaces the old content of `output`. The inner Print destroys its generator before returning,
// so the string already has its final length here.
bool TextFormat::Printer::PrintToString(const Message& message, std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  return Print(message, &stream);
}

// Prints a bare value, without field name or line end. `index` counts only for repeated fields,
// and whether a singular field is set is not checked. The generator is declared after the stream
// and so destroyed first, which trims the string as the function returns.
void TextFormat::Printer::PrintFieldValueToString(const Message& message,
                                                  const FieldDescriptor* field, int index,
                                                  std::string* output) const {
  output->clear();
  io::StringOutputStream stream(output);
  TextGenerator generator(&stream, initial_indent_level_);
  PrintFieldValue(message, message.GetReflection(), field, index, &generator);
}

// Prints the fields of one message without braces around them; the caller writes those. PrintField
// and PrintAny call back into this method for nested messages, and the level opened here lets
// ParseBelowOpenLevels know how deep the output already is.
void TextFormat::Printer::Print(const Message& message, TextGenerator* generator) const {
  internal::DepthGuard::Level level(generator->nesting());
  const Reflection* reflection = message.GetReflection();
  // When PrintAny returns false it has written nothing, so the message can still be printed below
  // with its ordinary fields.
  if (expand_any_ && message.GetDescriptor()->full_name() == internal::kAnyFullTypeName &&
      PrintAny(message, generator)) {
    return;
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  if (print_message_fields_in_index_order_) {
    // Gives declaration order with extensions last. A message that declares b = 2 before a = 1
    // prints b first. Extensions from different scopes can share an index; the stable sort then
    // leaves them in the order of ListFields.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldDescriptor* a, const FieldDescriptor* b) {
                       if (a->is_extension() != b->is_extension()) return !a->is_extension();
                       return a->index() < b->index();
                     });
  }
  for (const FieldDescriptor* field : fields) PrintField(message, reflection, field, generator);
  // Unknown fields come after the known ones and follow the order of the unknown set.
  if (!hide_unknown_fields_) PrintUnknownFields(reflection->GetUnknownFields(message), generator);
}

// Writes an Any as [type_url] { contents }. Each check that can fail comes before the first
// output, because Print falls back to the plain form on false and must not start behind
// half-written text.
bool TextFormat::Printer::PrintAny(const Message& message, TextGenerator* generator) const {
  const FieldDescriptor* type_url_field = nullptr;
  const FieldDescriptor* value_field = nullptr;
  if (!internal::GetAnyFieldDescriptors(message, &type_url_field, &value_field)) return false;
  const Reflection* reflection = message.GetReflection();
  const std::string type_url = reflection->GetString(message, type_url_field);
  std::string full_type_name;
  if (!internal::ParseAnyTypeUrl(type_url, &full_type_name)) return false;
  // Searches the pool that the Any's own descriptor comes from, so the contained type has to be
  // known there. If it is not, the type URL and the raw value are printed instead.
  const Descriptor* type =
      message.GetDescriptor()->file()->pool()->FindMessageTypeByName(full_type_name);
  if (type == nullptr) {
    MORRIN_LOG_AT(WARNING, kLogFile) << "Proto type " << type_url << " not found";
    return false;
  }
  // The factory has to outlive `contents`, whose type data it owns. Declared first, it is
  // destroyed last.
  DynamicMessageFactory factory;
  std::unique_ptr<Message> contents(factory.GetPrototype(type)->New());
  // Required fields missing from the contents also lead to the plain form, because
  // ParseFromCodedStream refuses uninitialized messages.
  if (!ParseBelowOpenLevels(reflection->GetString(message, value_field), generator->nesting(),
                            contents.get())) {
    MORRIN_LOG_AT(WARNING, kLogFile) << type_url << ": failed to parse contents";
    return false;
  }
  generator->PrintLiteral("[");
  generator->PrintString(type_url);
  generator->PrintLiteral("]");
  // The braces come from the printer of the Any's value field, so one registered for that field
  // can change them. The index is -1 because there is no repeated element, and the count is passed
  // as 0.
  const FastFieldValuePrinter* printer = ValuePrinterFor(value_field);
  printer->PrintMessageStart(message, -1, 0, single_line_mode_, generator);
  generator->Indent();
  Print(*contents, generator);
  generator->Outdent();
  printer->PrintMessageEnd(message, -1, 0, single_line_mode_, generator);
  return true;
}

// Writes a list such as "r: [1, 2, 3]", which ConsumeField reads back as a bracketed list.
// PrintField sends only numbers, bools and enums here.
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
                                     const FieldDescriptor* field, TextGenerator* generator) const {
  if (use_short_repeated_primitives_ && field->is_repeated() &&
      field->cpp_type() != FieldDescriptor::CPPTYPE_STRING &&
      field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    PrintShortRepeatedField(message, reflection, field, generator);
    return;
  }
  // For a singular field the count is 0 or 1, so the loop below serves both kinds and writes
  // nothing for an unset field.
  int count = 0;
  if (field->is_repeated()) {
    count = reflection->FieldSize(message, field);
  } else if (reflection->HasField(message, field)) {
    count = 1;
  }

  // Map entries are printed in key order, so that equal maps give equal text however their entries
  // are stored. Only these pointers are sorted; the message itself is not changed.
  std::vector<const Message*> map_entries;
  const bool is_map = field->is_map();
  if (is_map) {
    // The first field of a map entry type is the key and the second is the value.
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
    // Value printers get -1 as the index of a singular field. PrintFieldValue ignores the index in
    // that case.
    const int field_index = field->is_repeated() ? i : -1;
    // The name is repeated for each element: a list holding 1 and 2 prints as two entries, "r: 1"
    // and "r: 2".
    PrintFieldName(message, reflection, field, generator);
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const FastFieldValuePrinter* printer = ValuePrinterFor(field);
      const Message& element = is_map ? *map_entries[i]
                               : field->is_repeated()
                                   ? reflection->GetRepeatedMessage(message, field, i)
                                   : reflection->GetMessage(message, field);
      // The opening text goes out before Indent and the closing text after Outdent, so both braces
      // line up with the field name and only the body moves in.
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
  // Numbers bypass the value printers, including custom ones, and extensions lose their brackets.
  // Parsing such text by number needs allow_field_number_.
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
// Picks the repeated or the singular getter by pasting the type name: VALUE(Int32) becomes
// GetRepeatedInt32 with the index, or GetInt32 without it.
#define VALUE(METHOD)                                                \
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
      // A number without a name prints as digits, for example 7. ConsumeFieldValue reads such a
      // number back when the message supports unknown enum values.
      printer->PrintEnum(number, value != nullptr ? value->name() : SimpleItoa(number), generator);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string value = VALUE(String);
      // A limit of 0 or less turns truncation off. The limit counts bytes before escaping, and the
      // marker comes on top of it: with a limit of 5, "abcdefgh" becomes "abcde...<truncated>...".
      // Text cut like this no longer parses back to the original value.
      if (truncate_string_field_longer_than_ > 0 &&
          static_cast<int64_t>(value.size()) > truncate_string_field_longer_than_) {
        value = value.substr(0, static_cast<size_t>(truncate_string_field_longer_than_)) +
                "...<truncated>...";
      }
      // String and bytes fields share one C++ type, so the declared type decides between the two
      // methods, which may escape differently.
      if (field->type() == FieldDescriptor::TYPE_STRING) {
        printer->PrintString(value, generator);
      } else {
        printer->PrintBytes(value, generator);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Reached through PrintFieldValueToString. PrintField handles messages itself, so no braces
      // are written here.
      Print(VALUE(Message), generator);
      break;
#undef VALUE
  }
}

// Unknown fields have no descriptor, so the number stands in for the name and the form of the
// value follows the wire type: decimal for varints, hex for the fixed types, braces for groups.
// Calls itself for nested sets.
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
        // Nothing on the wire says whether the bytes are a message, so whatever parses is shown as
        // one. The string "hi" does: 0x68 is the tag of field 13 as a varint and 0x69 its value,
        // which gives { 13: 105 }. "ab" does not, because 0x61 announces a fixed64 that is
        // missing, so it prints as a quoted string.
        if (!bytes.empty() && ParseBelowOpenLevels(bytes, generator->nesting(), &embedded)) {
          // Worth showing as a message.
          internal::DepthGuard::Level level(generator->nesting());
          // The braces are written directly here, as there is no field for which a value printer
          // could be looked up.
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
        // This branch has already ended its entry, so it goes on with the next field and skips the
        // separator after the switch.
        continue;
      }
      case UnknownField::TYPE_GROUP: {
        // A group is known to be a message and needs no trial parse, but its level still counts
        // for byte fields found inside it.
        internal::DepthGuard::Level level(generator->nesting());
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
    }
    if (single_line_mode_) {
      generator->PrintLiteral(" ");
    } else {
      generator->PrintLiteral("\n");
    }
  }
}

// ----- parser --------------------------------------------------------------------------------

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Changes only ASCII letters and ignores the locale; bytes of 0x80 and above stay as they are.
std::string Lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Converting a double outside the float range is undefined in C++, so these values are turned into
// infinity first: 1e60 becomes inf and -1e60 becomes -inf. NaN is handled separately because it
// fails both comparisons.
float SafeDoubleToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

TextFormat::Finder::~Finder() = default;

// ----- parse info tree -----------------------------------------------------------------------

TextFormat::ParseInfoTree::ParseInfoTree() = default;
TextFormat::ParseInfoTree::~ParseInfoTree() = default;

// `index` counts occurrences in the order they were recorded, starting at 0 for singular fields
// too. An unknown field or an index out of range, including -1, gives a default ParseLocation.
TextFormat::ParseLocation TextFormat::ParseInfoTree::GetLocation(const FieldDescriptor* field,
                                                                 int index) const {
  auto it = locations_.find(field);
  if (it == locations_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) {
    return ParseLocation();
  }
  return it->second[static_cast<size_t>(index)];
}

int TextFormat::ParseInfoTree::GetLocationCount(const FieldDescriptor* field) const {
  auto it = locations_.find(field);
  return it == locations_.end() ? 0 : static_cast<int>(it->second.size());
}

// The returned tree stays owned by this one. The result is null when no nested tree was recorded
// at that index.
const TextFormat::ParseInfoTree* TextFormat::ParseInfoTree::GetTreeForNested(
    const FieldDescriptor* field, int index) const {
  auto it = nested_.find(field);
  if (it == nested_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) {
    return nullptr;
  }
  return it->second[static_cast<size_t>(index)].get();
}

int TextFormat::ParseInfoTree::GetNestedCount(const FieldDescriptor* field) const {
  auto it = nested_.find(field);
  return it == nested_.end() ? 0 : static_cast<int>(it->second.size());
}

void TextFormat::ParseInfoTree::RecordLocation(const FieldDescriptor* field,
                                               ParseLocation location) {
  locations_[field].push_back(location);
}

// The new tree belongs to nested_, and the raw pointer stays valid while more trees are added: the
// vector may move its unique_ptrs, but not the trees they point to.
TextFormat::ParseInfoTree* TextFormat::ParseInfoTree::CreateNested(const FieldDescriptor* field) {
  std::vector<std::unique_ptr<ParseInfoTree>>& trees = nested_[field];
  trees.push_back(std::make_unique<ParseInfoTree>());
  return trees.back().get();
}

class TextFormat::Parser::ParserImpl {
 public:
  // `settings` is kept by reference and has to outlive this object. Parser::Parse ensures that by
  // creating it as a local and passing itself.
  ParserImpl(const Descriptor* root_type, io::ZeroCopyInputStream* input, const Parser& settings)
      : root_type_(root_type),
        settings_(settings),
        parse_info_tree_(settings.parse_info_tree_),
        tokenizer_error_collector_(this),
        tokenizer_(input, &tokenizer_error_collector_) {
    // Accepts values such as 1.5f, and the next line makes # start a comment.
    tokenizer_.set_allow_f_after_float(true);
    tokenizer_.set_comment_style(io::Tokenizer::SH_COMMENT_STYLE);
    if (settings_.allow_relaxed_whitespace_) {
      // Lets a number be followed by a name without a space, so "a:1b:2" is read as two fields.
      // The next line lets string literals run over line ends.
      tokenizer_.set_require_space_after_number(false);
      tokenizer_.set_allow_multiline_strings(true);
    }
    // Loads the first token. The reading methods look at the current token before they advance, so
    // Parse needs one in place.
    tokenizer_.Next();
  }

  bool Parse(Message* output) {
    while (!LookingAtType(io::Tokenizer::TYPE_END)) {
      // Stops at the first field that fails. Fields read before it remain set in `output`.
      if (!ConsumeField(output)) return false;
    }
    // The tokenizer reports bad input through its collector and can go on delivering tokens, so
    // reading may reach the end although an error was reported.
    if (had_errors_) return false;
    if (!settings_.allow_partial_ && !output->IsInitialized()) {
      std::vector<std::string> missing;
      output->FindInitializationErrors(&missing);
      std::string joined;
      for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += missing[i];
      }
      // Missing fields have no place in the text, so the line is -1, which makes Report leave the
      // position out of its log message.
      ReportError(-1, 0, "Message missing required fields: " + joined);
      return false;
    }
    return true;
  }

 private:
  // Sends tokenizer messages through the parser's own methods, so that a tokenizer error also sets
  // had_errors_ and reaches the same collector or log as a parse error.
  class ParserErrorCollector : public io::ErrorCollector {
   public:
    explicit ParserErrorCollector(ParserImpl* parser) : parser_(parser) {}
    void AddError(int line, int column, const std::string& message) override {
      parser_->ReportError(line, column, message);
    }
    void AddWarning(int line, int column, const std::string& message) override {
      parser_->ReportWarning(line, column, message);
    }

   private:
    ParserImpl* parser_;
  };

  void Report(bool error, int line, int column, const std::string& message) {
    io::ErrorCollector* collector = settings_.error_collector_;
    if (collector != nullptr) {
      if (error) {
        collector->AddError(line, column, message);
      } else {
        collector->AddWarning(line, column, message);
      }
      return;
    }
    std::string text = error ? "Error parsing text-format " : "Warning parsing text-format ";
    text += root_type_->full_name();
    if (line >= 0) text += StrCat(": ", line + 1, ":", column + 1);
    text += ": " + message;
    if (error) {
      MORRIN_LOG_AT(ERROR, kLogFile) << text;
    } else {
      MORRIN_LOG_AT(WARNING, kLogFile) << text;
    }
  }
  // Sets the flag that makes Parse return false in the end, even if the caller of this method
  // carries on.
  void ReportError(int line, int column, const std::string& message) {
    had_errors_ = true;
    Report(true, line, column, message);
  }
  void ReportWarning(int line, int column, const std::string& message) {
    Report(false, line, column, message);
  }
  // Uses the position of the current token, so it has to be called before moving past the token it
  // complains about.
  void ReportError(const std::string& message) {
    ReportError(tokenizer_.current().line, tokenizer_.current().column, message);
  }
  void ReportWarning(const std::string& message) {
    ReportWarning(tokenizer_.current().line, tokenizer_.current().column, message);
  }

  // Compares the raw token text. String tokens keep their quotes, so a string value of "}" is not
  // mistaken for the end of a body.
  bool LookingAt(const std::string& text) const { return tokenizer_.current().text == text; }
  bool LookingAtType(io::Tokenizer::TokenType type) const {
    return tokenizer_.current().type == type;
  }
  // Moves on only when the token matches and reports nothing otherwise, which suits optional
  // tokens and choices between forms. Consume is the version for tokens that must be there.
  bool TryConsume(const std::string& text) {
    if (!LookingAt(text)) return false;
    tokenizer_.Next();
    return true;
  }
  bool Consume(const std::string& text) {
    if (TryConsume(text)) return true;
    ReportError("Expected " + Quoted(text) + ", found " + Quoted(tokenizer_.current().text) + ".");
    return false;
  }
  // Returns the closing token that belongs to the opening one, so a body begun with < has to end
  // with > and one begun with { with a closing brace.
  bool ConsumeMessageDelimiter(std::string* delimiter) {
    if (TryConsume("<")) {
      *delimiter = ">";
      return true;
    }
    if (!Consume("{")) return false;
    *delimiter = "}";
    return true;
  }

  // A number passes as a name when fields may be given by number, and also when unknown fields are
  // allowed, so that printed unknown fields such as "60: 6" can be read and skipped.
  bool ConsumeIdentifier(std::string* identifier) {
    if (LookingAtType(io::Tokenizer::TYPE_IDENTIFIER) ||
        ((settings_.allow_field_number_ || settings_.allow_unknown_field_) &&
         LookingAtType(io::Tokenizer::TYPE_INTEGER))) {
      *identifier = tokenizer_.current().text;
      tokenizer_.Next();
      return true;
    }
    ReportError("Expected identifier, got: " + tokenizer_.current().text);
    return false;
  }
  // Each dot is a token of its own, so spaces around the dots are accepted, while `name` is put
  // together without them.
  bool ConsumeFullTypeName(std::string* name) {
    if (!ConsumeIdentifier(name)) return false;
    while (TryConsume(".")) {
      std::string part;
      if (!ConsumeIdentifier(&part)) return false;
      *name += "." + part;
    }
    return true;
  }
  // Joins string literals that follow each other: "ab" 'cd' gives abcd. Quotes and escapes are
  // resolved by ParseStringAppend, so the result can hold any bytes.
  bool ConsumeString(std::string* text) {
    if (!LookingAtType(io::Tokenizer::TYPE_STRING)) {
      ReportError("Expected string, got: " + tokenizer_.current().text);
      return false;
    }
    text->clear();
    while (LookingAtType(io::Tokenizer::TYPE_STRING)) {
      io::Tokenizer::ParseStringAppend(tokenizer_.current().text, text);
      tokenizer_.Next();
    }
    return true;
  }
  bool ConsumeUnsignedInteger(uint64_t max_value, uint64_t* value) {
    if (!LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
      ReportError("Expected integer, got: " + tokenizer_.current().text);
      return false;
    }
    // The limit is given by the caller, so one method serves bool, 32-bit and 64-bit fields. The
    // token is not consumed on failure, so the error points at the number.
    if (!io::Tokenizer::ParseInteger(tokenizer_.current().text, max_value, value)) {
      ReportError("Integer out of range (" + tokenizer_.current().text + ")");
      return false;
    }
    tokenizer_.Next();
    return true;
  }
  // Up to `max_value`, or one more after a "-".
  bool ConsumeSignedInteger(uint64_t max_value, int64_t* value) {
    // The minus sign is a separate token. For int32 the limit is 2147483647, or 2147483648 after a
    // minus. The value is negated while still unsigned, because the magnitude of the smallest
    // int64 does not fit into an int64.
    const bool negative = TryConsume("-");
    uint64_t magnitude = 0;
    if (!ConsumeUnsignedInteger(max_value + (negative ? 1 : 0), &magnitude)) return false;
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }
  bool ConsumeDouble(double* value) {
    const bool negative = TryConsume("-");
    const io::Tokenizer::Token& token = tokenizer_.current();
    // Integers are converted by strtod and not by ParseInteger, so whole numbers larger than a
    // uint64 still work for float and double fields.
    if (token.type == io::Tokenizer::TYPE_INTEGER) {
      const std::string& text = token.text;
      // Refuses octal and hex forms such as 010 and 0x10, which would have to mean 8 and 16 to
      // agree with integer fields. A single 0 passes.
      if (text.size() > 1 && text[0] == '0') {
        ReportError("Expect a decimal number, got: " + text);
        return false;
      }
      *value = io::NoLocaleStrtod(text.c_str(), nullptr);
    } else if (token.type == io::Tokenizer::TYPE_FLOAT) {
      *value = io::Tokenizer::ParseFloat(token.text);
    } else if (token.type == io::Tokenizer::TYPE_IDENTIFIER) {
      // The special values are matched without regard to case, so Inf and NaN work. The sign was
      // taken earlier, which makes -inf work too.
      const std::string text = Lowercase(token.text);
      if (text == "inf" || text == "infinity") {
        *value = std::numeric_limits<double>::infinity();
      } else if (text == "nan") {
        *value = std::numeric_limits<double>::quiet_NaN();
      } else {
        ReportError("Expected double, got: " + text);
        return false;
      }
    } else {
      ReportError("Expected double, got: " + token.text);
      return false;
    }
    // `token` refers to the tokenizer's current token, so it must not be used after this call.
    tokenizer_.Next();
    if (negative) *value = -*value;
    return true;
  }

  static std::string NameOf(const FieldDescriptor* field) {
    return field->is_extension() ? field->full_name() : field->name();
  }

  // Reads one entry: a name, its value and an optional separator. Takes one of three ways: an
  // expanded Any, a field that is found and stored, or an unknown or reserved field that is
  // skipped. On false the message keeps whatever was stored before the failure.
  bool ConsumeField(Message* message) {
    const Reflection* reflection = message->GetReflection();
    const Descriptor* descriptor = message->GetDescriptor();
    // Taken before the name is read, so the recorded location is the start of the entry and not of
    // its value.
    const ParseLocation location{tokenizer_.current().line, tokenizer_.current().column};

    const FieldDescriptor* any_type_url_field = nullptr;
    const FieldDescriptor* any_value_field = nullptr;
    // Inside an Any a bracket introduces a type URL and not an extension. The Any check comes
    // first because TryConsume would already swallow the bracket for other messages.
    if (internal::GetAnyFieldDescriptors(*message, &any_type_url_field, &any_value_field) &&
        TryConsume("[")) {
      std::string prefix;
      std::string full_type_name;
      if (!ConsumeAnyTypeUrl(&prefix, &full_type_name)) return false;
      if (!Consume("]")) return false;
      TryConsume(":");
      std::string serialized;
      if (!ConsumeAnyValue(descriptor, full_type_name, &serialized)) return false;
      // With overwrites not allowed, an expanded value is refused when the Any already has a type
      // URL or a value, whether these came from an earlier expansion or from the plain fields.
      if (!settings_.allow_singular_overwrites_ &&
          (reflection->HasField(*message, any_type_url_field) ||
           reflection->HasField(*message, any_value_field))) {
        ReportError("Non-repeated Any specified multiple times.");
        return false;
      }
      // Stores the contents in their binary form, the way an Any keeps them, together with the
      // full URL.
      reflection->SetString(message, any_type_url_field, prefix + full_type_name);
      reflection->SetString(message, any_value_field, serialized);
      ConsumeSeparator();
      return true;
    }

    const FieldDescriptor* field = nullptr;
    bool reserved = false;
    std::string name;
    if (TryConsume("[")) {
      if (!ConsumeFullTypeName(&name) || !Consume("]")) return false;
      // A finder set by the caller replaces the built-in lookup completely; when it returns null,
      // reflection is not asked.
      field = settings_.finder_ != nullptr ? settings_.finder_->FindExtension(message, name)
                                           : reflection->FindKnownExtensionByName(name);
      if (field == nullptr) {
        const std::string error = "Extension " + Quoted(name) +
                                  " is not defined or is not an extension of " +
                                  Quoted(descriptor->full_name()) + ".";
        if (!settings_.allow_unknown_field_) {
          ReportError(error);
          return false;
        }
        ReportWarning(error);
      }
    } else {
      if (!ConsumeIdentifier(&name)) return false;
      uint64_t number = 0;
      // Names made of digits are looked up by number only when the settings allow it. Text with a
      // leading zero, or a number above the int32 maximum, is treated as a name instead.
      if (settings_.allow_field_number_ && LooksDecimal(name) &&
          io::Tokenizer::ParseInteger(name, std::numeric_limits<int32_t>::max(), &number)) {
        const int n = static_cast<int>(number);
        // An extension can be given by its bare number, without brackets. If no extension with
        // that number is known, the field counts as unknown.
        if (descriptor->IsExtensionNumber(n)) {
          field = reflection->FindKnownExtensionByNumber(n);
        } else if (descriptor->IsReservedNumber(n)) {
          reserved = true;
        } else {
          field = descriptor->FindFieldByNumber(n);
        }
      } else {
        field = descriptor->FindFieldByName(name);
        if (field == nullptr) {
          // Groups are written with their type's capitals.
          const FieldDescriptor* lower = descriptor->FindFieldByName(Lowercase(name));
          if (lower != nullptr && lower->type() == FieldDescriptor::TYPE_GROUP) field = lower;
        }
        // A group has to be written with its type's exact name: for a field grp of type Grp, "Grp"
        // is accepted and "grp" is dropped here, even though the name lookup found it. The
        // case-insensitive lookup below can bring it back.
        if (field != nullptr && field->type() == FieldDescriptor::TYPE_GROUP &&
            field->message_type()->name() != name) {
          field = nullptr;
        }
        if (field == nullptr && settings_.allow_case_insensitive_field_) {
          field = descriptor->FindFieldByLowercaseName(Lowercase(name));
        }
        if (field == nullptr && descriptor->IsReservedName(name)) reserved = true;
      }
      // Reserved names and numbers are skipped without a warning, whatever allow_unknown_field_
      // says. Text that uses a deleted but reserved field therefore still parses.
      if (field == nullptr && !reserved) {
        const std::string error = "Message type " + Quoted(descriptor->full_name()) +
                                  " has no field named " + Quoted(name) + ".";
        if (!settings_.allow_unknown_field_) {
          ReportError(error);
          return false;
        }
        ReportWarning(error);
      }
    }

    // Without a descriptor the value's type is not known, so its extent is found from the syntax
    // alone and nothing is stored.
    if (field == nullptr) {
      if (!SkipFieldBody()) return false;
      ConsumeSeparator();
      return true;
    }

    // Checked before the value is read, so an error leaves the first value in place. Repeated
    // fields may come up any number of times.
    if (!settings_.allow_singular_overwrites_) {
      if (!field->is_repeated() && reflection->HasField(*message, field)) {
        ReportError("Non-repeated field " + Quoted(NameOf(field)) +
                    " is specified multiple times.");
        return false;
      }
      const OneofDescriptor* oneof = field->containing_oneof();
      // The same field given twice was refused just above, so a set oneof here means that a
      // different member was given.
      if (oneof != nullptr && reflection->HasOneof(*message, oneof)) {
        const FieldDescriptor* other = reflection->GetOneofFieldDescriptor(*message, oneof);
        ReportError("Field " + Quoted(NameOf(field)) + " is specified along with field " +
                    Quoted(NameOf(other)) + ", another member of oneof " + Quoted(oneof->name()) +
                    ".");
        return false;
      }
    }

    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // The colon is optional before a message body: "m { }" and "m: { }" both work. Other types
      // need it, as the else branch shows.
      const bool had_colon = TryConsume(":");
      if (had_colon && field->options().weak() && LookingAtType(io::Tokenizer::TYPE_STRING)) {
        std::string serialized;
        if (!ConsumeString(&serialized)) return false;
        Message* sub = field->is_repeated() ? reflection->AddMessage(message, field)
                                            : reflection->MutableMessage(message, field);
        sub->ParseFromString(serialized);
        ConsumeSeparator();
        return true;
      }
    } else if (!Consume(":")) {
      return false;
    }

    // Repeated fields accept a list, for messages too. "r: [1, 2]" adds two elements and "r: []"
    // none, while a trailing comma fails because a value must follow it. Without the bracket one
    // element is added, and the next entry of the same name adds another.
    if (field->is_repeated() && TryConsume("[")) {
      if (!TryConsume("]")) {
        while (true) {
          if (!ConsumeValueOrBody(message, reflection, field)) return false;
          if (TryConsume("]")) break;
          if (!Consume(",")) return false;
        }
      }
    } else if (!ConsumeValueOrBody(message, reflection, field)) {
      return false;
    }

    ConsumeSeparator();
    // Using a deprecated field gives a warning and does not make the parse fail.
    if (field->options().deprecated()) {
      ReportWarning("text format contains deprecated field " + Quoted(NameOf(field)));
    }
    // An entry gets one location even if it holds a list, while each message body gets its own
    // nested tree. "r [{}, {}]" records one location and two trees, so the two counts can differ.
    if (parse_info_tree_ != nullptr) parse_info_tree_->RecordLocation(field, location);
    return true;
  }

  // Refuses leading zeros, which ParseInteger would read as octal or hex: "0" and "12" pass, "012"
  // and "0x1" do not.
  static bool LooksDecimal(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
    }
    return text.size() == 1 || text[0] != '0';
  }

  // Accepts at most one separator, and none is fine too, since the next entry is recognized by its
  // name.
  void ConsumeSeparator() {
    if (!TryConsume(";")) TryConsume(",");
  }

  bool ConsumeValueOrBody(Message* message, const Reflection* reflection,
                          const FieldDescriptor* field) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      return ConsumeFieldValue(message, reflection, field);
    }
    std::string delimiter;
    if (!ConsumeMessageDelimiter(&delimiter)) return false;
    Message* sub = field->is_repeated() ? reflection->AddMessage(message, field)
                                        : reflection->MutableMessage(message, field);
    // While the body is read, locations must go into the tree of the submessage. The parent is put
    // back whether or not the body succeeds, so later entries are recorded under the right
    // message. Without a tree the pointer stays null at all depths.
    ParseInfoTree* parent = parse_info_tree_;
    if (parent != nullptr) parse_info_tree_ = parent->CreateNested(field);
    const bool ok = ConsumeMessageBody(sub, delimiter);
    parse_info_tree_ = parent;
    return ok;
  }

  // Bodies, skipped bodies and skipped lists all count against one limit.
  bool WithinNestingLimit(const internal::DepthGuard::Level& level) {
    if (level.within_limit()) return true;
    ReportError(StrCat("Message is nested more than ", depth_.limit(), " levels deep."));
    return false;
  }

  bool ConsumeMessageBody(Message* message, const std::string& delimiter) {
    // The level is released when the method returns, also on errors, so sibling bodies do not add
    // up; only bodies inside each other do.
    internal::DepthGuard::Level level(&depth_);
    if (!WithinNestingLimit(level)) return false;
    // Stops at either closing token and leaves it to Consume to check that it is the right one, so
    // "{ a: 1 >" gives an error naming the expected brace. At the end of the input ConsumeField
    // fails, which ends the loop.
    while (!LookingAt(">") && !LookingAt("}")) {
      if (!ConsumeField(message)) return false;
    }
    return Consume(delimiter);
  }

  bool ConsumeAnyTypeUrl(std::string* prefix, std::string* full_type_name) {
    std::string part;
    // The host part has to be three identifiers joined by dots and followed by a slash, as in
    // a.b.c/pkg.Type. Only after the whole URL is read is the prefix compared with the two that
    // are supported.
    for (int i = 0; i < 3; ++i) {
      if (!ConsumeIdentifier(&part)) return false;
      *prefix += part;
      if (i < 2) {
        if (!Consume(".")) return false;
        *prefix += ".";
      }
    }
    if (!Consume("/")) return false;
    *prefix += "/";
    if (!ConsumeFullTypeName(full_type_name)) return false;
    if (*prefix != internal::kTypeUrlPrefix && *prefix != internal::kAlternateTypeUrlPrefix) {
      const std::string first(internal::kTypeUrlPrefix);
      const std::string second(internal::kAlternateTypeUrlPrefix);
      // The known prefixes end in a slash, which is cut off for the message.
      ReportError("TextFormat::Parser for Any supports only " + first.substr(0, first.size() - 1) +
                  " and " + second.substr(0, second.size() - 1) + ", but found " + Quoted(*prefix));
      return false;
    }
    return true;
  }

  // Reads the body as a dynamic message of the named type and returns it serialized. The type is
  // searched in the pool of the Any's own descriptor, as PrintAny does.
  bool ConsumeAnyValue(const Descriptor* any_type, const std::string& full_type_name,
                       std::string* serialized) {
    const Descriptor* type = any_type->file()->pool()->FindMessageTypeByName(full_type_name);
    if (type == nullptr) {
      ReportError("Could not find type " + Quoted(full_type_name) +
                  " stored in morrin.protobuf.Any.");
      return false;
    }
    // Declared before `value` so that it is destroyed after it; a dynamic message must not outlive
    // its factory.
    DynamicMessageFactory factory;
    std::unique_ptr<Message> value(factory.GetPrototype(type)->New());
    std::string delimiter;
    // The value's fields belong to no field of the tree's message.
    ParseInfoTree* outer_tree = parse_info_tree_;
    // With a null tree, nested bodies create no trees and record no locations. The old pointer
    // returns right after the body, before any of the exits below.
    parse_info_tree_ = nullptr;
    const bool read =
        ConsumeMessageDelimiter(&delimiter) && ConsumeMessageBody(value.get(), delimiter);
    parse_info_tree_ = outer_tree;
    if (!read) return false;
    // Missing required fields inside the Any are accepted under the same setting that Parse
    // applies to the outer message.
    if (settings_.allow_partial_) return value->SerializePartialToString(serialized);
    if (!value->IsInitialized()) {
      ReportError("Value of type " + Quoted(full_type_name) +
                  " stored in morrin.protobuf.Any has missing required fields");
      return false;
    }
    return value->SerializeToString(serialized);
  }

  bool ConsumeFieldValue(Message* message, const Reflection* reflection,
                         const FieldDescriptor* field) {
    const bool repeated = field->is_repeated();
// Adds to a repeated field or sets a singular one, pasting the type name into the method:
// SET_FIELD(Int32, v) calls AddInt32 or SetInt32.
#define SET_FIELD(METHOD, VALUE)                    \
  if (repeated) {                                   \
    reflection->Add##METHOD(message, field, VALUE); \
  } else {                                          \
    reflection->Set##METHOD(message, field, VALUE); \
  }
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: {
        int64_t value = 0;
        // The range is checked during reading, so the cast below cannot lose bits.
        if (!ConsumeSignedInteger(std::numeric_limits<int32_t>::max(), &value)) return false;
        SET_FIELD(Int32, static_cast<int32_t>(value));
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64: {
        int64_t value = 0;
        if (!ConsumeSignedInteger(std::numeric_limits<int64_t>::max(), &value)) return false;
        SET_FIELD(Int64, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT32: {
        uint64_t value = 0;
        // A minus sign is not consumed for unsigned fields; it fails as "Expected integer".
        if (!ConsumeUnsignedInteger(std::numeric_limits<uint32_t>::max(), &value)) return false;
        SET_FIELD(UInt32, static_cast<uint32_t>(value));
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT64: {
        uint64_t value = 0;
        if (!ConsumeUnsignedInteger(std::numeric_limits<uint64_t>::max(), &value)) return false;
        SET_FIELD(UInt64, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        double value = 0;
        if (!ConsumeDouble(&value)) return false;
        SET_FIELD(Double, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_FLOAT: {
        double value = 0;
        if (!ConsumeDouble(&value)) return false;
        // The text is read as a double and then narrowed, so a value too large for a float becomes
        // infinity and is not an error.
        SET_FIELD(Float, SafeDoubleToFloat(value));
        break;
      }
      case FieldDescriptor::CPPTYPE_BOOL: {
        bool value = false;
        // Integers are taken first and limited to 1, so 0 and 1 are accepted and 2 is out of
        // range. Words are case-sensitive: True and t work, TRUE does not.
        if (LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
          uint64_t number = 0;
          if (!ConsumeUnsignedInteger(1, &number)) return false;
          value = number == 1;
        } else {
          std::string text;
          if (!ConsumeIdentifier(&text)) return false;
          if (text == "true" || text == "True" || text == "t") {
            value = true;
          } else if (text == "false" || text == "False" || text == "f") {
            value = false;
          } else {
            ReportError("Invalid value for boolean field " + Quoted(field->name()) +
                        ". Value: " + Quoted(text) + ".");
            return false;
          }
        }
        SET_FIELD(Bool, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string value;
        if (!ConsumeString(&value)) return false;
        SET_FIELD(String, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_ENUM: {
        const EnumDescriptor* enum_type = field->enum_type();
        const EnumValueDescriptor* value = nullptr;
        std::string text;
        int64_t number = 0;
        // An enum value can be a name or a number, including a negative one. Both ways leave
        // `text` filled in for the error message below.
        if (LookingAtType(io::Tokenizer::TYPE_IDENTIFIER)) {
          text = tokenizer_.current().text;
          tokenizer_.Next();
          value = enum_type->FindValueByName(text);
        } else if (LookingAt("-") || LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
          if (!ConsumeSignedInteger(std::numeric_limits<int32_t>::max(), &number)) return false;
          text = SimpleItoa(static_cast<long long>(number));
          value = enum_type->FindValueByNumber(static_cast<int>(number));
          if (value == nullptr && reflection->SupportsUnknownEnumValues()) {
            // Open enums keep numbers without a name, as the binary format does.
            SET_FIELD(EnumValue, static_cast<int>(number));
            break;
          }
        } else {
          ReportError("Expected integer or identifier, got: " + tokenizer_.current().text);
          return false;
        }
        if (value == nullptr) {
          const std::string error = "Unknown enumeration value of " + Quoted(text) + " for field " +
                                    Quoted(field->name()) + ".";
          // The value is dropped with a warning and parsing goes on. A singular field stays as it
          // was, and a repeated one gets no element, so "e: [A, NOPE]" stores only A.
          if (settings_.allow_unknown_enum_) {
            ReportWarning(error);
            return true;
          }
          ReportError(error);
          return false;
        }
        SET_FIELD(Enum, value);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return false;  // bodies are read by the caller
    }
#undef SET_FIELD
    return true;
  }

  // ----- skipping unknown and reserved fields -----

  bool SkipFieldBody() {
    // After a colon, anything but an opening brace or angle bracket is a plain value or a list.
    // Without a colon only a message body can follow.
    if (TryConsume(":") && !LookingAt("{") && !LookingAt("<")) return SkipFieldValue();
    return SkipFieldMessage();
  }

  // Walks the body like ConsumeMessageBody but looks nothing up, so names can be anything that is
  // written correctly. It still needs matching delimiters and counts against the nesting limit.
  bool SkipFieldMessage() {
    std::string delimiter;
    if (!ConsumeMessageDelimiter(&delimiter)) return false;
    internal::DepthGuard::Level level(&depth_);
    if (!WithinNestingLimit(level)) return false;
    while (!LookingAt(">") && !LookingAt("}")) {
      std::string name;
      if (TryConsume("[")) {
        if (!ConsumeFullTypeName(&name) || !Consume("]")) return false;
      } else if (!ConsumeIdentifier(&name)) {
        return false;
      }
      if (!SkipFieldBody()) return false;
      ConsumeSeparator();
    }
    return Consume(delimiter);
  }

  bool SkipFieldValue() {
    // Strings that follow each other form one value, just as in ConsumeString.
    if (LookingAtType(io::Tokenizer::TYPE_STRING)) {
      while (LookingAtType(io::Tokenizer::TYPE_STRING)) tokenizer_.Next();
      return true;
    }
    if (TryConsume("[")) {
      // Lists can contain lists here, because no descriptor rules it out, and this method calls
      // itself for them. Each one therefore takes a level; without that, a long run of opening
      // brackets could exhaust the stack.
      internal::DepthGuard::Level level(&depth_);
      if (!WithinNestingLimit(level)) return false;
      if (TryConsume("]")) return true;
      while (true) {
        const bool ok = LookingAt("{") || LookingAt("<") ? SkipFieldMessage() : SkipFieldValue();
        if (!ok) return false;
        if (TryConsume("]")) return true;
        if (!Consume(",")) return false;
      }
    }
    const bool negative = TryConsume("-");
    if (LookingAtType(io::Tokenizer::TYPE_INTEGER) || LookingAtType(io::Tokenizer::TYPE_FLOAT)) {
      tokenizer_.Next();
      return true;
    }
    if (LookingAtType(io::Tokenizer::TYPE_IDENTIFIER)) {
      const std::string text = Lowercase(tokenizer_.current().text);
      // After a minus sign the only words that make sense are the special float values: -inf
      // passes and -true is an error. Without the sign any word is skipped, as it may be an enum
      // name.
      if (negative && text != "inf" && text != "infinity" && text != "nan") {
        ReportError("Invalid float number: " + text);
        return false;
      }
      tokenizer_.Next();
      return true;
    }
    return false;
  }

  const Descriptor* const root_type_;
  const Parser& settings_;
  // The tree of the message being read; null when none is kept.
  ParseInfoTree* parse_info_tree_;
  // Declared before tokenizer_, which receives its address during construction and uses it to
  // report errors, so it is built first and destroyed last.
  ParserErrorCollector tokenizer_error_collector_;
  io::Tokenizer tokenizer_;
  bool had_errors_ = false;
  // Shared by bodies that are read, skipped or inside an Any, so mixing them does not give extra
  // depth.
  internal::DepthGuard depth_;
};

TextFormat::Parser::Parser() = default;
TextFormat::Parser::~Parser() = default;

// Whatever `output` held is cleared first, so this replaces and does not merge. When it returns
// false, `output` can hold the part that was read before the error.
bool TextFormat::Parser::Parse(io::ZeroCopyInputStream* input, Message* output) {
  output->Clear();
  ParserImpl parser(output->GetDescriptor(), input, *this);
  return parser.Parse(output);
}

bool TextFormat::Parser::ParseFromString(const std::string& input, Message* output) {
  // The stream reads straight from `input` without copying it, which works because parsing is
  // finished before this method returns.
  io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  return Parse(&stream, output);
}

bool TextFormat::Parse(io::ZeroCopyInputStream* input, Message* output) {
  // Uses a Parser with default settings that lives for this call only. Callers who need a finder,
  // an error collector or relaxed rules have to set up their own Parser.
  return Parser().Parse(input, output);
}

bool TextFormat::ParseFromString(const std::string& input, Message* output) {
  return Parser().ParseFromString(input, output);
}

// ----- conveniences --------------------------------------------------------------------------

bool TextFormat::Print(const Message& message, io::ZeroCopyOutputStream* output) {
  // Builds a Printer with default settings for this one call, so custom value printers have no
  // effect here.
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
