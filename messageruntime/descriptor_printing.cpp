// Descriptors back to schema text: fields, messages, oneofs, enums and their options.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "messageruntime/depth_guard.h"
#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/stubs/strutil.h"
#include "messageruntime/stubs/substitute.h"
#include "messageruntime/text_format.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {

namespace {

constexpr char kLogFile[] = "protobuf/descriptor";

// OMIT_LABEL drops only the "optional" label; PrintField still writes the others.
enum PrintLabelFlag { PRINT_LABEL = 0, OMIT_LABEL = 1 };

// The group bodies open around the text being printed. A group may have its holder's type (or
// any type already open), so a body prints once per nesting and no deeper than the shared limit.
struct OpenGroups {
  // The guard bounds how deep group bodies nest, while the list holds the types of the bodies
  // being printed now, innermost last.
  internal::DepthGuard nesting;
  std::vector<const Descriptor*> types;
};

// Two spaces per level. PrintMessage and PrintEnum also write this step as two literal spaces
// after "$0", so the width has to change in both places.
std::string Prefix(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

// Comments of one element from its source location, when asked for.
class SourceLocationCommentPrinter {
 public:
  // A template because the descriptor classes passed in are separate types that each offer
  // GetSourceLocation. The location is looked up only when comments are wanted; if there is none,
  // both Add methods write nothing.
  template <typename DescriptorT>
  SourceLocationCommentPrinter(const DescriptorT* descriptor, const std::string& prefix,
                               const DebugStringOptions& options)
      : prefix_(prefix), options_(options) {
    have_source_loc_ = options_.include_comments && descriptor->GetSourceLocation(&source_loc_);
  }

  void AddPreComment(std::string* output) const {
    if (!have_source_loc_) return;
    // The empty line after each detached comment keeps it detached when the text is parsed again.
    // The leading comment gets none, so it stays attached to the element below.
    for (const std::string& detached : source_loc_.leading_detached_comments) {
      *output += FormatComment(detached);
      *output += "\n";
    }
    if (!source_loc_.leading_comments.empty()) {
      *output += FormatComment(source_loc_.leading_comments);
    }
  }
  void AddPostComment(std::string* output) const {
    if (have_source_loc_ && !source_loc_.trailing_comments.empty()) {
      *output += FormatComment(source_loc_.trailing_comments);
    }
  }

 private:
  // Turns a raw comment into "//" lines at the element's indent. Stripping first removes the line
  // break that usually ends a comment, so "One.\n" gives the single line "// One.".
  std::string FormatComment(const std::string& comment) const {
    std::string stripped = comment;
    StripWhitespace(&stripped);
    std::vector<std::string> lines;
    SplitStringUsing(stripped, "\n", &lines);
    std::string output;
    for (const std::string& line : lines) {
      strings::SubstituteAndAppend(&output, "$0// $1\n", prefix_, line);
    }
    return output;
  }

  bool have_source_loc_ = false;
  SourceLocation source_loc_{};
  std::string prefix_;
  DebugStringOptions options_;
};

// One "name = value" entry per option value; custom options known only to the pool are read
// by parsing the options again as the pool's own type.
bool RetrieveOptions(int depth, const Message& options, const DescriptorPool* pool,
                     std::vector<std::string>* entries) {
  entries->clear();
  const Message* source = &options;
  // Declared before reparsed so that it is destroyed after it: a dynamic message uses type data
  // owned by its factory and must not outlive it.
  DynamicMessageFactory factory;
  std::unique_ptr<Message> reparsed;
  // Compiled-in options keep an extension defined only in another pool as unknown fields, which
  // ListFields does not report. Serializing them and parsing with the pool's own options type
  // turns those bytes into real fields. If the pool has no such type, the original message is
  // printed.
  if (options.GetDescriptor()->file()->pool() != pool) {
    const Descriptor* own_type = pool->FindMessageTypeByName(options.GetDescriptor()->full_name());
    if (own_type != nullptr) {
      reparsed.reset(factory.GetPrototype(own_type)->New());
      if (reparsed->ParseFromString(options.SerializeAsString())) {
        source = reparsed.get();
      } else {
        // After a failed parse, source still points at the original options, so the known ones are
        // printed anyway.
        MORRIN_LOG_AT(ERROR, kLogFile)
            << "Found invalid proto option data for: " << own_type->full_name();
      }
    }
  }
  const Reflection* reflection = source->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists only the fields that are set, extensions included, so options left at their defaults do
  // not appear in the text.
  reflection->ListFields(*source, &fields);
  for (const FieldDescriptor* field : fields) {
    // A repeated option yields one entry per element, each with the full name, as schema syntax
    // has no list form for it.
    const int count = field->is_repeated() ? reflection->FieldSize(*source, field) : 1;
    for (int i = 0; i < count; ++i) {
      std::string value;
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        // The body sits one level deeper than the closing brace: at depth 1 its fields are
        // indented by four spaces and the brace by two.
        TextFormat::Printer printer;
        printer.SetInitialIndentLevel(depth + 1);
        printer.PrintFieldValueToString(*source, field, field->is_repeated() ? i : -1, &value);
        value = "{\n" + value + Prefix(depth) + "}";
      } else {
        // Index -1 is the text format's convention for a field that is not repeated.
        TextFormat::PrintFieldValueToString(*source, field, field->is_repeated() ? i : -1, &value);
      }
      // Custom options are extensions and need the parenthesized form; the leading dot makes the
      // name resolve from the root, whatever scope the text is read in.
      const std::string name =
          field->is_extension() ? "(." + field->full_name() + ")" : field->name();
      entries->push_back(name + " = " + value);
    }
  }
  return !entries->empty();
}

// Joins the entries with commas but leaves the brackets to the caller, which may already have
// opened them. Returns false with the output untouched when no option is set.
bool FormatBracketedOptions(int depth, const Message& options, const DescriptorPool* pool,
                            std::string* output) {
  std::vector<std::string> entries;
  if (!RetrieveOptions(depth, options, pool, &entries)) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) *output += ", ";
    *output += entries[i];
  }
  return true;
}

// The statement form, used inside message, oneof and enum bodies. The depth is that of the option
// lines themselves, so callers pass one more than their own.
bool FormatLineOptions(int depth, const Message& options, const DescriptorPool* pool,
                       std::string* output) {
  std::vector<std::string> entries;
  if (!RetrieveOptions(depth, options, pool, &entries)) return false;
  for (const std::string& entry : entries) {
    strings::SubstituteAndAppend(output, "$0option $1;\n", Prefix(depth), entry);
  }
  return true;
}

// Declared ahead because PrintField and PrintMessage call each other for groups. Without the
// opening clause the body continues a line the caller has begun, such as "optional group Foo = 1".
void PrintMessage(const Descriptor* message, int depth, std::string* output,
                  const DebugStringOptions& options, bool include_opening_clause, OpenGroups* open);
void PrintEnum(const EnumDescriptor* enum_type, int depth, std::string* output,
               const DebugStringOptions& options);

void PrintField(const FieldDescriptor* field, int depth, PrintLabelFlag label_flag,
                std::string* output, const DebugStringOptions& options, OpenGroups* open) {
  const std::string prefix = Prefix(depth);
  std::string type_text;
  // A map field is stored as a repeated field of an entry message whose field 0 is the key and
  // field 1 the value; the text restores the map<key, value> form.
  if (field->is_map()) {
    type_text = strings::Substitute("map<$0, $1>",
                                    field->message_type()->field(0)->FieldTypeNameDebugString(),
                                    field->message_type()->field(1)->FieldTypeNameDebugString());
  } else {
    type_text = field->FieldTypeNameDebugString();
  }
  std::string label;
  // Proto3 fields and oneof members are written without "optional". Maps are repeated underneath,
  // so this test does not catch them and the next one drops their label.
  const bool omit =
      field->is_optional() &&
      (label_flag == OMIT_LABEL || field->file()->syntax() == FileDescriptor::SYNTAX_PROTO3);
  if (!omit && !field->is_map()) {
    label = std::string(FieldDescriptor::LabelName(field->label())) + " ";
  }

  SourceLocationCommentPrinter comments(field, prefix, options);
  comments.AddPreComment(output);
  // A group declares its type and field in one statement, so the type's name is printed, not the
  // field's own name.
  const bool group = field->type() == FieldDescriptor::TYPE_GROUP;
  strings::SubstituteAndAppend(output, "$0$1$2 $3 = $4", prefix, label, type_text,
                               group ? field->message_type()->name() : field->name(),
                               field->number());

  // Default, JSON name and options share one bracket pair: the first one present opens it and
  // later ones add a comma. A default of 5 plus a deprecated option gives " [default = 5,
  // deprecated = true]".
  bool bracket_open = false;
  if (field->has_default_value()) {
    bracket_open = true;
    // Passing true asks for string defaults in quoted form, which schema syntax requires.
    strings::SubstituteAndAppend(output, " [default = $0", field->DefaultValueAsString(true));
  }
  if (field->has_json_name()) {
    *output += bracket_open ? ", " : " [";
    bracket_open = true;
    *output += "json_name = \"" + CEscape(field->json_name()) + "\"";
  }
  std::string formatted;
  if (FormatBracketedOptions(depth, field->options(), field->file()->pool(), &formatted)) {
    *output += bracket_open ? ", " : " [";
    bracket_open = true;
    *output += formatted;
  }
  if (bracket_open) *output += "]";

  if (group) {
    const Descriptor* type = field->message_type();
    // Held until the end of this block, so it also counts while PrintMessage prints the nested
    // body.
    internal::DepthGuard::Level level(&open->nesting);
    // If message M has a group of type M, its body is printed once more for the group with M on
    // the list. The same field inside that body then finds M and prints "{ ... }", which ends the
    // recursion.
    if (options.elide_group_body || !level.within_limit() ||
        std::find(open->types.begin(), open->types.end(), type) != open->types.end()) {
      *output += " { ... };\n";
    } else {
      // Push and pop must stay paired around the call, so that a sibling group of the same type
      // still gets its full body.
      open->types.push_back(type);
      PrintMessage(type, depth, output, options, false, open);
      open->types.pop_back();
    }
  } else {
    *output += ";\n";
  }
  comments.AddPostComment(output);
}

void PrintOneof(const OneofDescriptor* oneof, int depth, std::string* output,
                const DebugStringOptions& options, OpenGroups* open) {
  const std::string prefix = Prefix(depth);
  SourceLocationCommentPrinter comments(oneof, prefix, options);
  comments.AddPreComment(output);
  strings::SubstituteAndAppend(output, "$0oneof $1 {", prefix, oneof->name());
  FormatLineOptions(depth + 1, oneof->options(), oneof->containing_type()->file()->pool(), output);
  if (options.elide_oneof_body) {
    *output += " ... }\n";
  } else {
    *output += "\n";
    // Members are printed without a label, as the grammar allows none inside a oneof.
    for (int i = 0; i < oneof->field_count(); ++i) {
      PrintField(oneof->field(i), depth + 1, OMIT_LABEL, output, options, open);
    }
    strings::SubstituteAndAppend(output, "$0}\n", prefix);
  }
  comments.AddPostComment(output);
}

void PrintMessage(const Descriptor* message, int depth, std::string* output,
                  const DebugStringOptions& options, bool include_opening_clause,
                  OpenGroups* open) {
  // Entry types are implied by their map field, which PrintField writes as map<...>; printing them
  // too would declare them twice.
  if (message->options().map_entry()) return;
  const std::string prefix = Prefix(depth);
  const DescriptorPool* pool = message->file()->pool();
  SourceLocationCommentPrinter comments(message, prefix, options);
  comments.AddPreComment(output);
  if (include_opening_clause) {
    strings::SubstituteAndAppend(output, "$0message $1", prefix, message->name());
  }
  *output += " {\n";
  FormatLineOptions(depth + 1, message->options(), pool, output);

  // Group types print with their fields.
  std::vector<const Descriptor*> group_types;
  // Group types are also nested types of the message. They are collected from fields and
  // extensions so that the loop over nested types can skip them; otherwise each would be declared
  // a second time.
  for (int i = 0; i < message->field_count(); ++i) {
    if (message->field(i)->type() == FieldDescriptor::TYPE_GROUP) {
      group_types.push_back(message->field(i)->message_type());
    }
  }
  for (int i = 0; i < message->extension_count(); ++i) {
    if (message->extension(i)->type() == FieldDescriptor::TYPE_GROUP) {
      group_types.push_back(message->extension(i)->message_type());
    }
  }
  for (int i = 0; i < message->nested_type_count(); ++i) {
    const Descriptor* nested = message->nested_type(i);
    bool is_group = false;
    for (const Descriptor* type : group_types) is_group = is_group || type == nested;
    if (!is_group) PrintMessage(nested, depth + 1, output, options, true, open);
  }
  for (int i = 0; i < message->enum_type_count(); ++i) {
    PrintEnum(message->enum_type(i), depth + 1, output, options);
  }
  for (int i = 0; i < message->field_count(); ++i) {
    const FieldDescriptor* field = message->field(i);
    const OneofDescriptor* oneof = field->containing_oneof();
    if (oneof == nullptr) {
      PrintField(field, depth + 1, PRINT_LABEL, output, options, open);
    } else if (oneof->field(0) == field) {
      PrintOneof(oneof, depth + 1, output, options, open);
    }
  }
  // Range ends are exclusive in the descriptor but inclusive in the text: start 100 and end 200
  // print as "100 to 199".
  for (int i = 0; i < message->extension_range_count(); ++i) {
    strings::SubstituteAndAppend(output, "$0  extensions $1 to $2;\n", prefix,
                                 message->extension_range(i)->start,
                                 message->extension_range(i)->end - 1);
  }
  // Neighbouring extensions of one type share an extend block. A change of extendee closes the
  // current block and opens the next; the null start makes the first extension open one, and i > 0
  // keeps it from closing a block that was never opened.
  const Descriptor* containing_type = nullptr;
  for (int i = 0; i < message->extension_count(); ++i) {
    const FieldDescriptor* extension = message->extension(i);
    if (extension->containing_type() != containing_type) {
      if (i > 0) strings::SubstituteAndAppend(output, "$0  }\n", prefix);
      containing_type = extension->containing_type();
      strings::SubstituteAndAppend(output, "$0  extend .$1 {\n", prefix,
                                   containing_type->full_name());
    }
    PrintField(extension, depth + 2, PRINT_LABEL, output, options, open);
  }
  // The loop closes a block only when another follows, so the last one is closed here.
  if (message->extension_count() > 0) strings::SubstituteAndAppend(output, "$0  }\n", prefix);

  if (message->reserved_range_count() > 0) {
    strings::SubstituteAndAppend(output, "$0  reserved ", prefix);
    for (int i = 0; i < message->reserved_range_count(); ++i) {
      const Descriptor::ReservedRange* range = message->reserved_range(i);
      // Ends are exclusive here: 5 with end 6 prints "5", and 9 with end 12 prints "9 to 11".
      if (range->end == range->start + 1) {
        strings::SubstituteAndAppend(output, "$0, ", range->start);
      } else {
        strings::SubstituteAndAppend(output, "$0 to $1, ", range->start, range->end - 1);
      }
    }
    // Every item ends in ", ", so the last two characters become the terminator. This needs at
    // least one item, which the count check ensures.
    output->replace(output->size() - 2, 2, ";\n");
  }
  if (message->reserved_name_count() > 0) {
    strings::SubstituteAndAppend(output, "$0  reserved ", prefix);
    for (int i = 0; i < message->reserved_name_count(); ++i) {
      strings::SubstituteAndAppend(output, "\"$0\", ", CEscape(message->reserved_name(i)));
    }
    output->replace(output->size() - 2, 2, ";\n");
  }
  strings::SubstituteAndAppend(output, "$0}\n", prefix);
  comments.AddPostComment(output);
}

void PrintEnumValue(const EnumValueDescriptor* value, int depth, std::string* output,
                    const DebugStringOptions& options) {
  const std::string prefix = Prefix(depth);
  SourceLocationCommentPrinter comments(value, prefix, options);
  comments.AddPreComment(output);
  strings::SubstituteAndAppend(output, "$0$1 = $2", prefix, value->name(), value->number());
  std::string formatted;
  // The depth matters only for message-valued options, whose closing brace is aligned with this
  // value's line.
  if (FormatBracketedOptions(depth, value->options(), value->type()->file()->pool(), &formatted)) {
    strings::SubstituteAndAppend(output, " [$0]", formatted);
  }
  *output += ";\n";
  comments.AddPostComment(output);
}

void PrintEnum(const EnumDescriptor* enum_type, int depth, std::string* output,
               const DebugStringOptions& options) {
  const std::string prefix = Prefix(depth);
  SourceLocationCommentPrinter comments(enum_type, prefix, options);
  comments.AddPreComment(output);
  strings::SubstituteAndAppend(output, "$0enum $1 {\n", prefix, enum_type->name());
  FormatLineOptions(depth + 1, enum_type->options(), enum_type->file()->pool(), output);
  for (int i = 0; i < enum_type->value_count(); ++i) {
    PrintEnumValue(enum_type->value(i), depth + 1, output, options);
  }
  if (enum_type->reserved_range_count() > 0) {
    strings::SubstituteAndAppend(output, "$0  reserved ", prefix);
    for (int i = 0; i < enum_type->reserved_range_count(); ++i) {
      const EnumDescriptor::ReservedRange* range = enum_type->reserved_range(i);
      // Enum ranges include their end, unlike message ranges, so equal bounds mean one number and
      // the end is printed without subtracting: 9 with end 11 gives "9 to 11".
      if (range->end == range->start) {
        strings::SubstituteAndAppend(output, "$0, ", range->start);
      } else {
        strings::SubstituteAndAppend(output, "$0 to $1, ", range->start, range->end);
      }
    }
    output->replace(output->size() - 2, 2, ";\n");
  }
  if (enum_type->reserved_name_count() > 0) {
    strings::SubstituteAndAppend(output, "$0  reserved ", prefix);
    for (int i = 0; i < enum_type->reserved_name_count(); ++i) {
      strings::SubstituteAndAppend(output, "\"$0\", ", CEscape(enum_type->reserved_name(i)));
    }
    output->replace(output->size() - 2, 2, ";\n");
  }
  strings::SubstituteAndAppend(output, "$0}\n", prefix);
  comments.AddPostComment(output);
}

}  // namespace

// Message and enum names get a leading dot so they resolve from the root, not from the enclosing
// scope. Other types use their keyword from the table.
std::string FieldDescriptor::FieldTypeNameDebugString() const {
  switch (type()) {
    case TYPE_MESSAGE:
      return "." + message_type()->full_name();
    case TYPE_ENUM:
      return "." + enum_type()->full_name();
    default:
      return kTypeToName[type()];
  }
}

std::string FieldDescriptor::DebugString() const {
  return DebugStringWithOptions(DebugStringOptions());
}

std::string FieldDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string output;
  int depth = 0;
  // An extension is valid only inside an extend block, so it is wrapped in one naming the extended
  // type and indented one level. For an extension, containing_type() is the type being extended.
  if (is_extension()) {
    strings::SubstituteAndAppend(&output, "extend .$0 {\n", containing_type()->full_name());
    depth = 1;
  }
  // Each call starts with no open groups, so nesting is counted from this field.
  OpenGroups open;
  PrintField(this, depth, PRINT_LABEL, &output, options, &open);
  if (is_extension()) output += "}\n";
  return output;
}

}  // namespace protobuf
}  // namespace morrin
