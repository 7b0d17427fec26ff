// Descriptors: the runtime's in-memory form of schema files, owned by a descriptor pool that
// builds them from FileDescriptorProto messages (given, or found in a fallback database) and
// indexes them by name and number. Descriptors are immutable once their file has been built,
// except for the once-only lazy resolutions of a pool that builds imports lazily.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

// The descriptor classes refer to one another in cycles, so they are declared before the first
// definition. Until a class is defined below, inline code can pass pointers to it but cannot
// dereference them or do array arithmetic on them.
class Descriptor;
class DescriptorDatabase;
class DescriptorPool;
class EnumDescriptor;
class EnumValueDescriptor;
class FieldDescriptor;
class FileDescriptor;
class FileDescriptorTables;
class MethodDescriptor;
class OneofDescriptor;
class ServiceDescriptor;
class Symbol;

// The schema message classes are used here only through pointers and references, so declarations
// are enough and this header need not include their definitions.
class DescriptorProto;
class DescriptorProto_ExtensionRange;
class EnumDescriptorProto;
class EnumOptions;
class EnumValueDescriptorProto;
class EnumValueOptions;
class ExtensionRangeOptions;
class FieldDescriptorProto;
class FieldOptions;
class FileDescriptorProto;
class FileOptions;
class Message;
class MessageOptions;
class MethodDescriptorProto;
class MethodOptions;
class OneofDescriptorProto;
class OneofOptions;
class ServiceDescriptorProto;
class ServiceOptions;
class SourceCodeInfo;
class SourceCodeInfo_Location;

// Named here only so that the descriptor classes can make it a friend; it fills in their private
// fields.
class DescriptorBuilder;

// What descriptor printing adds or leaves out.
struct DebugStringOptions {
  bool include_comments = false;
  bool elide_group_body = false;
  bool elide_oneof_body = false;
};

// A place in a schema file, as the source info gives it.
struct SourceLocation {
  // The four integers have no initializers, so in a default-initialized SourceLocation they are
  // indeterminate until a GetSourceLocation() call succeeds. Check its result before reading them.
  int start_line;
  int end_line;
  int start_column;
  int end_column;
  std::string leading_comments;
  std::string trailing_comments;
  std::vector<std::string> leading_detached_comments;
};

namespace internal {

// A method's input or output type: resolved at build time, or by name on first use.
class LazyDescriptor {
 public:
  // The class has no constructor and no member initializers, so Init() must run before Set(),
  // SetLazy() or Get(). Otherwise the pointers hold whatever the memory held before.
  void Init() {
    descriptor_ = nullptr;
    name_ = nullptr;
    once_ = nullptr;
    file_ = nullptr;
  }
  // The build-time path: the type is already known, so no name or file has to be kept for later.
  void Set(const Descriptor* descriptor);
  // The lazy path: records what Get() needs to look the type up later. The file is passed along
  // because a name alone does not say which pool to search.
  void SetLazy(const std::string& name, const FileDescriptor* file);
  // Not const, because the first call after SetLazy() may have to resolve the name and store the
  // result. MethodDescriptor therefore keeps its LazyDescriptor members mutable.
  const Descriptor* Get();
  // The recorded name while unresolved, else null.
  const std::string* name() const { return name_; }

 private:
  // Static and given the object as an argument, so it can be passed as a plain function pointer to
  // a once call, which a non-static member function cannot.
  static void OnceStatic(LazyDescriptor* lazy);
  void Once();

  const Descriptor* descriptor_;
  const std::string* name_;
  // Guards the single resolution when several threads call Get() at the same time. Init() leaves
  // it null.
  MorrinOnceType* once_;
  const FileDescriptor* file_;
};

}  // namespace internal

// One class serves both ordinary fields and extensions, and is_extension() tells them apart. The
// public part only reads; the values are filled in by friends during the build, and a few are
// completed on first use when imports are built lazily.
class FieldDescriptor {
 public:
  // The values are used directly as indexes into kTypeToCppTypeMap and kTypeToName. A new type
  // therefore needs an entry in both tables and a higher MAX_TYPE.
  enum Type {
    TYPE_DOUBLE = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_UINT64 = 4,
    TYPE_INT32 = 5,
    TYPE_FIXED64 = 6,
    TYPE_FIXED32 = 7,
    TYPE_BOOL = 8,
    TYPE_STRING = 9,
    TYPE_GROUP = 10,
    TYPE_MESSAGE = 11,
    TYPE_BYTES = 12,
    TYPE_UINT32 = 13,
    TYPE_ENUM = 14,
    TYPE_SFIXED32 = 15,
    TYPE_SFIXED64 = 16,
    TYPE_SINT32 = 17,
    TYPE_SINT64 = 18,
    // An alias for the last real type, not a further type. It sizes the lookup tables, so it must
    // stay equal to the highest value above.
    MAX_TYPE = 18,
  };
  // Coarser than Type: 18 schema types fold into 10 kinds, with no kind of their own for bytes or
  // groups. The mapping loses information, so a Type cannot be recovered from a CppType.
  enum CppType {
    CPPTYPE_INT32 = 1,
    CPPTYPE_INT64 = 2,
    CPPTYPE_UINT32 = 3,
    CPPTYPE_UINT64 = 4,
    CPPTYPE_DOUBLE = 5,
    CPPTYPE_FLOAT = 6,
    CPPTYPE_BOOL = 7,
    CPPTYPE_ENUM = 8,
    CPPTYPE_STRING = 9,
    CPPTYPE_MESSAGE = 10,
    MAX_CPPTYPE = 10,
  };
  enum Label {
    LABEL_OPTIONAL = 1,
    LABEL_REQUIRED = 2,
    LABEL_REPEATED = 3,
    MAX_LABEL = 3,
  };
  // 1 << 29 is 536870912, so the highest field number is 536870911. In the protobuf wire format a
  // tag is the number shifted left by three bits, so 29 bits for the number and 3 for the wire
  // type fill 32 bits.
  static constexpr int kMaxNumber = (1 << 29) - 1;
  // Both ends belong to the range, which makes 1000 numbers, 19000 to 19999, that the protobuf
  // implementation keeps for itself. This differs from Descriptor::ReservedRange, whose end is
  // exclusive.
  static constexpr int kFirstReservedNumber = 19000;
  static constexpr int kLastReservedNumber = 19999;

  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  const std::string& lowercase_name() const { return *lowercase_name_; }
  const std::string& camelcase_name() const { return *camelcase_name_; }
  const std::string& json_name() const { return *json_name_; }
  // Tells whether a JSON name was given explicitly. json_name() does not consult this flag and
  // dereferences its pointer either way, so json_name_ must be set even when this is false.
  bool has_json_name() const { return has_json_name_; }
  const FileDescriptor* file() const { return file_; }
  bool is_extension() const { return is_extension_; }
  int number() const { return number_; }
  // Not a plain getter: when imports are built lazily, a field that names its type may not know
  // whether that is a message or an enum until the name is resolved, and the first call may
  // trigger that.
  Type type() const;
  // The name of the type's kind, taken from a static table. It is unrelated to type_name_, which
  // holds the name of a message or enum still to be resolved.
  const char* type_name() const { return kTypeToName[type()]; }
  // Goes through type(), so it can trigger the same first-use resolution. The helpers built on it,
  // such as cpp_type_name(), share that cost.
  CppType cpp_type() const { return TypeToCppType(type()); }
  const char* cpp_type_name() const { return CppTypeName(cpp_type()); }
  Label label() const { return static_cast<Label>(label_); }
  bool is_required() const { return label() == LABEL_REQUIRED; }
  bool is_optional() const { return label() == LABEL_OPTIONAL; }
  bool is_repeated() const { return label() == LABEL_REPEATED; }
  bool is_packable() const;
  bool is_packed() const;
  bool is_map() const;
  // Position in the containing type's fields, or in the declaring scope's extensions.
  int index() const;
  bool has_default_value() const { return has_default_value_; }
  // The default getters read a union without checking the field's type or has_default_value().
  // Call only the one that matches cpp_type(); another one would read bytes stored for a different
  // member.
  int32_t default_value_int32() const { return default_value_int32_; }
  int64_t default_value_int64() const { return default_value_int64_; }
  uint32_t default_value_uint32() const { return default_value_uint32_; }
  uint64_t default_value_uint64() const { return default_value_uint64_; }
  float default_value_float() const { return default_value_float_; }
  double default_value_double() const { return default_value_double_; }
  bool default_value_bool() const { return default_value_bool_; }
  // Dereferences a pointer from the union, so calling it on a numeric field would treat the
  // number's bits as an address.
  const std::string& default_value_string() const { return *default_value_string_; }
  // Unlike the numeric defaults, this may need the enum's type to be resolved first, as the
  // default can be recorded by name only.
  const EnumValueDescriptor* default_value_enum() const;
  // For an extension this is the message being extended, not the place where it is declared;
  // extension_scope() gives the latter.
  const Descriptor* containing_type() const { return containing_type_; }
  const OneofDescriptor* containing_oneof() const { return containing_oneof_; }
  // Position among the oneof's own fields, not the message's. For a oneof member,
  // containing_oneof()->field(index_in_oneof()) leads back to this field; outside a oneof the
  // value has no use.
  int index_in_oneof() const { return index_in_oneof_; }
  const Descriptor* extension_scope() const { return extension_scope_; }
  // Like type(), this may resolve the named type on first use, which can build another file. Do
  // not assume that it is a cheap read in a pool with lazy imports.
  const Descriptor* message_type() const;
  const EnumDescriptor* enum_type() const;
  const FieldOptions& options() const { return *options_; }
  void CopyTo(FieldDescriptorProto* proto) const;
  // The default as schema text; FATAL without one.
  std::string DefaultValueAsString(bool quote_string_type) const;
  // The field as schema text; an extension inside its "extend" block.
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  // "." and the full name for message and enum fields, else the type's name.
  std::string FieldTypeNameDebugString() const;
  bool GetSourceLocation(SourceLocation* out_location) const;

  // Indexes the table without a bounds check, so the argument must be one of the declared types, 1
  // to 18. Being static, it needs no descriptor and never triggers a resolution.
  static CppType TypeToCppType(Type type) { return kTypeToCppTypeMap[type]; }
  static const char* TypeName(Type type) { return kTypeToName[type]; }
  static const char* CppTypeName(CppType cpp_type) { return kCppTypeToName[cpp_type]; }
  static const char* LabelName(Label label) { return kLabelToName[label]; }

 private:
  // There are no setters: the builder, the pool and the sibling descriptor classes reach the
  // private fields directly. C++ friendship is not mutual, so each class repeats the list and a
  // new descriptor class has to be added to each one it needs.
  friend class Descriptor;
  friend class OneofDescriptor;
  friend class EnumDescriptor;
  friend class EnumValueDescriptor;
  friend class ServiceDescriptor;
  friend class MethodDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;

  static void TypeOnceInit(const FieldDescriptor* field);
  // Being const, it can assign only the mutable members: type_, message_type_, enum_type_ and
  // default_value_enum_. Another value to be resolved late would have to be made mutable too.
  void InternalTypeOnceInit() const;
  // Fills the vector with a path of the kind that FileDescriptor::GetSourceLocation() looks up,
  // which is how an element finds its own place in the schema file.
  void GetLocationPath(std::vector<int>* output) const;

  // Names are held by pointer and the getters dereference them unchecked, so each must point to a
  // live string before the descriptor is handed out.
  const std::string* name_;
  const std::string* full_name_;
  const std::string* lowercase_name_;
  const std::string* camelcase_name_;
  const std::string* json_name_;
  const FileDescriptor* file_;
  // Makes the late resolution happen once even under concurrent first calls. Read the resolved
  // members through their getters, since a direct read may see them before that step has run.
  MorrinOnceType* type_once_;
  mutable Type type_;
  Label label_;
  bool has_default_value_;
  bool has_json_name_;
  bool is_extension_;
  int number_;
  int index_in_oneof_;
  // For an extension these pointers differ in meaning: containing_type_ is the extended message
  // and extension_scope_ the message whose body declares it, null when it is declared at file
  // level.
  const Descriptor* containing_type_;
  const OneofDescriptor* containing_oneof_;
  const Descriptor* extension_scope_;
  mutable const Descriptor* message_type_;
  mutable const EnumDescriptor* enum_type_;
  const FieldOptions* options_;
  // The names kept for late resolution: this one for the message or enum type, the next for an
  // enum default, which can be looked up only once its enum is known.
  const std::string* type_name_;
  const std::string* default_value_enum_name_;
  // Only one default is live at a time, selected by the field's C++ type, and writing one member
  // overwrites the others. The enum member is mutable because it can be filled in after the build.
  union {
    int32_t default_value_int32_;
    int64_t default_value_int64_;
    uint32_t default_value_uint32_;
    uint64_t default_value_uint64_;
    float default_value_float_;
    double default_value_double_;
    bool default_value_bool_;
    mutable const EnumValueDescriptor* default_value_enum_;
    const std::string* default_value_string_;
  };

  // The enumerators start at 1 and index these arrays directly, hence the extra element: 19
  // entries for the 18 types, 11 for the 10 C++ types and 4 for the 3 labels. Slot 0 matches no
  // enumerator.
  static const CppType kTypeToCppTypeMap[MAX_TYPE + 1];
  static const char* const kTypeToName[MAX_TYPE + 1];
  static const char* const kCppTypeToName[MAX_CPPTYPE + 1];
  static const char* const kLabelToName[MAX_LABEL + 1];
};

// A oneof groups fields that belong to its containing message and does not define fields of its
// own. It has no file() getter; go through containing_type()->file().
class OneofDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  int index() const;
  const Descriptor* containing_type() const { return containing_type_; }
  int field_count() const { return field_count_; }
  // Reads from an array of pointers, since the fields themselves live in the message's array. The
  // result is the same object that Descriptor::field() returns, so pointers can be compared.
  const FieldDescriptor* field(int index) const { return fields_[index]; }
  const OneofOptions& options() const { return *options_; }
  void CopyTo(OneofDescriptorProto* proto) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class EnumDescriptor;
  friend class EnumValueDescriptor;
  friend class ServiceDescriptor;
  friend class MethodDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;
  void GetLocationPath(std::vector<int>* output) const;

  const std::string* name_;
  const std::string* full_name_;
  const Descriptor* containing_type_;
  int field_count_;
  const FieldDescriptor** fields_;
  const OneofOptions* options_;
};

class Descriptor {
 public:
  // Half-open: start 100 and end 200 cover 100 to 199, which is end - start = 100 numbers.
  struct ExtensionRange {
    int start;
    int end;  // exclusive
    const ExtensionRangeOptions* options_;
    void CopyTo(DescriptorProto_ExtensionRange* proto) const;
  };
  // Half-open like ExtensionRange: the single reserved number 5 is stored as start 5 and end 6.
  struct ReservedRange {
    int start;
    int end;  // exclusive
  };

  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  // No index is stored. A descriptor lives in a contiguous array of its parent, the containing
  // message or else the file, so its position follows from its address. Copying or moving one
  // would break this as well as the pointers held by others.
  int index() const;
  const FileDescriptor* file() const { return file_; }
  // Null for a message declared at the top level of a file.
  const Descriptor* containing_type() const { return containing_type_; }
  const MessageOptions& options() const { return *options_; }
  int field_count() const { return field_count_; }
  // Plain pointer arithmetic with no bounds check, as in the other indexed getters here; index
  // must be from 0 to field_count() - 1.
  const FieldDescriptor* field(int index) const { return fields_ + index; }
  int oneof_decl_count() const { return oneof_decl_count_; }
  const OneofDescriptor* oneof_decl(int index) const { return oneof_decls_ + index; }
  int nested_type_count() const { return nested_type_count_; }
  const Descriptor* nested_type(int index) const { return nested_types_ + index; }
  int enum_type_count() const { return enum_type_count_; }
  // Only declared here, because EnumDescriptor is still incomplete at this point and adding an
  // index to enum_types_ would not compile.
  const EnumDescriptor* enum_type(int index) const;
  int extension_range_count() const { return extension_range_count_; }
  const ExtensionRange* extension_range(int index) const { return extension_ranges_ + index; }
  // Counts the extensions declared inside this message, whatever message they extend. Those that
  // extend this message are looked up by number with DescriptorPool::FindExtensionByNumber().
  int extension_count() const { return extension_count_; }
  const FieldDescriptor* extension(int index) const { return extensions_ + index; }
  int reserved_range_count() const { return reserved_range_count_; }
  const ReservedRange* reserved_range(int index) const { return reserved_ranges_ + index; }
  int reserved_name_count() const { return reserved_name_count_; }
  const std::string& reserved_name(int index) const { return *reserved_names_[index]; }
  // True for a descriptor that the pool made from a name alone instead of building it from a
  // schema file. An absent field then does not prove that the real type lacks it.
  bool is_placeholder() const { return is_placeholder_; }

  // Null for extensions and for numbers or names that no field has.
  const FieldDescriptor* FindFieldByNumber(int number) const;
  const FieldDescriptor* FindFieldByName(const std::string& name) const;
  const FieldDescriptor* FindFieldByLowercaseName(const std::string& name) const;
  const FieldDescriptor* FindExtensionByName(const std::string& name) const;
  const OneofDescriptor* FindOneofByName(const std::string& name) const;
  const Descriptor* FindNestedTypeByName(const std::string& name) const;
  const EnumDescriptor* FindEnumTypeByName(const std::string& name) const;
  // Covers the enums nested in this message, because an enum value's name is scoped beside its
  // enum, not inside it.
  const EnumValueDescriptor* FindEnumValueByName(const std::string& name) const;
  // Matches when start <= number < end, and gives null otherwise, which IsExtensionNumber() relies
  // on. With the range 100 to 200, 199 is found and 200 is not.
  const ExtensionRange* FindExtensionRangeContainingNumber(int number) const;
  const ReservedRange* FindReservedRangeContainingNumber(int number) const;
  bool IsExtensionNumber(int number) const {
    return FindExtensionRangeContainingNumber(number) != nullptr;
  }
  bool IsReservedNumber(int number) const {
    return FindReservedRangeContainingNumber(number) != nullptr;
  }
  bool IsReservedName(const std::string& name) const;

  void CopyTo(DescriptorProto* proto) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  friend class FieldDescriptor;
  friend class OneofDescriptor;
  friend class EnumDescriptor;
  friend class EnumValueDescriptor;
  friend class ServiceDescriptor;
  friend class MethodDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;
  void GetLocationPath(std::vector<int>* output) const;

  const std::string* name_;
  const std::string* full_name_;
  const FileDescriptor* file_;
  const Descriptor* containing_type_;
  const MessageOptions* options_;
  // Each child list is a flat array paired with a count below. The array carries no terminator, so
  // the two must be set together.
  FieldDescriptor* fields_;
  OneofDescriptor* oneof_decls_;
  Descriptor* nested_types_;
  EnumDescriptor* enum_types_;
  ExtensionRange* extension_ranges_;
  FieldDescriptor* extensions_;
  ReservedRange* reserved_ranges_;
  // An array of string pointers, not of strings, which is why reserved_name() dereferences twice.
  const std::string** reserved_names_;
  int field_count_;
  int oneof_decl_count_;
  int nested_type_count_;
  int enum_type_count_;
  int extension_range_count_;
  int extension_count_;
  int reserved_range_count_;
  int reserved_name_count_;
  bool is_placeholder_;
  // Has no public getter; only this class and its friends can read it.
  bool is_unqualified_placeholder_;
};

// An enum type. Numbers need not be unique among its values, so lookup by number returns the first
// declared one, while index and name still tell the others apart.
class EnumDescriptor {
 public:
  // Inclusive at both ends, unlike the message version: the single number 5 is start 5 and end 5.
  // This lets a range reach the largest int, 2147483647, which an exclusive end of the same type
  // could not express. Do not share range code between the two.
  struct ReservedRange {
    int start;
    int end;  // inclusive
  };

  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  int index() const;
  const FileDescriptor* file() const { return file_; }
  const Descriptor* containing_type() const { return containing_type_; }
  const EnumOptions& options() const { return *options_; }
  int value_count() const { return value_count_; }
  // Only declared here because EnumValueDescriptor is not yet complete, so the array arithmetic
  // cannot be inline.
  const EnumValueDescriptor* value(int index) const;
  int reserved_range_count() const { return reserved_range_count_; }
  const ReservedRange* reserved_range(int index) const { return reserved_ranges_ + index; }
  int reserved_name_count() const { return reserved_name_count_; }
  const std::string& reserved_name(int index) const { return *reserved_names_[index]; }
  bool is_placeholder() const { return is_placeholder_; }

  const EnumValueDescriptor* FindValueByName(const std::string& name) const;
  // The first declared value with the number, or null.
  const EnumValueDescriptor* FindValueByNumber(int number) const;
  // The declared value, else one value per number made once and kept for the pool's life.
  const EnumValueDescriptor* FindValueByNumberCreatingIfUnknown(int number) const;
  // Matches when start <= number <= end, so the end value itself counts as reserved; null when no
  // range holds the number.
  const ReservedRange* FindReservedRangeContainingNumber(int number) const;
  bool IsReservedName(const std::string& name) const;

  void CopyTo(EnumDescriptorProto* proto) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class OneofDescriptor;
  friend class EnumValueDescriptor;
  friend class ServiceDescriptor;
  friend class MethodDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;
  void GetLocationPath(std::vector<int>* output) const;

  const std::string* name_;
  const std::string* full_name_;
  const FileDescriptor* file_;
  const Descriptor* containing_type_;
  const EnumOptions* options_;
  bool is_placeholder_;
  bool is_unqualified_placeholder_;
  int value_count_;
  // Holds the declared values only. Those made by FindValueByNumberCreatingIfUnknown() are not
  // part of it and do not show up in value_count().
  EnumValueDescriptor* values_;
  int reserved_range_count_;
  int reserved_name_count_;
  ReservedRange* reserved_ranges_;
  const std::string** reserved_names_;
};

class EnumValueDescriptor {
 public:
  const std::string& name() const { return *name_; }
  // Scoped beside the enum, as in C++: value RED of enum pkg.Color is pkg.RED, not pkg.Color.RED.
  // Two enums in one scope therefore cannot both declare RED.
  const std::string& full_name() const { return *full_name_; }
  int number() const { return number_; }
  // Meaningful only for declared values. One made for an unknown number is not in the enum's
  // array, so it has no position there.
  int index() const;
  const EnumDescriptor* type() const { return type_; }
  const EnumValueOptions& options() const { return *options_; }
  void CopyTo(EnumValueDescriptorProto* proto) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class OneofDescriptor;
  friend class EnumDescriptor;
  friend class ServiceDescriptor;
  friend class MethodDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;
  void GetLocationPath(std::vector<int>* output) const;

  const std::string* name_;
  const std::string* full_name_;
  // May be negative and may repeat within the enum, so do not use it as an index.
  int number_;
  const EnumDescriptor* type_;
  const EnumValueOptions* options_;
};

// One call of a service. It has no file() getter; use service()->file().
class MethodDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  int index() const;
  const ServiceDescriptor* service() const { return service_; }
  // Const to the caller, yet the first call may resolve the type by name and so build another
  // file.
  const Descriptor* input_type() const { return input_type_.Get(); }
  const Descriptor* output_type() const { return output_type_.Get(); }
  bool client_streaming() const { return client_streaming_; }
  bool server_streaming() const { return server_streaming_; }
  const MethodOptions& options() const { return *options_; }
  void CopyTo(MethodDescriptorProto* proto) const;

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class OneofDescriptor;
  friend class EnumDescriptor;
  friend class EnumValueDescriptor;
  friend class ServiceDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;

  const std::string* name_;
  const std::string* full_name_;
  const ServiceDescriptor* service_;
  // Mutable because LazyDescriptor::Get() is not const; without it the const getters above would
  // not compile.
  mutable internal::LazyDescriptor input_type_;
  mutable internal::LazyDescriptor output_type_;
  const MethodOptions* options_;
  bool client_streaming_;
  bool server_streaming_;
};

class ServiceDescriptor {
 public:
  const std::string& name() const { return *name_; }
  const std::string& full_name() const { return *full_name_; }
  int index() const;
  const FileDescriptor* file() const { return file_; }
  const ServiceOptions& options() const { return *options_; }
  int method_count() const { return method_count_; }
  // Unchecked arithmetic into the service's method array; index must be below method_count().
  const MethodDescriptor* method(int index) const { return methods_ + index; }
  const MethodDescriptor* FindMethodByName(const std::string& name) const;
  void CopyTo(ServiceDescriptorProto* proto) const;

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class OneofDescriptor;
  friend class EnumDescriptor;
  friend class EnumValueDescriptor;
  friend class MethodDescriptor;
  friend class FileDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;

  const std::string* name_;
  const std::string* full_name_;
  const FileDescriptor* file_;
  const ServiceOptions* options_;
  MethodDescriptor* methods_;
  int method_count_;
};

// The root of one schema file's descriptors: top-level messages, enums, services and extensions
// hang off it, and nested elements off those. It also holds the imports, the lookup tables and the
// source info that its elements share.
class FileDescriptor {
 public:
  // The values match the version numbers, so 1 is unused and the enum must not be treated as a
  // dense index.
  enum Syntax {
    SYNTAX_UNKNOWN = 0,
    SYNTAX_PROTO2 = 2,
    SYNTAX_PROTO3 = 3,
  };

  const std::string& name() const { return *name_; }
  const std::string& package() const { return *package_; }
  const DescriptorPool* pool() const { return pool_; }
  int dependency_count() const { return dependency_count_; }
  // Resolves lazily built imports first; an import that cannot be found is null.
  const FileDescriptor* dependency(int index) const;
  int public_dependency_count() const { return public_dependency_count_; }
  // The public list stores positions in the import list, not files. With imports a, b, c and
  // public_dependencies_ holding {2}, public_dependency(0) returns dependency(2), which is c. It
  // can be null and can trigger lazy building just as dependency() can.
  const FileDescriptor* public_dependency(int index) const {
    return dependency(public_dependencies_[index]);
  }
  int weak_dependency_count() const { return weak_dependency_count_; }
  const FileDescriptor* weak_dependency(int index) const {
    return dependency(weak_dependencies_[index]);
  }
  int message_type_count() const { return message_type_count_; }
  const Descriptor* message_type(int index) const { return message_types_ + index; }
  int enum_type_count() const { return enum_type_count_; }
  const EnumDescriptor* enum_type(int index) const;
  int service_count() const { return service_count_; }
  const ServiceDescriptor* service(int index) const { return services_ + index; }
  int extension_count() const { return extension_count_; }
  const FieldDescriptor* extension(int index) const { return extensions_ + index; }
  const FileOptions& options() const { return *options_; }
  Syntax syntax() const { return static_cast<Syntax>(syntax_); }
  static const char* SyntaxName(Syntax syntax);
  bool is_placeholder() const { return is_placeholder_; }

  // The finders here take the short name of a top-level element, whereas the pool's lookups take
  // the full name with the package.
  const Descriptor* FindMessageTypeByName(const std::string& name) const;
  const EnumDescriptor* FindEnumTypeByName(const std::string& name) const;
  const EnumValueDescriptor* FindEnumValueByName(const std::string& name) const;
  const ServiceDescriptor* FindServiceByName(const std::string& name) const;
  const FieldDescriptor* FindExtensionByName(const std::string& name) const;

  void CopyTo(FileDescriptorProto* proto) const;
  // A separate step from CopyTo(), so a caller that wants the positions and comments in the proto
  // has to call both.
  void CopySourceCodeInfoTo(FileDescriptorProto* proto) const;
  // FATAL for a null output; false without source info or for an unusable span.
  bool GetSourceLocation(const std::vector<int>& path, SourceLocation* out_location) const;

 private:
  friend class Descriptor;
  friend class FieldDescriptor;
  friend class OneofDescriptor;
  friend class EnumDescriptor;
  friend class EnumValueDescriptor;
  friend class ServiceDescriptor;
  friend class MethodDescriptor;
  friend class DescriptorBuilder;
  friend class DescriptorPool;
  friend class FileDescriptorTables;
  friend class internal::LazyDescriptor;

  static void DependenciesOnceInit(const FileDescriptor* to_init);
  // Const because dependency() is const and must be able to call it. It resolves the imports as
  // one step, not one at a time.
  void InternalDependenciesOnceInit() const;

  const std::string* name_;
  const std::string* package_;
  const DescriptorPool* pool_;
  // Guards the one-time resolution of the imports, so concurrent calls of dependency() do not do
  // it twice.
  MorrinOnceType* dependencies_once_;
  int dependency_count_;
  int public_dependency_count_;
  int weak_dependency_count_;
  int message_type_count_;
  int enum_type_count_;
  int service_count_;
  int extension_count_;
  int syntax_;
  bool is_placeholder_;
  bool finished_building_;
  // With lazy imports the entries are not final until the once step has run, so outside the build
  // read them through dependency().
  mutable const FileDescriptor** dependencies_;
  // Parallel to dependencies_: the names let an import be looked up on first use, when no
  // descriptor for it exists yet.
  const std::string** dependencies_names_;
  // Positions in dependencies_, as in weak_dependencies_. Each must be below dependency_count_,
  // because nothing checks them when they are used.
  int* public_dependencies_;
  int* weak_dependencies_;
  Descriptor* message_types_;
  EnumDescriptor* enum_types_;
  ServiceDescriptor* services_;
  FieldDescriptor* extensions_;
  const FileOptions* options_;
  const FileDescriptorTables* tables_;
  const SourceCodeInfo* source_code_info_;
};

// Owns the descriptors and answers lookups by name or number. Lookups are const but can build
// files on demand, so they change the tables behind the interface and need the mutex. The helpers
// marked Locked or WithMutexHeld expect the caller to hold it already.
class DescriptorPool {
 public:
  // Receives the problems of a build; the generated pool has none and logs instead.
  class ErrorCollector {
   public:
    // Says which part of the element is at fault, so that a collector can point at, say, the
    // number rather than the whole field.
    enum ErrorLocation {
      NAME = 0,
      NUMBER = 1,
      TYPE = 2,
      EXTENDEE = 3,
      DEFAULT_VALUE = 4,
      INPUT_TYPE = 5,
      OUTPUT_TYPE = 6,
      OPTION_NAME = 7,
      OPTION_VALUE = 8,
      OTHER = 9,
    };
    // Has to be spelled out: declaring the deleted copy constructor suppresses the implicit
    // default one, and subclasses would not be able to construct their base.
    ErrorCollector() = default;
    virtual ~ErrorCollector();
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;
    // The location is given as names and the schema message concerned, not as line numbers. A
    // collector that wants positions must map them itself.
    virtual void AddError(const std::string& filename, const std::string& element_name,
                          const Message* descriptor, ErrorLocation location,
                          const std::string& message) = 0;
    // Not pure, so a collector that cares only about errors need not override it.
    virtual void AddWarning(const std::string& filename, const std::string& element_name,
                            const Message* descriptor, ErrorLocation location,
                            const std::string& message);
  };

  // An eager pool without a database: files come only through BuildFile.
  DescriptorPool();
  // An eager pool that builds files from `fallback_database` on demand; neither argument is
  // owned and both must outlive the pool.
  explicit DescriptorPool(DescriptorDatabase* fallback_database,
                          ErrorCollector* error_collector = nullptr);
  // Searches `underlay` after its own tables.
  explicit DescriptorPool(const DescriptorPool* underlay);
  // Ends the life of the pool's descriptors, so pointers obtained from it must not be used
  // afterwards. It is defined out of line because Tables is incomplete here and std::unique_ptr
  // needs the complete type to delete it.
  ~DescriptorPool();
  // A copy could not work: descriptors point back to their pool and to one another.
  DescriptorPool(const DescriptorPool&) = delete;
  DescriptorPool& operator=(const DescriptorPool&) = delete;

  // The pool of every registered schema file; files are built at their first lookup.
  static const DescriptorPool* generated_pool();
  // Gives non-const access, which BuildFile() and the switches below require; generated_pool()
  // permits lookups only.
  static DescriptorPool* internal_generated_pool();
  // Load time: hands a registered file's encoded FileDescriptorProto to the generated
  // database; FATAL when the database refuses it.
  static void InternalAddGeneratedFile(const void* encoded_file_descriptor, int size);

  // The built file, an identical file already in the pool, or null after reporting the errors.
  const FileDescriptor* BuildFile(const FileDescriptorProto& proto);
  // Same outcome as BuildFile(), with the problems handed to the collector passed for this call.
  const FileDescriptor* BuildFileCollectingErrors(const FileDescriptorProto& proto,
                                                  ErrorCollector* error_collector);

  // Lookups: null when not found; they may build files from the fallback database.
  const FileDescriptor* FindFileByName(const std::string& name) const;
  const FileDescriptor* FindFileContainingSymbol(const std::string& symbol_name) const;
  const Descriptor* FindMessageTypeByName(const std::string& name) const;
  const FieldDescriptor* FindFieldByName(const std::string& name) const;
  const FieldDescriptor* FindExtensionByName(const std::string& name) const;
  const OneofDescriptor* FindOneofByName(const std::string& name) const;
  const EnumDescriptor* FindEnumTypeByName(const std::string& name) const;
  const EnumValueDescriptor* FindEnumValueByName(const std::string& name) const;
  const ServiceDescriptor* FindServiceByName(const std::string& name) const;
  const MethodDescriptor* FindMethodByName(const std::string& name) const;
  // The key is the pair of extended message and number, as different messages can use the same
  // extension number.
  const FieldDescriptor* FindExtensionByNumber(const Descriptor* extendee, int number) const;

  // Switches, to be set before the first build.
  void AllowUnknownDependencies() { allow_unknown_ = true; }
  void EnforceWeakDependencies(bool enforce) { enforce_weak_ = enforce; }
  void InternalDontEnforceDependencies() { enforce_dependencies_ = false; }
  // Sets both flags together. A lazily built import does not exist yet when the importing file is
  // built, so its presence cannot be enforced then; a missing one shows up later as a null from
  // dependency().
  void InternalSetLazilyBuildDependencies() {
    lazily_build_dependencies_ = true;
    enforce_dependencies_ = false;
  }
  // Names are kept in a set, so adding the same file twice has no further effect.
  void AddUnusedImportTrackFile(const std::string& file_name);
  void ClearUnusedImportTrackFiles();
  bool InternalIsFileLoaded(const std::string& filename) const;

  // Only declared, so its layout can change without affecting users of this header.
  class Tables;

 private:
  friend class DescriptorBuilder;
  friend class FieldDescriptor;
  friend class FileDescriptor;
  friend class EnumDescriptor;
  friend class internal::LazyDescriptor;

  // For callers that do not hold the mutex. A Symbol can stand for any kind of element, so the
  // typed lookups still have to check that they got the kind they want.
  Symbol FindByNameHelper(const std::string& name) const;
  // The same under the pool's mutex, which the caller holds.
  Symbol FindByNameHelperLocked(const std::string& name) const;
  // Serves the first-use resolution of names left open by the build; expecting_enum tells which
  // kind the caller needs if the name has to be made up as a placeholder.
  Symbol CrossLinkOnDemandHelper(const std::string& name, bool expecting_enum) const;
  const FileDescriptor* FindFileByNameLocked(const std::string& name) const;
  // The TryFind helpers return only success or failure. On true the new file's elements are in the
  // tables, and the caller searches there again to get the descriptor.
  bool TryFindFileInFallbackDatabase(const std::string& name) const;
  bool TryFindSymbolInFallbackDatabase(const std::string& name) const;
  bool TryFindExtensionInFallbackDatabase(const Descriptor* containing_type,
                                          int field_number) const;
  // Saves a useless database search: if pkg.Msg is already built, its file is complete, so an
  // unknown pkg.Msg.foo cannot turn up by loading more files.
  bool IsSubSymbolOfBuiltType(const std::string& name) const;
  // Const so that lookups can call it, although it adds a file to the tables.
  const FileDescriptor* BuildFileFromDatabase(const FileDescriptorProto& proto) const;
  // Makes a descriptor that has a name but no schema behind it, so that a reference to an unknown
  // type can still point to something.
  Symbol NewPlaceholderWithMutexHeld(const std::string& name, int placeholder_type) const;
  FileDescriptor* NewPlaceholderFileWithMutexHeld(const std::string& name) const;

  // Held by pointer, which lets const lookups lock it.
  internal::Mutex* mutex_;
  DescriptorDatabase* fallback_database_;
  ErrorCollector* default_error_collector_;
  // Lookups may return descriptors that belong to this pool, so it must outlive the one layered on
  // it.
  const DescriptorPool* underlay_;
  // A const std::unique_ptr still gives mutable access to its target, which is how const lookups
  // can add newly built files.
  std::unique_ptr<Tables> tables_;
  // The four switches have no initializers here, so each constructor has to set them. Changing one
  // after a file is built leaves that file as it was.
  bool enforce_dependencies_;
  bool lazily_build_dependencies_;
  bool allow_unknown_;
  bool enforce_weak_;
  std::set<std::string> unused_import_track_files_;
};

}  // namespace protobuf
}  // namespace morrin
