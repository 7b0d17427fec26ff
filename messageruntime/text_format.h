// The text format: printing and parsing messages, fields and field values through reflection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morrin {
namespace protobuf {

class FieldDescriptor;
class Message;
class Reflection;
class UnknownFieldSet;

namespace io {
class ErrorCollector;
class ZeroCopyInputStream;
class ZeroCopyOutputStream;
}  // namespace io

class TextFormat {
 public:
  // Where printed text goes; indentation is the generator's business.
  class BaseTextGenerator {
   public:
    virtual ~BaseTextGenerator();
    virtual void Print(const char* text, size_t size) = 0;
    void PrintString(const std::string& text) { Print(text.data(), text.size()); }
    template <size_t n>
    void PrintLiteral(const char (&text)[n]) {
      Print(text, n - 1);
    }
  };

  // Formats values; a printer may install its own per field.
  class FastFieldValuePrinter {
   public:
    FastFieldValuePrinter();
    virtual ~FastFieldValuePrinter();
    FastFieldValuePrinter(const FastFieldValuePrinter&) = delete;
    FastFieldValuePrinter& operator=(const FastFieldValuePrinter&) = delete;
    virtual void PrintBool(bool value, BaseTextGenerator* generator) const;
    virtual void PrintInt32(int32_t value, BaseTextGenerator* generator) const;
    virtual void PrintUInt32(uint32_t value, BaseTextGenerator* generator) const;
    virtual void PrintInt64(int64_t value, BaseTextGenerator* generator) const;
    virtual void PrintUInt64(uint64_t value, BaseTextGenerator* generator) const;
    virtual void PrintFloat(float value, BaseTextGenerator* generator) const;
    virtual void PrintDouble(double value, BaseTextGenerator* generator) const;
    virtual void PrintString(const std::string& value, BaseTextGenerator* generator) const;
    virtual void PrintBytes(const std::string& value, BaseTextGenerator* generator) const;
    virtual void PrintEnum(int32_t value, const std::string& name,
                           BaseTextGenerator* generator) const;
    virtual void PrintFieldName(const Message& message, const Reflection* reflection,
                                const FieldDescriptor* field, BaseTextGenerator* generator) const;
    virtual void PrintMessageStart(const Message& message, int field_index, int field_count,
                                   bool single_line_mode, BaseTextGenerator* generator) const;
    virtual void PrintMessageEnd(const Message& message, int field_index, int field_count,
                                 bool single_line_mode, BaseTextGenerator* generator) const;
  };

  class Printer {
   public:
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    bool Print(const Message& message, io::ZeroCopyOutputStream* output) const;
    bool PrintToString(const Message& message, std::string* output) const;
    // Element `index` of a repeated field; a singular field ignores it. A message value prints
    // as its fields, without braces.
    void PrintFieldValueToString(const Message& message, const FieldDescriptor* field, int index,
                                 std::string* output) const;

    void SetInitialIndentLevel(int level) { initial_indent_level_ = level; }
    void SetSingleLineMode(bool single_line_mode) { single_line_mode_ = single_line_mode; }
    void SetUseFieldNumber(bool use_field_number) { use_field_number_ = use_field_number; }
    void SetUseShortRepeatedPrimitives(bool use) { use_short_repeated_primitives_ = use; }
    void SetHideUnknownFields(bool hide) { hide_unknown_fields_ = hide; }
    void SetPrintMessageFieldsInIndexOrder(bool in_index_order) {
      print_message_fields_in_index_order_ = in_index_order;
    }
    void SetExpandAny(bool expand) { expand_any_ = expand; }
    void SetTruncateStringFieldLongerThan(int64_t size) {
      truncate_string_field_longer_than_ = size;
    }
    // Replaces the default value printer by a plain or a UTF-8-keeping one.
    void SetUseUtf8StringEscaping(bool as_utf8);
    // Takes ownership; the previous default printer is deleted unless it is the same object.
    void SetDefaultFieldValuePrinter(const FastFieldValuePrinter* printer);
    // Takes ownership when it returns true; false when the field already has a printer.
    bool RegisterFieldValuePrinter(const FieldDescriptor* field,
                                   const FastFieldValuePrinter* printer);

   private:
    class TextGenerator;

    void Print(const Message& message, TextGenerator* generator) const;
    bool PrintAny(const Message& message, TextGenerator* generator) const;
    void PrintField(const Message& message, const Reflection* reflection,
                    const FieldDescriptor* field, TextGenerator* generator) const;
    void PrintShortRepeatedField(const Message& message, const Reflection* reflection,
                                 const FieldDescriptor* field, TextGenerator* generator) const;
    void PrintFieldName(const Message& message, const Reflection* reflection,
                        const FieldDescriptor* field, TextGenerator* generator) const;
    void PrintFieldValue(const Message& message, const Reflection* reflection,
                         const FieldDescriptor* field, int index, TextGenerator* generator) const;
    void PrintUnknownFields(const UnknownFieldSet& unknown_fields, TextGenerator* generator) const;
    const FastFieldValuePrinter* ValuePrinterFor(const FieldDescriptor* field) const;

    int initial_indent_level_ = 0;
    bool single_line_mode_ = false;
    bool use_field_number_ = false;
    bool use_short_repeated_primitives_ = false;
    bool hide_unknown_fields_ = false;
    bool print_message_fields_in_index_order_ = false;
    bool expand_any_ = false;
    int64_t truncate_string_field_longer_than_ = 0;
    std::unique_ptr<const FastFieldValuePrinter> default_field_value_printer_;
    std::map<const FieldDescriptor*, std::unique_ptr<const FastFieldValuePrinter>> custom_printers_;
  };

  // A 0-based position in parsed text.
  struct ParseLocation {
    int line = -1;
    int column = -1;
  };

  // Where a parse met each field: the position of its name at every occurrence, and for a
  // message field one nested tree per message value, both in the order parsed. Skipped fields
  // and the bodies of Any values in square brackets record nothing.
  class ParseInfoTree {
   public:
    ParseInfoTree();
    ~ParseInfoTree();
    ParseInfoTree(const ParseInfoTree&) = delete;
    ParseInfoTree& operator=(const ParseInfoTree&) = delete;

    // The field's `index`th recorded position; line and column -1 when there is none.
    ParseLocation GetLocation(const FieldDescriptor* field, int index) const;
    int GetLocationCount(const FieldDescriptor* field) const;
    // The `index`th message value's tree; null when there is none.
    const ParseInfoTree* GetTreeForNested(const FieldDescriptor* field, int index) const;
    int GetNestedCount(const FieldDescriptor* field) const;

   private:
    friend class TextFormat;

    void RecordLocation(const FieldDescriptor* field, ParseLocation location);
    ParseInfoTree* CreateNested(const FieldDescriptor* field);

    std::map<const FieldDescriptor*, std::vector<ParseLocation>> locations_;
    std::map<const FieldDescriptor*, std::vector<std::unique_ptr<ParseInfoTree>>> nested_;
  };

  // Looks up extensions by the name written in square brackets.
  class Finder {
   public:
    virtual ~Finder();
    virtual const FieldDescriptor* FindExtension(Message* message,
                                                 const std::string& name) const = 0;
  };

  class Parser {
   public:
    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Clears the message, then reads all of the input into it.
    bool Parse(io::ZeroCopyInputStream* input, Message* output);
    bool ParseFromString(const std::string& input, Message* output);

    // Not owned; without one, errors and warnings are logged.
    void RecordErrorsTo(io::ErrorCollector* error_collector) { error_collector_ = error_collector; }
    // Not owned; without one, the message's reflection finds known extensions.
    void SetFinder(const Finder* finder) { finder_ = finder; }
    // Not owned; each parse adds the positions it meets. Null records nothing.
    void WriteLocationsTo(ParseInfoTree* tree) { parse_info_tree_ = tree; }
    void AllowPartialMessage(bool allow) { allow_partial_ = allow; }
    void AllowCaseInsensitiveField(bool allow) { allow_case_insensitive_field_ = allow; }
    void AllowUnknownField(bool allow) { allow_unknown_field_ = allow; }
    void AllowUnknownEnum(bool allow) { allow_unknown_enum_ = allow; }
    void AllowFieldNumber(bool allow) { allow_field_number_ = allow; }
    void AllowRelaxedWhitespace(bool allow) { allow_relaxed_whitespace_ = allow; }
    void AllowSingularOverwrites(bool allow) { allow_singular_overwrites_ = allow; }

   private:
    class ParserImpl;

    io::ErrorCollector* error_collector_ = nullptr;
    const Finder* finder_ = nullptr;
    ParseInfoTree* parse_info_tree_ = nullptr;
    bool allow_partial_ = false;
    bool allow_case_insensitive_field_ = false;
    bool allow_unknown_field_ = false;
    bool allow_unknown_enum_ = false;
    bool allow_field_number_ = false;
    bool allow_relaxed_whitespace_ = false;
    bool allow_singular_overwrites_ = false;
  };

  static bool Parse(io::ZeroCopyInputStream* input, Message* output);
  static bool ParseFromString(const std::string& input, Message* output);

  static bool Print(const Message& message, io::ZeroCopyOutputStream* output);
  static bool PrintToString(const Message& message, std::string* output);
  static void PrintFieldValueToString(const Message& message, const FieldDescriptor* field,
                                      int index, std::string* output);
};

}  // namespace protobuf
}  // namespace morrin
