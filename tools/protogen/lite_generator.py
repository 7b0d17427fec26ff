"""Emits C++ classes for the lite message runtime: one header and one source per definition
file. Every class derives from morrin::protobuf::MessageLite and keeps has-bits, defaults,
unknown fields, merge, copy, clear, initialization checks, sizes, serializing and parsing."""

from cpp_names import (accessor, camel, cpp_string_literal, enum_constant, field_member, file_id,
                       in_namespaces, namespace_of, qualified)
from model import SCALAR_TYPES, TYPE_ENUM, TYPE_MESSAGE, parse_integer
from wire_format import FIXED_SIZE, HELPER, WFL, tag_bytes, tag_size, varint_tag

RUNTIME_VERSION = 3004000
# The string setters' parameters, and the value each makes of them.
STRING_SETTERS = (("const ::std::string& value", "value"),
                  ("::std::string&& value", "::std::move(value)"),
                  ("const char* value", "::std::string(value)"),
                  ("const void* value, size_t size", "::std::string(static_cast<const char*>(value), size)"))


def check_lite(file):
    """The lite classes cover proto2 messages with plain fields only."""
    from model import GeneratorError
    if file.syntax != "proto2":
        raise GeneratorError(file.name, 1, f"only proto2 is supported by the lite generator, not '{file.syntax}'")
    if file.extensions:
        raise GeneratorError(file.name, file.extensions[0].line, "'extend' is not supported by the lite generator")
    for message in file.all_messages():
        for what, items in (("oneof", message.oneofs), ("extend", message.extensions)):
            if items:
                raise GeneratorError(file.name, items[0].line, f"'{what}' is not supported by the lite generator")
        if message.extension_ranges:
            raise GeneratorError(file.name, message.line, "'extensions' is not supported by the lite generator")
        if message.map_entry:
            raise GeneratorError(file.name, message.line, "'map' is not supported by the lite generator")


class LiteGenerator:
    runtime = "lite"
    header_std_includes = ("cstdint", "limits", "string", "utility")
    source_std_includes = ("new",)
    source_runtime_includes = ("io/zero_copy_stream_impl_lite.h", "stubs/common.h")
    # A library that hands its messages to callers marks what they reach with its export macro,
    # declared by `export_header` (a path the header includes).
    export_macro = ""
    export_header = ""

    def __init__(self, file):
        self.check(file)
        self.file = file
        self.messages = list(file.all_messages())
        self.enums = list(file.all_enums())
        self.id = file_id(file)
        self.has_required_cache = {}

    # The hooks where the runtimes differ; the full and proto3 generators override them.

    @staticmethod
    def check(file):
        """Rejects what this runtime's classes cannot hold."""
        check_lite(file)

    def layout(self, message):
        """The fields in member order: declaration order for the lite classes."""
        return message.fields

    def has_extensions(self, message):
        return bool(message.extension_ranges)

    def string_clear_in_clear(self, message, field, member):
        """The statement that clears a string field inside Clear(), its has-bit known set."""
        if self.has_string_default(field):
            return f"{member}.ClearToDefaultNoArena({self.default_string_ref(message, field)});"
        return f"{member}.ClearNonDefaultToEmptyNoArena();"

    def string_clear(self, message, field, member):
        """The statement of a string field's clear_ accessor."""
        default_ref = self.default_string_ref(message, field)
        if self.has_string_default(field):
            return f"{member}.ClearToDefaultNoArena({default_ref});"
        return f"if (!{member}.IsDefault({default_ref})) {member}.ClearNonDefaultToEmptyNoArena();"

    def string_store(self, message, field, member, value):
        return f"{member}.SetNoArena({self.default_string_ref(message, field)}, {value});"

    def string_mutable(self, message, field, member):
        return f"{member}.MutableNoArena({self.default_string_ref(message, field)})"

    def string_release(self, message, field, member):
        return [f"  return {member}.ReleaseNoArena({self.default_string_ref(message, field)});"]

    def string_set_allocated(self, message, field, member):
        return [f"  {member}.SetAllocatedNoArena({self.default_string_ref(message, field)}, value);"]

    def new_sub_message(self, cpp):
        return f"new {cpp}"

    def release_and_set_allocated(self, cls, name, cpp, member):
        """From the release of a sub-message, after any has-bit change, to its new pointer set."""
        return [f"  {cpp}* temp = {member};",
                f"  {member} = nullptr;",
                "  return temp;",
                "}",
                f"inline void {cls}::set_allocated_{name}({cpp}* value) {{",
                f"  delete {member};",
                f"  {member} = value;"]

    def merge_from_message(self, cls):
        """The merges from a message of another static type."""
        return [f"void {cls}::CheckTypeAndMergeFrom(const ::morrin::protobuf::MessageLite& from) {{",
                f"  MergeFrom(*static_cast<const {cls}*>(&from));", "}", ""]

    def header_runtime_includes(self):
        return ["messageruntime/generated_message_util.h", "messageruntime/io/coded_stream.h",
                "messageruntime/message_lite.h", "messageruntime/repeated_field.h",
                "messageruntime/wire_format_lite.h"]

    def header_includes(self):
        extra = [self.export_header] if self.export_header else []
        return extra + self.header_runtime_includes() + self.dependency_headers()

    def dependency_headers(self):
        return sorted({dep.name[:-len(".proto")] + ".pb.h" for dep in self.file.code_dependencies()})

    def file_declarations(self):
        """What the header declares in the file's own namespace."""
        return ["// One-time initialisation of this file's default instances.",
                "struct Defaults {",
                "  static void InitImpl();",
                "};",
                "void InitDefaults();"]

    def cls(self, message):
        return message.flat_name

    def api(self):
        """The export macro and a space, or nothing without one."""
        return self.export_macro + " " if self.export_macro else ""

    def enum_header_extras(self, enum):
        return []

    def copy_from_message(self, cls):
        """The copy from a message of the base class, for the runtimes that have one."""
        return []

    def copy_from_same(self, cls):
        return [f"void {cls}::CopyFrom(const {cls}& from) {{", "  if (&from == this) return;", "  Clear();",
                "  MergeFrom(from);", "}", ""]

    def unknown_enum_value(self, field, tag, indent):
        """Keeps a value its enum does not know among the unknown fields."""
        return [f"{indent}unknown_fields.stream()->WriteVarint32({tag}u);",
                f"{indent}unknown_fields.stream()->WriteVarint32(static_cast<::uint32_t>(value));"]

    def packed_enum_read(self, field, member):
        return [f"        DO_({WFL}::ReadPackedEnumPreserveUnknowns(input, {field.number}, "
                f"&{qualified(field.enum_type)}_IsValid, unknown_fields.stream(), &{member}));"]

    # Types and defaults.

    def cpp_type(self, field):
        if field.is_message:
            return qualified(field.message_type)
        if field.is_enum:
            return qualified(field.enum_type)
        return SCALAR_TYPES[field.type_name][2]

    def storage_type(self, field):
        if field.is_repeated:
            if field.is_message:
                return f"::morrin::protobuf::RepeatedPtrField< {qualified(field.message_type)} >"
            if field.is_string:
                return "::morrin::protobuf::RepeatedPtrField< ::std::string>"
            if field.is_enum:
                return "::morrin::protobuf::RepeatedField<int>"
            return f"::morrin::protobuf::RepeatedField< {self.cpp_type(field)} >"
        if field.is_message:
            return qualified(field.message_type) + "*"
        if field.is_string:
            return "::morrin::protobuf::internal::ArenaStringPtr"
        if field.is_enum:
            return "int"
        return self.cpp_type(field)

    def default_value(self, field):
        default = field.default
        if field.is_enum:
            name = default if default is not None else field.enum_type.values[0].name
            return enum_constant(field.enum_type, name)
        type_name = field.type_name
        if default is None:
            return SCALAR_TYPES[type_name][3]
        if type_name == "bool":
            return default
        if type_name in ("float", "double"):
            limits = f"::std::numeric_limits<{type_name}>"
            if default == "inf":
                return f"{limits}::infinity()"
            if default == "-inf":
                return f"-{limits}::infinity()"
            if default in ("nan", "-nan"):
                return f"{limits}::quiet_NaN()"
            integer = parse_integer(default)
            text = repr(float(integer)) if integer is not None else default
            if not any(c in text for c in ".eE"):
                text += ".0"
            return text + ("f" if type_name == "float" else "")
        value = parse_integer(default)
        if "64" in type_name:
            if type_name.startswith("uint") or type_name.startswith("fixed"):
                return f"uint64_t{{{value}u}}"
            if value == -(1 << 63):
                return "(-int64_t{9223372036854775807} - 1)"
            return f"int64_t{{{value}}}"
        if type_name.startswith("uint") or type_name.startswith("fixed"):
            return f"{value}u"
        if value == -(1 << 31):
            return "(-2147483647 - 1)"
        return str(value)

    def has_string_default(self, field):
        return field.is_string and not field.is_repeated and field.default not in (None, b"")

    def default_string_ref(self, message, field):
        if self.has_string_default(field):
            return f"{message.flat_name}::_default_{field_member(field)}_"
        return "&::morrin::protobuf::internal::GetEmptyStringAlreadyInited()"

    def has_required(self, message, visiting=None):
        """Whether the message or any message below it has a required field."""
        if message.full_name in self.has_required_cache:
            return self.has_required_cache[message.full_name]
        visiting = visiting or set()
        if message.full_name in visiting:
            return False
        visiting.add(message.full_name)
        result = any(f.is_required for f in message.fields) or any(
            self.has_required(f.message_type, visiting) for f in message.fields if f.is_message)
        visiting.discard(message.full_name)
        self.has_required_cache[message.full_name] = result
        return result

    def singular_fields(self, message):
        return [f for f in self.layout(message) if not f.is_repeated]

    def has_bit(self, message, field):
        return self.singular_fields(message).index(field)

    def has_words(self, message):
        return max(1, (len(self.singular_fields(message)) + 31) // 32)

    # Header.

    def header(self):
        out = [f"// Message classes generated from {self.file.name} for the {self.runtime} message runtime.",
               "// Do not edit: the build regenerates this file from its definition.",
               "#pragma once", ""]
        for include in self.header_std_includes:
            out.append(f"#include <{include}>")
        out.append("")
        for include in self.header_includes():
            out.append(f'#include "{include}"')
        out.append("")
        out.append(f"namespace {self.id} {{")
        out.extend(self.file_declarations())
        out.append(f"}}  // namespace {self.id}")
        out.append("")
        out.extend(self.header_types(self.cls, self.enum_header_extras))
        return "\n".join(out)

    def header_types(self, class_name, after_enum):
        """The file's types in its namespaces: forward declarations, enums each followed by
        `after_enum(enum)`, classes, then their inline accessors."""
        body = [f"class {class_name(message)};" for message in self.messages]
        body.append("")
        for enum in self.enums:
            body.extend(self.enum_declaration(enum))
            body.extend(after_enum(enum))
        for message in self.messages:
            body.extend(self.class_declaration(message))
        for message in self.messages:
            body.extend(self.inline_definitions(message))
        return in_namespaces(namespace_of(self.file.package), body)

    def enum_declaration(self, enum):
        name = enum.flat_name
        out = [f"enum {name} : int {{"]
        for value in enum.values:
            constant = value.name if enum.parent is None else f"{name}_{value.name}"
            out.append(f"  {constant} = {value.number},")
        out.append("};")
        numbers = enum.numbers()
        prefix = "" if enum.parent is None else f"{name}_"
        min_value = [v for v in enum.values if v.number == numbers[0]][0].name
        max_value = [v for v in enum.values if v.number == numbers[-1]][0].name
        out.append(f"constexpr {name} {name}_MIN = {prefix}{min_value};")
        out.append(f"constexpr {name} {name}_MAX = {prefix}{max_value};")
        out.append(f"constexpr int {name}_ARRAYSIZE = {name}_MAX + 1;")
        out.append(f"// Whether the value is one of {enum.full_name}'s numbers.")
        out.append(f"{self.api()}bool {name}_IsValid(int value);")
        out.append(f'// The value\'s name, or "<invalid {enum.name}>".')
        out.append(f"{self.api()}const ::std::string& {name}_Name({name} value);")
        out.append("")
        return out

    def class_declaration(self, message):
        name = message.flat_name
        out = []
        final = "" if message.derivable else " final"
        out.append(f"class {self.api()}{name}{final} : public ::morrin::protobuf::MessageLite {{")
        out.append(" public:")
        out.append(f"  {name}();")
        out.append(f"  ~{name}() override;")
        out.append(f"  {name}(const {name}& from);")
        out.append(f"  {name}& operator=(const {name}& from) {{")
        out.append("    CopyFrom(from);")
        out.append("    return *this;")
        out.append("  }")
        out.append("")
        out.append("  // The immutable instance in which every field is unset.")
        out.append(f"  static const {name}& default_instance();")
        out.append(f"  static inline const {name}* internal_default_instance();")
        out.append(f"  void Swap({name}* other);")
        out.append("")
        out.append("  ::std::string GetTypeName() const override;")
        out.append(f"  {name}* New() const override;")
        out.append(f"  {name}* New(::morrin::protobuf::Arena* arena) const override;")
        out.append("  void Clear() override;")
        out.append("  bool IsInitialized() const override;")
        out.append("  void CheckTypeAndMergeFrom(const ::morrin::protobuf::MessageLite& from) override;")
        out.append(f"  void CopyFrom(const {name}& from);")
        out.append(f"  void MergeFrom(const {name}& from);")
        out.append("  bool MergePartialFromCodedStream(::morrin::protobuf::io::CodedInputStream* input) override;")
        out.append("  size_t ByteSizeLong() const override;")
        out.append("  void SerializeWithCachedSizes(::morrin::protobuf::io::CodedOutputStream* output) const override;")
        out.append("  ::uint8_t* InternalSerializeWithCachedSizesToArray(bool deterministic, ::uint8_t* target) const override;")
        out.append("  ::uint8_t* InternalSerializeWithinBound(::uint8_t* target, ::uint8_t* end) const override;")
        out.append("  int GetCachedSize() const override { return _cached_size_; }")
        out.append("")
        out.append("  // Bytes of the fields the parser did not take, in the order met.")
        out.append("  const ::std::string& unknown_fields() const { return _internal_metadata_.unknown_fields(); }")
        out.append("  ::std::string* mutable_unknown_fields() { return _internal_metadata_.mutable_unknown_fields(); }")
        out.append("")
        out.extend(self.nested_types_to_private(message, lambda nested: nested.flat_name, ("Name", "MIN")))
        singular = self.singular_fields(message)
        for field in singular:
            out.append(f"  void set_has_{accessor(field)}() {{ {self.has_expr(message, field, set_bit=True)}; }}")
            out.append(f"  void clear_has_{accessor(field)}() {{ {self.has_expr(message, field, clear_bit=True)}; }}")
        out.append("")
        out.append("  ::morrin::protobuf::internal::InternalMetadataWithArenaLite _internal_metadata_;")
        out.append(f"  ::uint32_t _has_bits_[{self.has_words(message)}];")
        out.append("  mutable int _cached_size_;")
        for field in message.fields:
            out.append(f"  {self.storage_type(field)} {field_member(field)}_;")
            if field.is_repeated and field.is_packed:
                out.append(f"  mutable int _{field_member(field)}_cached_byte_size_;")
        for field in message.fields:
            if self.has_string_default(field):
                out.append(f"  static ::std::string* _default_{field_member(field)}_;")
        out.append("};")
        out.append("")
        out.append(f"extern {self.api()}::morrin::protobuf::internal::DefaultInstanceStorage<{name}> _{name}_default_instance_;")
        out.append(f"inline const {name}* {name}::internal_default_instance() {{")
        out.append(f"  return &_{name}_default_instance_.instance;")
        out.append("}")
        out.append("")
        return out

    def nested_types_to_private(self, message, class_name, enum_extras):
        """A class's nested type names and accessors, up to the start of its private part;
        `enum_extras` picks the nested enums' Name and MIN/MAX forwards."""
        out = []
        for nested in message.nested_messages:
            out.append(f"  typedef {class_name(nested)} {nested.name};")
        for enum in message.enums:
            flat = enum.flat_name
            out.append(f"  typedef {flat} {enum.name};")
            for value in enum.values:
                out.append(f"  static constexpr {enum.name} {value.name} = {flat}_{value.name};")
            out.append(f"  static bool {enum.name}_IsValid(int value) {{ return {flat}_IsValid(value); }}")
            if "Name" in enum_extras:
                out.append(f"  static const ::std::string& {enum.name}_Name({enum.name} value) {{ return {flat}_Name(value); }}")
            if "MIN" in enum_extras:
                out.append(f"  static constexpr {enum.name} {enum.name}_MIN = {flat}_MIN;")
                out.append(f"  static constexpr {enum.name} {enum.name}_MAX = {flat}_MAX;")
        if message.nested_messages or message.enums:
            out.append("")
        for field in message.fields:
            out.extend(self.accessor_declarations(message, field))
        out.append(" private:")
        out.append(f"  friend struct ::{self.id}::Defaults;")
        out.append("  void SharedCtor();")
        out.append("  void SharedDtor();")
        return out

    def has_expr(self, message, field, set_bit=False, clear_bit=False):
        bit = self.has_bit(message, field)
        word, mask = bit // 32, 1 << (bit % 32)
        if set_bit:
            return f"_has_bits_[{word}] |= 0x{mask:08x}u"
        if clear_bit:
            return f"_has_bits_[{word}] &= ~0x{mask:08x}u"
        return f"(_has_bits_[{word}] & 0x{mask:08x}u) != 0"

    def accessor_declarations(self, message, field):
        name = accessor(field)
        cpp = self.cpp_type(field)
        out = [f"  // {field.label} {field.type_name} {field.name} = {field.number};"]
        out.append(f"  static constexpr int k{camel(field.name)}FieldNumber = {field.number};")
        if field.is_repeated:
            out.append(f"  int {name}_size() const;")
            out.append(f"  void clear_{name}();")
            if field.is_message:
                out.append(f"  const {cpp}& {name}(int index) const;")
                out.append(f"  {cpp}* mutable_{name}(int index);")
                out.append(f"  {cpp}* add_{name}();")
                out.append(f"  const {self.storage_type(field)}& {name}() const;")
                out.append(f"  {self.storage_type(field)}* mutable_{name}();")
            elif field.is_string:
                out.append(f"  const ::std::string& {name}(int index) const;")
                out.append(f"  ::std::string* mutable_{name}(int index);")
                out.append(f"  void set_{name}(int index, const ::std::string& value);")
                out.append(f"  void set_{name}(int index, const char* value);")
                out.append(f"  ::std::string* add_{name}();")
                out.append(f"  void add_{name}(const ::std::string& value);")
                out.append(f"  void add_{name}(const char* value);")
                out.append(f"  void add_{name}(const void* value, size_t size);")
                out.append(f"  const {self.storage_type(field)}& {name}() const;")
                out.append(f"  {self.storage_type(field)}* mutable_{name}();")
            else:
                out.append(f"  {cpp} {name}(int index) const;")
                out.append(f"  void set_{name}(int index, {cpp} value);")
                out.append(f"  void add_{name}({cpp} value);")
                out.append(f"  const {self.storage_type(field)}& {name}() const;")
                out.append(f"  {self.storage_type(field)}* mutable_{name}();")
        else:
            out.append(f"  bool has_{name}() const;")
            out.append(f"  void clear_{name}();")
            if field.is_message:
                out.append(f"  // The default instance while unset.")
                out.append(f"  const {cpp}& {name}() const;")
                out.append(f"  {cpp}* mutable_{name}();")
                out.append(f"  {cpp}* release_{name}();")
                out.append(f"  void set_allocated_{name}({cpp}* value);")
            elif field.is_string:
                out.append(f"  const ::std::string& {name}() const;")
                out.append(f"  void set_{name}(const ::std::string& value);")
                out.append(f"  void set_{name}(::std::string&& value);")
                out.append(f"  void set_{name}(const char* value);")
                out.append(f"  void set_{name}(const void* value, size_t size);")
                out.append(f"  ::std::string* mutable_{name}();")
                out.append(f"  ::std::string* release_{name}();")
                out.append(f"  void set_allocated_{name}(::std::string* value);")
            else:
                out.append(f"  {cpp} {name}() const;")
                out.append(f"  void set_{name}({cpp} value);")
        out.append("")
        return out

    def inline_definitions(self, message):
        cls = message.flat_name
        out = [f"// {cls}", ""]
        for field in message.fields:
            name = accessor(field)
            member = field_member(field) + "_"
            cpp = self.cpp_type(field)
            storage = self.storage_type(field)
            if field.is_repeated:
                out.extend(self.repeated_inline_definitions(cls, field))
                out.append("")
                continue
            out.append(f"inline bool {cls}::has_{name}() const {{ return {self.has_expr(message, field)}; }}")
            if field.is_message:
                out.append(f"inline void {cls}::clear_{name}() {{")
                out.append(f"  if ({member} != nullptr) {member}->Clear();")
                out.append(f"  clear_has_{name}();")
                out.append("}")
                out.append(f"inline const {cpp}& {cls}::{name}() const {{")
                out.append(f"  const {cpp}* p = {member};")
                out.append(f"  return p != nullptr ? *p : *{cpp}::internal_default_instance();")
                out.append("}")
                out.append(f"inline {cpp}* {cls}::mutable_{name}() {{")
                out.append(f"  set_has_{name}();")
                out.append(f"  if ({member} == nullptr) {member} = {self.new_sub_message(cpp)};")
                out.append(f"  return {member};")
                out.append("}")
                out.append(f"inline {cpp}* {cls}::release_{name}() {{")
                out.append(f"  clear_has_{name}();")
                out.extend(self.release_and_set_allocated(cls, name, cpp, member))
                out.append("  if (value != nullptr) {")
                out.append(f"    set_has_{name}();")
                out.append("  } else {")
                out.append(f"    clear_has_{name}();")
                out.append("  }")
                out.append("}")
            elif field.is_string:
                out.append(f"inline void {cls}::clear_{name}() {{")
                out.append("  " + self.string_clear(message, field, member))
                out.append(f"  clear_has_{name}();")
                out.append("}")
                out.append(f"inline const ::std::string& {cls}::{name}() const {{ return {member}.Get(); }}")
                for signature, value in STRING_SETTERS:
                    out.append(f"inline void {cls}::set_{name}({signature}) {{")
                    out.append(f"  set_has_{name}();")
                    out.append("  " + self.string_store(message, field, member, value))
                    out.append("}")
                out.append(f"inline ::std::string* {cls}::mutable_{name}() {{")
                out.append(f"  set_has_{name}();")
                out.append(f"  return {self.string_mutable(message, field, member)};")
                out.append("}")
                out.append(f"inline ::std::string* {cls}::release_{name}() {{")
                out.append(f"  clear_has_{name}();")
                out.extend(self.string_release(message, field, member))
                out.append("}")
                out.append(f"inline void {cls}::set_allocated_{name}(::std::string* value) {{")
                out.append("  if (value != nullptr) {")
                out.append(f"    set_has_{name}();")
                out.append("  } else {")
                out.append(f"    clear_has_{name}();")
                out.append("  }")
                out.extend(self.string_set_allocated(message, field, member))
                out.append("}")
            else:
                out.append(f"inline void {cls}::clear_{name}() {{")
                out.append(f"  {member} = {self.default_value(field)};")
                out.append(f"  clear_has_{name}();")
                out.append("}")
                if field.is_enum:
                    out.append(f"inline {cpp} {cls}::{name}() const {{ return static_cast<{cpp}>({member}); }}")
                else:
                    out.append(f"inline {cpp} {cls}::{name}() const {{ return {member}; }}")
                out.append(f"inline void {cls}::set_{name}({cpp} value) {{")
                out.append(f"  set_has_{name}();")
                out.append(f"  {member} = value;")
                out.append("}")
            out.append("")
        return out

    def repeated_inline_definitions(self, cls, field, cpp=None):
        """The inline accessors of a repeated field, the same in both runtimes."""
        name = accessor(field)
        member = field_member(field) + "_"
        cpp = cpp or self.cpp_type(field)
        storage = self.storage_type(field)
        out = []
        out.append(f"inline int {cls}::{name}_size() const {{ return {member}.size(); }}")
        out.append(f"inline void {cls}::clear_{name}() {{ {member}.Clear(); }}")
        out.append(f"inline const {storage}& {cls}::{name}() const {{ return {member}; }}")
        out.append(f"inline {storage}* {cls}::mutable_{name}() {{ return &{member}; }}")
        if field.is_message:
            out.append(f"inline const {cpp}& {cls}::{name}(int index) const {{ return {member}.Get(index); }}")
            out.append(f"inline {cpp}* {cls}::mutable_{name}(int index) {{ return {member}.Mutable(index); }}")
            out.append(f"inline {cpp}* {cls}::add_{name}() {{ return {member}.Add(); }}")
        elif field.is_string:
            out.append(f"inline const ::std::string& {cls}::{name}(int index) const {{ return {member}.Get(index); }}")
            out.append(f"inline ::std::string* {cls}::mutable_{name}(int index) {{ return {member}.Mutable(index); }}")
            out.append(f"inline void {cls}::set_{name}(int index, const ::std::string& value) {{ {member}.Mutable(index)->assign(value); }}")
            out.append(f"inline void {cls}::set_{name}(int index, const char* value) {{ {member}.Mutable(index)->assign(value); }}")
            out.append(f"inline ::std::string* {cls}::add_{name}() {{ return {member}.Add(); }}")
            out.append(f"inline void {cls}::add_{name}(const ::std::string& value) {{ {member}.Add()->assign(value); }}")
            out.append(f"inline void {cls}::add_{name}(const char* value) {{ {member}.Add()->assign(value); }}")
            out.append(f"inline void {cls}::add_{name}(const void* value, size_t size) {{ {member}.Add()->assign(static_cast<const char*>(value), size); }}")
        elif field.is_enum:
            out.append(f"inline {cpp} {cls}::{name}(int index) const {{ return static_cast<{cpp}>({member}.Get(index)); }}")
            out.append(f"inline void {cls}::set_{name}(int index, {cpp} value) {{ {member}.Set(index, value); }}")
            out.append(f"inline void {cls}::add_{name}({cpp} value) {{ {member}.Add(value); }}")
        else:
            out.append(f"inline {cpp} {cls}::{name}(int index) const {{ return {member}.Get(index); }}")
            out.append(f"inline void {cls}::set_{name}(int index, {cpp} value) {{ {member}.Set(index, value); }}")
            out.append(f"inline void {cls}::add_{name}({cpp} value) {{ {member}.Add(value); }}")
        return out

    # Source.

    def source(self, header_include):
        out = [f"// Generated from {self.file.name}. Do not edit.", ""]
        out.append(f'#include "{header_include}"')
        out.append("")
        for include in self.source_std_includes:
            out.append(f"#include <{include}>")
        out.append("")
        for include in self.source_runtime_includes:
            out.append(f'#include "messageruntime/{include}"')
        out.append("")
        ns = namespace_of(self.file.package)
        storage = []
        for message in self.messages:
            storage.extend(self.default_storage(message))
        storage.append("")
        for enum in self.enums:
            storage.extend(self.enum_definitions(enum))
        out.extend(in_namespaces(ns, storage))
        out.extend(self.file_functions())
        functions = []
        for message in self.messages:
            functions.extend(self.message_functions(message))
        out.extend(in_namespaces(ns, functions))
        return "\n".join(out)

    def default_storage(self, message):
        """The default instance of a class and the storage of its string defaults."""
        out = [f"::morrin::protobuf::internal::DefaultInstanceStorage<{message.flat_name}> "
               f"_{message.flat_name}_default_instance_;"]
        for field in message.fields:
            if self.has_string_default(field):
                out.append(f"::std::string* {message.flat_name}::_default_{field_member(field)}_ = nullptr;")
        return out

    def enum_definitions(self, enum):
        return self.enum_functions(enum)

    def enum_functions(self, enum):
        name = enum.flat_name
        numbers = enum.numbers()
        out = [f"bool {name}_IsValid(int value) {{"]
        ranges = []
        for number in numbers:
            if ranges and ranges[-1][1] == number - 1:
                ranges[-1][1] = number
            else:
                ranges.append([number, number])
        tests = []
        for low, high in ranges:
            tests.append(f"value == {low}" if low == high else f"(value >= {low} && value <= {high})")
        out.append(f"  return {' || '.join(tests)};")
        out.append("}")
        out.append("")
        by_number = {v.number: v.name for v in reversed(enum.values)}
        out.append(f"const ::std::string& {name}_Name({name} value) {{")
        out.append("  // Built once, in value order, with the invalid text last; never freed.")
        out.append("  static const ::std::string* const names = new ::std::string[] {")
        for number in numbers:
            out.append(f'      "{by_number[number]}",')
        out.append(f'      "<invalid {enum.name}>",')
        out.append("  };")
        contiguous = numbers[-1] - numbers[0] + 1 == len(numbers)
        if contiguous:
            out.append(f"  const unsigned index = static_cast<unsigned>(static_cast<int>(value) - ({numbers[0]}));")
            out.append(f"  return names[index < {len(numbers)}u ? index : {len(numbers)}u];")
        else:
            out.append("  switch (static_cast<int>(value)) {")
            for index, number in enumerate(numbers):
                out.append(f"    case {number}: return names[{index}];")
            out.append(f"    default: return names[{len(numbers)}];")
            out.append("  }")
        out.append("}")
        out.append("")
        return out

    def file_functions(self):
        out = [f"namespace {self.id} {{", ""]
        out.extend(self.init_impl_start())
        for message in self.messages:
            q = qualified(message)
            for field in message.fields:
                if self.has_string_default(field):
                    literal = cpp_string_literal(field.default)
                    size = len(field.default)
                    out.append(f"  {q}::_default_{field_member(field)}_ = new ::std::string({literal}, {size});")
                    out.append(f"  ::morrin::protobuf::internal::OnShutdownDestroyString({q}::_default_{field_member(field)}_);")
        out.extend(self.default_instance_inits())
        out.extend(self.init_defaults_function())
        out.append(f"}}  // namespace {self.id}")
        out.append("")
        return out

    def init_impl_start(self):
        out = ["void Defaults::InitImpl() {"]
        out.append(f"  ::morrin::protobuf::internal::VerifyVersion({RUNTIME_VERSION}, {RUNTIME_VERSION}, __FILE__);")
        out.append("  ::morrin::protobuf::internal::InitProtobufDefaults();")
        for dependency in self.file.code_dependencies():
            out.append(f"  ::{file_id(dependency)}::InitDefaults();")
        return out

    def default_instance_inits(self):
        """Each default instance made, destroyed at shutdown, and pointed at its sub-messages'."""
        out = []
        for message in self.messages:
            storage = self.storage_name(message)
            out.append(f"  new (&{storage}.instance) {qualified(message)}();")
            out.append(f"  ::morrin::protobuf::internal::OnShutdownDestroyMessage(&{storage}.instance);")
        for message in self.messages:
            storage = self.storage_name(message)
            for field in message.fields:
                if field.is_message and not field.is_repeated:
                    target = qualified(field.message_type)
                    out.append(f"  {storage}.instance.{field_member(field)}_ = "
                               f"const_cast<{target}*>({target}::internal_default_instance());")
        return out

    def init_defaults_function(self):
        return ["}", "", "void InitDefaults() {", "  static ::morrin::protobuf::MorrinOnceType once = 0;",
                "  ::morrin::protobuf::MorrinOnceInit(&once, &Defaults::InitImpl);", "}", ""]

    def storage_name(self, message):
        return "::" + "::".join(namespace_of(self.file.package) + [f"_{message.flat_name}_default_instance_"])

    def groups_of_eight(self, message, fields):
        """Singular fields grouped by the byte of has-bits they sit in."""
        groups = {}
        for field in fields:
            bit = self.has_bit(message, field)
            groups.setdefault(bit // 8, []).append(field)
        for byte_index in sorted(groups):
            members = groups[byte_index]
            mask = 0
            for field in members:
                mask |= 1 << (self.has_bit(message, field) % 32)
            yield byte_index // 4, mask, members

    def grouped_by_has_bits(self, message, fields, source, body):
        """Lines testing the has-bits a byte at a time, then per field; body(field) gives the
        lines run for a set field. `source` names the message whose bits are read."""
        out = []
        if fields:
            out.append("  ::uint32_t cached_has_bits;")
        last_word = None
        for word, mask, members in self.groups_of_eight(message, fields):
            if word != last_word:
                out.append(f"  cached_has_bits = {source}_has_bits_[{word}];")
                last_word = word
            out.append(f"  if (cached_has_bits & 0x{mask:08x}u) {{")
            for field in members:
                bit = self.has_bit(message, field) % 32
                out.append(f"    if (cached_has_bits & 0x{1 << bit:08x}u) {{")
                out.extend("      " + line for line in body(field))
                out.append("    }")
            out.append("  }")
        return out

    # SharedCtor, the destructor and SharedDtor, which the three generators share; each differs
    # only in the hooks below.
    def shared_ctor_dtor(self, message, cls):
        out = [f"void {cls}::SharedCtor() {{"]
        out.extend(self.shared_ctor_has_bits(message))
        out.append("  _cached_size_ = 0;")
        for field in self.shared_ctor_fields(message):
            member = field_member(field) + "_"
            if field.is_repeated:
                if field.is_packed:
                    out.append(f"  _{field_member(field)}_cached_byte_size_ = 0;")
            elif field.is_string:
                out.append(f"  {member}.UnsafeSetDefault({self.shared_string_default(message, field)});")
            elif field.is_message:
                out.append(f"  {member} = nullptr;")
            else:
                out.append(f"  {member} = {self.shared_scalar_default(field)};")
        out.extend(self.shared_ctor_tail(message))
        out.append("}")
        out.append("")
        out.append(f"{cls}::~{cls}() {{ SharedDtor(); }}")
        out.append("")
        out.append(f"void {cls}::SharedDtor() {{")
        out.extend(self.shared_dtor_head())
        singular = self.singular_fields(message)
        for field in singular:
            if field.is_string:
                out.append(f"  {field_member(field)}_.DestroyNoArena({self.shared_string_default(message, field)});")
        out.extend(self.sub_message_deletes([f for f in singular if f.is_message]))
        out.extend(self.shared_dtor_tail(message))
        out.append("}")
        out.append("")
        return out

    def shared_ctor_has_bits(self, message):
        return [f"  for (int i = 0; i < {self.has_words(message)}; ++i) _has_bits_[i] = 0;"]

    def shared_ctor_fields(self, message):
        """The fields SharedCtor sets, in its order: packed repeated fields' cached sizes first."""
        packed = [f for f in message.fields if f.is_repeated and f.is_packed]
        return packed + self.singular_fields(message)

    def shared_string_default(self, message, field):
        return self.default_string_ref(message, field)

    def shared_scalar_default(self, field):
        return self.default_value(field)

    def shared_ctor_tail(self, message):
        return []

    def shared_dtor_head(self):
        return []

    def shared_dtor_tail(self, message):
        return []

    def sub_message_deletes(self, message_fields):
        if not message_fields:
            return []
        out = ["  // The default instance's sub-messages belong to other default instances."]
        out.append("  if (this != internal_default_instance()) {")
        for field in message_fields:
            out.append(f"    delete {field_member(field)}_;")
        out.append("  }")
        return out

    def message_functions(self, message):
        cls = message.flat_name
        out = []
        singular = self.singular_fields(message)
        repeated = [f for f in message.fields if f.is_repeated]
        init = f"::{self.id}::InitDefaults()"
        # Construction and destruction.
        out.append(f"{cls}::{cls}() : ::morrin::protobuf::MessageLite(), _internal_metadata_(nullptr) {{")
        out.append(f"  if (this != internal_default_instance()) {init};")
        out.append("  SharedCtor();")
        out.append("}")
        out.append("")
        out.append(f"{cls}::{cls}(const {cls}& from)")
        out.append("    : ::morrin::protobuf::MessageLite(),")
        initializers = ["_internal_metadata_(nullptr)"]
        for field in repeated:
            initializers.append(f"{field_member(field)}_(from.{field_member(field)}_)")
        out.append("      " + ",\n      ".join(initializers) + " {")
        out.append("  _internal_metadata_.MergeFrom(from._internal_metadata_);")
        out.append(f"  for (int i = 0; i < {self.has_words(message)}; ++i) _has_bits_[i] = from._has_bits_[i];")
        out.append("  _cached_size_ = 0;")
        for field in message.fields:
            if field.is_repeated and field.is_packed:
                out.append(f"  _{field_member(field)}_cached_byte_size_ = 0;")
        for field in singular:
            member = field_member(field) + "_"
            if field.is_string:
                default_ref = self.default_string_ref(message, field)
                out.append(f"  {member}.UnsafeSetDefault({default_ref});")
                out.append(f"  if (from.has_{accessor(field)}()) {member}.SetNoArena({default_ref}, from.{accessor(field)}());")
            elif field.is_message:
                out.append(f"  {member} = from.has_{accessor(field)}() ? new {qualified(field.message_type)}(*from.{member}) : nullptr;")
            else:
                out.append(f"  {member} = from.{member};")
        out.append("}")
        out.append("")
        out.extend(self.shared_ctor_dtor(message, cls))
        out.append(f"const {cls}& {cls}::default_instance() {{")
        out.append(f"  {init};")
        out.append("  return *internal_default_instance();")
        out.append("}")
        out.append("")
        out.append(f"{cls}* {cls}::New() const {{ return new {cls}; }}")
        out.append("")
        out.append(f"{cls}* {cls}::New(::morrin::protobuf::Arena* arena) const {{")
        out.append(f"  {cls}* message = new {cls};")
        out.append("  if (arena != nullptr) arena->Own(message);")
        out.append("  return message;")
        out.append("}")
        out.append("")
        out.append(f'::std::string {cls}::GetTypeName() const {{ return "{message.full_name}"; }}')
        out.append("")
        out.extend(self.clear_function(message))
        out.extend(self.is_initialized_function(message))
        out.extend(self.merge_functions(message))
        out.extend(self.swap_function(message))
        out.extend(self.parse_function(message))
        out.extend(self.serialize_function(message))
        out.extend(self.array_serialize_function(message))
        out.extend(self.bounded_serialize_function(message))
        out.extend(self.byte_size_function(message))
        return out

    def clear_function(self, message):
        cls = message.flat_name
        out = [f"void {cls}::Clear() {{"]
        if self.has_extensions(message):
            out.append("  _extensions_.Clear();")
        for field in self.layout(message):
            if field.is_repeated:
                out.append(f"  {field_member(field)}_.Clear();")
        owned = [f for f in self.singular_fields(message) if f.is_string or f.is_message]

        def clear_owned(field):
            member = field_member(field) + "_"
            if field.is_message:
                return [f"{member}->Clear();"]
            return [self.string_clear_in_clear(message, field, member)]

        out.extend(self.grouped_by_has_bits(message, owned, "", clear_owned))
        for field in self.singular_fields(message):
            if not field.is_string and not field.is_message:
                out.append(f"  {field_member(field)}_ = {self.default_value(field)};")
        out.append(f"  for (int i = 0; i < {self.has_words(message)}; ++i) _has_bits_[i] = 0;")
        out.append("  _internal_metadata_.Clear();")
        out.append("}")
        out.append("")
        return out

    def is_initialized_function(self, message):
        cls = message.flat_name
        out = [f"bool {cls}::IsInitialized() const {{"]
        required = [f for f in message.fields if f.is_required]
        words = {}
        for field in required:
            bit = self.has_bit(message, field)
            words[bit // 32] = words.get(bit // 32, 0) | (1 << (bit % 32))
        for word, mask in sorted(words.items()):
            out.append(f"  if ((_has_bits_[{word}] & 0x{mask:08x}u) != 0x{mask:08x}u) return false;")
        for field in message.fields:
            if not field.is_message or not self.has_required(field.message_type):
                continue
            member = field_member(field) + "_"
            if field.is_repeated:
                out.append(f"  if (!{member}.AllAreInitialized()) return false;")
            else:
                out.append(f"  if (has_{accessor(field)}() && !{member}->IsInitialized()) return false;")
        out.append("  return true;")
        out.append("}")
        out.append("")
        return out

    def merge_functions(self, message):
        cls = message.flat_name
        out = self.merge_from_message(cls)
        out.extend(self.copy_from_message(cls))
        out.append(f"void {cls}::MergeFrom(const {cls}& from) {{")
        out.append("  MORRIN_DCHECK(&from != this);")
        if self.has_extensions(message):
            out.append("  _extensions_.MergeFrom(from._extensions_);")
        out.append("  _internal_metadata_.MergeFrom(from._internal_metadata_);")
        for field in self.layout(message):
            if field.is_repeated:
                out.append(f"  {field_member(field)}_.MergeFrom(from.{field_member(field)}_);")

        def merge_field(field):
            member = field_member(field) + "_"
            name = accessor(field)
            if field.is_message:
                return [f"mutable_{name}()->{qualified(field.message_type)}::MergeFrom(from.{name}());"]
            if field.is_string:
                return [f"set_has_{name}();", self.string_store(message, field, member, f"from.{name}()")]
            return [f"{member} = from.{member};", f"set_has_{name}();"]

        out.extend(self.grouped_by_has_bits(message, self.singular_fields(message), "from.",
                                            merge_field))
        out.append("}")
        out.append("")
        out.extend(self.copy_from_same(cls))
        return out

    def swap_function(self, message):
        cls = message.flat_name
        out = [f"void {cls}::Swap({cls}* other) {{"]
        out.append("  if (other == this) return;")
        out.append("  using ::std::swap;")
        for field in message.fields:
            member = field_member(field) + "_"
            if field.is_repeated:
                out.append(f"  {member}.Swap(&other->{member});")
                if field.is_packed:
                    out.append(f"  swap(_{field_member(field)}_cached_byte_size_, other->_{field_member(field)}_cached_byte_size_);")
            elif field.is_string:
                out.append(f"  {member}.Swap(&other->{member});")
            else:
                out.append(f"  swap({member}, other->{member});")
        out.append(f"  for (int i = 0; i < {self.has_words(message)}; ++i) swap(_has_bits_[i], other->_has_bits_[i]);")
        out.append("  _internal_metadata_.Swap(&other->_internal_metadata_);")
        out.append("  swap(_cached_size_, other->_cached_size_);")
        out.append("}")
        out.append("")
        return out

    def read_call(self, field, target):
        helper = HELPER[field.type_name] if not field.is_enum else "Enum"
        return f"{WFL}::Read{helper}(input, {target})"

    def parse_function(self, message):
        cls = message.flat_name
        fields = message.fields_by_number()
        # After each field, the tag expected next (the same one for a repeated field, else the next
        # field's) is tried first: a direct jump where the switch would take an indirect one.
        predicted = {}
        for index, field in enumerate(fields):
            nexts = []
            if field.is_repeated and (field.is_message or field.is_string):
                nexts.append(field)
            if index + 1 < len(fields):
                nexts.append(fields[index + 1])
            predicted[field.number] = [n for n in nexts
                                       if varint_tag(n.number, n.wire_type) < (1 << 14)]
        targets = {n.number for nexts in predicted.values() for n in nexts}
        out = [f"bool {cls}::MergePartialFromCodedStream(::morrin::protobuf::io::CodedInputStream* input) {{"]
        out.append("#define DO_(EXPRESSION) \\")
        out.append("  if (!(EXPRESSION)) return false")
        out.append("  // Skipped fields append after the unknown fields already held; every exit gives them back.")
        out.append("  ::morrin::protobuf::internal::LiteUnknownFieldStream unknown_fields(&_internal_metadata_);")
        out.append("  for (;;) {")
        out.append("    const ::uint32_t tag = input->ReadTagNoLastTag();")
        out.append("    switch (tag) {")
        for field in fields:
            out.extend(self.parse_cases(message, field, field.number in targets,
                                        predicted[field.number]))
        out.extend(self.parse_end_of_input())
        out.append(f"        DO_({WFL}::SkipField(input, tag, unknown_fields.stream()));")
        out.extend(self.parse_loop_end())
        return out

    def parse_end_of_input(self):
        return ["      default:",
                f"        if (tag == 0 || {WFL}::GetTagWireType(tag) == {WFL}::WIRETYPE_END_GROUP) {{",
                "          input->SetLastTag(tag);", "          return true;", "        }"]

    def parse_loop_end(self):
        return ["        break;", "    }", "  }", "#undef DO_", "}", ""]

    def parse_cases(self, message, field, labelled=False, predicted=()):
        name = accessor(field)
        member = field_member(field) + "_"
        tag = varint_tag(field.number, field.wire_type)
        out = [f"      case {tag}u: {{  // {field.label} {field.type_name} {field.name} = {field.number}"]
        if labelled:
            out.append(f"      parse_{field.number}:")
        if field.is_message:
            target = f"add_{name}()" if field.is_repeated else f"mutable_{name}()"
            out.append(f"        DO_({WFL}::ReadMessage(input, {target}));")
        elif field.is_string:
            target = f"add_{name}()" if field.is_repeated else f"mutable_{name}()"
            out.append(f"        DO_({self.read_call(field, target)});")
        elif field.is_enum:
            valid = f"{qualified(field.enum_type)}_IsValid"
            out.append("        int value;")
            out.append(f"        DO_({self.read_call(field, '&value')});")
            out.append(f"        if ({valid}(value)) {{")
            if field.is_repeated:
                out.append(f"          {member}.Add(value);")
            else:
                out.append(f"          set_{name}(static_cast<{qualified(field.enum_type)}>(value));")
            out.append("        } else {")
            out.extend(self.unknown_enum_value(field, tag, "          "))
            out.append("        }")
        elif field.is_repeated:
            cpp = self.cpp_type(field)
            out.append(f"        {cpp} value;")
            out.append(f"        DO_({self.read_call(field, '&value')});")
            out.append(f"        {member}.Add(value);")
            if tag < (1 << 14):
                out.append(f"        while (input->ExpectTag({tag}u)) {{")
                out.append(f"          DO_({self.read_call(field, '&value')});")
                out.append(f"          {member}.Add(value);")
                out.append("        }")
        else:
            out.append(f"        set_has_{name}();")
            out.append(f"        DO_({self.read_call(field, '&' + member)});")
        for nxt in predicted:
            out.append(f"        if (input->ExpectTag({varint_tag(nxt.number, nxt.wire_type)}u)) goto parse_{nxt.number};")
        out.append("        break;")
        out.append("      }")
        if field.is_repeated and not field.is_message and not field.is_string:
            packed_tag = varint_tag(field.number, 2)
            out.append(f"      case {packed_tag}u: {{  // packed form of {field.name}")
            if field.is_enum:
                out.extend(self.packed_enum_read(field, member))
            else:
                cpp = self.cpp_type(field)
                helper = HELPER[field.type_name]
                out.append(f"        DO_(({WFL}::ReadPackedPrimitive<{cpp}, &{WFL}::Read{helper}>(input, &{member})));")
            out.append("        break;")
            out.append("      }")
        return out

    def bare_write(self, field, value):
        type_name = "enum" if field.is_enum else field.type_name
        return {
            "int32": f"output->WriteVarint32SignExtended({value})",
            "enum": f"output->WriteVarint32SignExtended({value})",
            "int64": f"output->WriteVarint64(static_cast<::uint64_t>({value}))",
            "uint64": f"output->WriteVarint64({value})",
            "uint32": f"output->WriteVarint32({value})",
            "bool": f"output->WriteVarint32({value} ? 1 : 0)",
            "sint32": f"output->WriteVarint32({WFL}::ZigZagEncode32({value}))",
            "sint64": f"output->WriteVarint64({WFL}::ZigZagEncode64({value}))",
            "fixed32": f"output->WriteLittleEndian32({value})",
            "sfixed32": f"output->WriteLittleEndian32(static_cast<::uint32_t>({value}))",
            "float": f"output->WriteLittleEndian32({WFL}::EncodeFloat({value}))",
            "fixed64": f"output->WriteLittleEndian64({value})",
            "sfixed64": f"output->WriteLittleEndian64(static_cast<::uint64_t>({value}))",
            "double": f"output->WriteLittleEndian64({WFL}::EncodeDouble({value}))",
        }[type_name]

    def write_call(self, field, value):
        if field.is_message:
            return f"{WFL}::WriteMessage({field.number}, {value}, output)"
        if field.is_string:
            return f"{WFL}::Write{HELPER[field.type_name]}MaybeAliased({field.number}, {value}, output)"
        helper = "Enum" if field.is_enum else HELPER[field.type_name]
        return f"{WFL}::Write{helper}({field.number}, {value}, output)"

    def serialize_function(self, message):
        cls = message.flat_name
        out = [f"void {cls}::SerializeWithCachedSizes(::morrin::protobuf::io::CodedOutputStream* output) const {{"]
        singular_words = sorted({self.has_bit(message, f) // 32 for f in self.singular_fields(message)})
        for word in singular_words:
            out.append(f"  const ::uint32_t cached_has_bits_{word} = _has_bits_[{word}];")
        for field in message.fields_by_number():
            name = accessor(field)
            member = field_member(field) + "_"
            if field.is_repeated:
                if field.is_packed:
                    out.append(f"  if ({name}_size() > 0) {{")
                    out.append(f"    {WFL}::WriteTag({field.number}, {WFL}::WIRETYPE_LENGTH_DELIMITED, output);")
                    out.append(f"    output->WriteVarint32(static_cast<::uint32_t>(_{field_member(field)}_cached_byte_size_));")
                    out.append(f"    for (int i = 0, n = {name}_size(); i < n; ++i) {self.bare_write(field, member + '.Get(i)')};")
                    out.append("  }")
                else:
                    element = f"{member}.Get(i)"
                    out.append(f"  for (int i = 0, n = {member}.size(); i < n; ++i) {{")
                    out.append(f"    {self.write_call(field, element)};")
                    out.append("  }")
                continue
            bit = self.has_bit(message, field)
            value = f"*{member}" if field.is_message else f"this->{name}()"
            out.append(f"  if (cached_has_bits_{bit // 32} & 0x{1 << (bit % 32):08x}u) {{")
            out.append(f"    {self.write_call(field, value)};")
            out.append("  }")
        out.append("  const ::std::string& unknown = _internal_metadata_.unknown_fields();")
        out.append("  output->WriteRaw(unknown.data(), static_cast<int>(unknown.size()));")
        out.append("}")
        out.append("")
        return out

    def array_bare_write(self, field, value):
        cos = "::morrin::protobuf::io::CodedOutputStream"
        type_name = "enum" if field.is_enum else field.type_name
        return {
            "int32": f"{cos}::WriteVarint32SignExtendedToArray({value}, target)",
            "enum": f"{cos}::WriteVarint32SignExtendedToArray({value}, target)",
            "int64": f"{cos}::WriteVarint64ToArray(static_cast<::uint64_t>({value}), target)",
            "uint64": f"{cos}::WriteVarint64ToArray({value}, target)",
            "uint32": f"{cos}::WriteVarint32ToArray({value}, target)",
            "bool": f"{cos}::WriteVarint32ToArray({value} ? 1 : 0, target)",
            "sint32": f"{cos}::WriteVarint32ToArray({WFL}::ZigZagEncode32({value}), target)",
            "sint64": f"{cos}::WriteVarint64ToArray({WFL}::ZigZagEncode64({value}), target)",
            "fixed32": f"{cos}::WriteLittleEndian32ToArray({value}, target)",
            "sfixed32": f"{cos}::WriteLittleEndian32ToArray(static_cast<::uint32_t>({value}), target)",
            "float": f"{cos}::WriteLittleEndian32ToArray({WFL}::EncodeFloat({value}), target)",
            "fixed64": f"{cos}::WriteLittleEndian64ToArray({value}, target)",
            "sfixed64": f"{cos}::WriteLittleEndian64ToArray(static_cast<::uint64_t>({value}), target)",
            "double": f"{cos}::WriteLittleEndian64ToArray({WFL}::EncodeDouble({value}), target)",
        }[type_name]

    def wire_type(self, field):
        if field.is_message or field.is_string:
            return 2
        if field.type_name in ("fixed64", "sfixed64", "double"):
            return 1
        if field.type_name in ("fixed32", "sfixed32", "float"):
            return 5
        return 0

    def array_write(self, field, value):
        tag = tag_bytes(field.number, self.wire_type(field))
        cos = "::morrin::protobuf::io::CodedOutputStream"
        if field.is_message:
            return [tag,
                    f"target = {cos}::WriteVarint32ToArray(static_cast<::uint32_t>({value}.GetCachedSize()), target);",
                    f"target = {value}.InternalSerializeWithCachedSizesToArray(deterministic, target);"]
        if field.is_string:
            return [tag, f"target = {cos}::WriteStringWithSizeToArray({value}, target);"]
        return [tag, f"target = {self.array_bare_write(field, value)};"]

    def array_serialize_function(self, message):
        """The same bytes as SerializeWithCachedSizes, written straight into a buffer of the
        cached size: what serializing to a string or an array uses."""
        cls = message.flat_name
        cos = "::morrin::protobuf::io::CodedOutputStream"
        out = [f"::uint8_t* {cls}::InternalSerializeWithCachedSizesToArray(bool deterministic, ::uint8_t* target) const {{",
               "  (void)deterministic;"]
        out.extend(self.field_writes(message, self.array_write, self.packed_array_write))
        out.append("  const ::std::string& unknown = _internal_metadata_.unknown_fields();")
        out.append("  if (unknown.empty()) return target;")
        out.append(f"  return {cos}::WriteRawToArray(unknown.data(), static_cast<int>(unknown.size()), target);")
        out.append("}")
        out.append("")
        return out

    def field_writes(self, message, write, packed_write=None):
        """The writes of every set field in number order, as the array writers take them: write(field,
        value) gives the lines of one value, packed_write(field) those of a packed field."""
        out = []
        singular_words = sorted({self.has_bit(message, f) // 32 for f in self.singular_fields(message)})
        for word in singular_words:
            out.append(f"  const ::uint32_t cached_has_bits_{word} = _has_bits_[{word}];")
        for field in message.fields_by_number():
            name = accessor(field)
            member = field_member(field) + "_"
            if field.is_repeated and field.is_packed:
                if packed_write is None:
                    raise ValueError(f"{message.full_name}: a packed field needs its length first")
                out.extend(packed_write(field))
                continue
            if field.is_repeated:
                out.append(f"  for (int i = 0, n = {member}.size(); i < n; ++i) {{")
                for line in write(field, f"{member}.Get(i)"):
                    out.append(f"    {line}")
                out.append("  }")
                continue
            bit = self.has_bit(message, field)
            value = f"(*{member})" if field.is_message else f"this->{name}()"
            out.append(f"  if (cached_has_bits_{bit // 32} & 0x{1 << (bit % 32):08x}u) {{")
            for line in write(field, value):
                out.append(f"    {line}")
            out.append("  }")
        return out

    def packed_array_write(self, field):
        name = accessor(field)
        member = field_member(field) + "_"
        cos = "::morrin::protobuf::io::CodedOutputStream"
        return [f"  if ({name}_size() > 0) {{",
                "    " + tag_bytes(field.number, 2),
                f"    target = {cos}::WriteVarint32ToArray(static_cast<::uint32_t>(_{field_member(field)}_cached_byte_size_), target);",
                f"    for (int i = 0, n = {name}_size(); i < n; ++i) target = {self.array_bare_write(field, member + '.Get(i)')};",
                "  }"]

    def bounded_write(self, field, value):
        """The lines that write one value and its tag after checking that they fit before `end`."""
        tag = tag_bytes(field.number, self.wire_type(field))
        tsize = tag_size(field.number)
        cos = "::morrin::protobuf::io::CodedOutputStream"
        if field.is_message:
            return [f"if (end - target < {tsize + 1}) return nullptr;",
                    tag,
                    f"target = {WFL}::WriteMessageWithinBound({value}, target, end);",
                    "if (target == nullptr) return nullptr;"]
        if field.is_string:
            return ["{",
                    f"  const ::std::string& value = {value};",
                    f"  if (static_cast<size_t>(end - target) < value.size() + {tsize + 5}u) return nullptr;",
                    f"  {tag}",
                    f"  target = {cos}::WriteStringWithSizeToArray(value, target);",
                    "}"]
        return [f"if (end - target < {tsize + 10}) return nullptr;",
                tag,
                f"target = {self.array_bare_write(field, value)};"]

    # Fields above which a message's writer written into more than one parent stays a call: the
    # copies would crowd the instruction cache for less than the calls cost.
    _SHARED_WRITER_FIELDS = 6

    def within_bound_attributes(self, message):
        """A writer takes in the writers of its parts, except those of larger messages that more
        than one field of this file holds."""
        uses = sum(1 for m in self.messages for f in m.fields if f.message_type is message)
        if uses > 1 and len(message.fields) > self._SHARED_WRITER_FIELDS:
            return "MORRIN_NOINLINE "
        return "MORRIN_FLATTEN " if any(f.is_message for f in message.fields) else ""

    def bounded_serialize_function(self, message):
        """The bytes of the array writer in one pass without a size pass first, checked against
        the end of the buffer; the sizes are cached as the message and its parts are written.
        A message with packed fields, whose lengths come first, leaves it to the sized path."""
        cls = message.flat_name
        cos = "::morrin::protobuf::io::CodedOutputStream"
        out = [f"{self.within_bound_attributes(message)}::uint8_t* {cls}::InternalSerializeWithinBound(::uint8_t* target, ::uint8_t* end) const {{"]
        if any(f.is_repeated and f.is_packed for f in message.fields):
            out.append("  (void)target;")
            out.append("  (void)end;")
            out.append("  return nullptr;")
            out.append("}")
            out.append("")
            return out
        out.append("  ::uint8_t* const start = target;")
        out.extend(self.field_writes(message, self.bounded_write))
        # Most messages hold no unknown fields; an empty copy would still cost a library call.
        out.append("  if (_internal_metadata_.have_unknown_fields()) {")
        out.append("    const ::std::string& unknown = _internal_metadata_.unknown_fields();")
        out.append("    if (static_cast<size_t>(end - target) < unknown.size()) return nullptr;")
        out.append(f"    target = {cos}::WriteRawToArray(unknown.data(), static_cast<int>(unknown.size()), target);")
        out.append("  }")
        out.append("  _cached_size_ = ::morrin::protobuf::internal::ToCachedSize(static_cast<size_t>(target - start));")
        out.append("  return target;")
        out.append("}")
        out.append("")
        return out

    def value_size(self, field, value):
        if field.is_message:
            return f"{WFL}::LengthDelimitedSize({value}.ByteSizeLong())"
        if field.is_string:
            return f"{WFL}::{HELPER[field.type_name]}Size({value})"
        if field.is_enum:
            return f"{WFL}::EnumSize({value})"
        if field.type_name in FIXED_SIZE:
            return str(FIXED_SIZE[field.type_name])
        return f"{WFL}::{HELPER[field.type_name]}Size({value})"

    def byte_size_function(self, message):
        cls = message.flat_name
        out = [f"size_t {cls}::ByteSizeLong() const {{"]
        out.append("  size_t total_size = _internal_metadata_.unknown_fields().size();")
        for field in message.fields_by_number():
            if not field.is_repeated:
                continue
            name = accessor(field)
            member = field_member(field) + "_"
            tsize = tag_size(field.number)
            out.append(f"  {{  // {field.name}")
            out.append(f"    const unsigned count = static_cast<unsigned>({member}.size());")
            if field.is_message or field.is_string:
                out.append(f"    total_size += {tsize}u * count;")
                out.append("    for (unsigned i = 0; i < count; ++i) {")
                out.append(f"      total_size += {self.value_size(field, member + '.Get(static_cast<int>(i))')};")
                out.append("    }")
            else:
                if field.type_name in FIXED_SIZE and not field.is_enum:
                    out.append(f"    const size_t data_size = {FIXED_SIZE[field.type_name]}u * count;")
                else:
                    helper = "Enum" if field.is_enum else HELPER[field.type_name]
                    out.append(f"    const size_t data_size = {WFL}::{helper}Size({member});")
                if field.is_packed:
                    if not (field.type_name in FIXED_SIZE and not field.is_enum):
                        out.append("    (void)count;  // the varint sizes are summed per element")
                    out.append("    if (data_size > 0) {")
                    out.append(f"      total_size += {tsize}u + {WFL}::Int32Size(static_cast<::int32_t>(data_size));")
                    out.append("    }")
                    out.append(f"    _{field_member(field)}_cached_byte_size_ = ::morrin::protobuf::internal::ToCachedSize(data_size);")
                    out.append("    total_size += data_size;")
                else:
                    out.append(f"    total_size += {tsize}u * count + data_size;")
            out.append("  }")

        def field_size(field):
            member = field_member(field) + "_"
            value = f"(*{member})" if field.is_message else f"this->{accessor(field)}()"
            return [f"total_size += {tag_size(field.number)}u + {self.value_size(field, value)};"]

        out.extend(self.grouped_by_has_bits(message, self.singular_fields(message), "", field_size))
        out.append("  _cached_size_ = ::morrin::protobuf::internal::ToCachedSize(total_size);")
        out.append("  return total_size;")
        out.append("}")
        out.append("")
        return out
