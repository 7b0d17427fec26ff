// Small builders of schema messages and a recording error collector for the descriptor tests.
#pragma once

#include <string>
#include <vector>

#include "messageruntime/descriptor.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace testutil {

// Assembles schema protos piece by piece and turns what a DescriptorPool reports about them into
// comparable strings. MakeFile returns the root by value, and the Add helpers append to a parent
// and return a pointer to the new element, which the parent still owns, so the root must outlive
// it. Nothing is validated here: duplicate names, bad numbers and unresolved types go in as given.
// An empty package or syntax is left unset instead of being stored as an empty string.
inline FileDescriptorProto MakeFile(const std::string& name, const std::string& package = "",
                                    const std::string& syntax = "") {
  FileDescriptorProto file;
  file.set_name(name);
  if (!package.empty()) file.set_package(package);
  if (!syntax.empty()) file.set_syntax(syntax);
  return file;
}

inline DescriptorProto* AddMessage(FileDescriptorProto* file, const std::string& name) {
  DescriptorProto* message = file->add_message_type();
  message->set_name(name);
  return message;
}

inline DescriptorProto* AddNested(DescriptorProto* parent, const std::string& name) {
  DescriptorProto* message = parent->add_nested_type();
  message->set_name(name);
  return message;
}

// The type is set even when type_name is given, so a message or enum field needs both arguments to
// agree.
template <typename Parent>
FieldDescriptorProto* AddField(
    Parent* parent, const std::string& name, int number, FieldDescriptorProto::Type type,
    const std::string& type_name = "",
    FieldDescriptorProto::Label label = FieldDescriptorProto::LABEL_OPTIONAL) {
  FieldDescriptorProto* field = parent->add_field();
  field->set_name(name);
  field->set_number(number);
  field->set_label(label);
  field->set_type(type);
  if (!type_name.empty()) field->set_type_name(type_name);
  return field;
}

// Parent may be a file or a message, since both have add_extension. There is no type_name
// parameter: for a message or enum extension the caller sets it on the returned field.
template <typename Parent>
FieldDescriptorProto* AddExtension(
    Parent* parent, const std::string& name, int number, const std::string& extendee,
    FieldDescriptorProto::Type type = FieldDescriptorProto::TYPE_INT32) {
  FieldDescriptorProto* field = parent->add_extension();
  field->set_name(name);
  field->set_number(number);
  field->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
  field->set_type(type);
  field->set_extendee(extendee);
  return field;
}

template <typename Parent>
EnumDescriptorProto* AddEnum(Parent* parent, const std::string& name,
                             const std::vector<std::pair<std::string, int>>& values) {
  EnumDescriptorProto* enum_type = parent->add_enum_type();
  enum_type->set_name(name);
  for (const auto& value : values) {
    EnumValueDescriptorProto* v = enum_type->add_value();
    v->set_name(value.first);
    v->set_number(value.second);
  }
  return enum_type;
}

// The end is exclusive, as in descriptor.proto: 100 and 200 reserve the numbers 100 to 199.
inline void AddRange(DescriptorProto* message, int start, int end) {
  DescriptorProto_ExtensionRange* range = message->add_extension_range();
  range->set_start(start);
  range->set_end(end);
}

// Every problem as "element: LOCATION: text", errors and warnings apart.
class RecordingErrorCollector : public DescriptorPool::ErrorCollector {
 public:
  // The file name and the offending proto are dropped, so equal element names from two files give
  // the same prefix.
  void AddError(const std::string&, const std::string& element_name, const Message*,
                ErrorLocation location, const std::string& message) override {
    errors.push_back(element_name + ": " + LocationName(location) + ": " + message);
  }
  void AddWarning(const std::string&, const std::string& element_name, const Message*,
                  ErrorLocation location, const std::string& message) override {
    warnings.push_back(element_name + ": " + LocationName(location) + ": " + message);
  }
  // The location is used directly as the index, so the names must keep the order and count of
  // ErrorLocation.
  static const char* LocationName(ErrorLocation location) {
    static const char* const kNames[] = {
        "NAME",       "NUMBER",      "TYPE",        "EXTENDEE",     "DEFAULT_VALUE",
        "INPUT_TYPE", "OUTPUT_TYPE", "OPTION_NAME", "OPTION_VALUE", "OTHER"};
    return kNames[location];
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

}  // namespace testutil
}  // namespace protobuf
}  // namespace morrin
