"""Emits C++ classes of proto3 files for the full message runtime: no presence for scalars and
strings (a field is present when it is not zero), zero values not written, open enums, strings
checked for UTF-8 under the field's full name, unknown fields kept but neither counted nor
written while the runtime's proto3 switch is off, one oneof (its cases are the member numbers),
string-keyed maps of messages, and arena-enabled classes only for files with cc_enable_arenas."""

from full_generator import ARENA, EMPTY, FullGenerator, enum_order, metadata_order
from cpp_names import accessor, camel, field_member, file_id, namespace_of, qualified
from model import GeneratorError
from wire_format import WFL, tag_size, varint_tag

UNKNOWN_ON = "::morrin::protobuf::internal::proto3_preserve_unknown_"
MAP_FIELD = "::morrin::protobuf::internal::StringMessageMapField"
# The string setters' parameters, and the value each makes of them.
STRING_SETTERS = (("const ::std::string& value", "value"),
                  ("const char* value", "::std::string(value)"),
                  ("const void* value, size_t size", "::std::string(static_cast<const char*>(value), size)"))


def file_has_arenas(file):
    return any(name == "cc_enable_arenas" and value == "true" for name, value, _ in file.options)


def check_proto3(file):
    if file.extensions:
        raise GeneratorError(file.name, file.extensions[0].line, "'extend' is not supported by the full generator")
    for message in file.all_messages():
        if message.extensions or message.extension_ranges:
            raise GeneratorError(file.name, message.line, "extensions are not supported in proto3 files")
        if len(message.oneofs) > 1:
            raise GeneratorError(file.name, message.oneofs[1].line, "one oneof per message at most")
        for field in message.fields:
            if field.is_repeated and not (field.is_message or field.is_string):
                raise GeneratorError(file.name, field.line, "repeated scalars are not supported in proto3 files")
            if hasattr(field, "map_key_value"):
                key, value = field.map_key_value
                if key != "string" or not field.message_type.fields[1].is_message:
                    raise GeneratorError(file.name, field.line, "only maps from string to a message are supported")
            if field.oneof is not None and field.is_message and field.message_type.file is not file:
                raise GeneratorError(file.name, field.line, "oneof messages must come from the same file")


class Proto3Generator(FullGenerator):
    source_std_includes = ("algorithm", "cstddef", "new")

    check = staticmethod(check_proto3)

    def __init__(self, file):
        super().__init__(file)
        self.arenas = file_has_arenas(file)

    # Names and kinds.

    def cls(self, message):
        return message.flat_name + ("_DoNotUse" if message.map_entry else "")

    def qual(self, message):
        parts = namespace_of(message.file.package)
        return "::" + "::".join(parts + [self.cls(message)])

    def is_map(self, field):
        return hasattr(field, "map_key_value")

    def map_value_type(self, field):
        return self.qual(field.message_type.fields[1].message_type)

    def map_type(self, field):
        return f"{MAP_FIELD}< {self.qual(field.message_type)}, {self.map_value_type(field)} >"

    def layout(self, message):
        def rank(field):
            if self.is_map(field):
                return 1
            if field.is_repeated:
                return 0
            if field.is_string:
                return 2
            if field.is_message:
                return 3
            return 4
        return sorted([f for f in message.fields if f.oneof is None], key=rank)

    def oneof_members(self, message):
        return [f for f in message.fields if f.oneof is not None]

    def utf8_name(self, field):
        # An entry's key is checked by the map's owner, after the entry is stored.
        if field.type_name != "string" or field.containing.map_entry:
            return None
        return field.containing.full_name + "." + field.name

    def sub_create(self, field, arena):
        """A sub-message of the field's type made for an owner on `arena`: in the arena with
        the arena constructor, or in its memory with a destructor entry for a type without."""
        target = self.qual(field.message_type)
        if file_has_arenas(field.message_type.file):
            return f"{ARENA}::CreateMessage<{target}>({arena})"
        return f"{ARENA}::Create<{target}>({arena})"

    def storage_type(self, field):
        if self.is_map(field):
            return self.map_type(field)
        if field.is_repeated and field.is_message:
            return f"::morrin::protobuf::RepeatedPtrField< {self.qual(field.message_type)} >"
        if field.is_message:
            return self.qual(field.message_type) + "*"
        return super().storage_type(field)

    def zero_test(self, field, prefix=""):
        member = prefix + field_member(field) + "_"
        if field.is_string:
            return f"{member}.Get().size() > 0"
        if field.type_name == "bool":
            return member
        return f"{member} != 0"

    # Header.

    def header_runtime_includes(self):
        includes = ["messageruntime/generated_message_util.h", "messageruntime/io/coded_stream.h",
                    "messageruntime/message.h", "messageruntime/repeated_field.h",
                    "messageruntime/unknown_field_set.h", "messageruntime/wire_format_lite.h"]
        if any(self.is_map(f) for m in self.messages for f in m.fields):
            includes.append("messageruntime/generated_map_field.h")
        return includes

    def file_declarations(self):
        return ["// Once for the whole file: default instances; registration with the generated pool and",
                "// factory. The file's types may refer to one another, so one routine makes them all.",
                "struct Defaults {",
                "  static void InitImpl();",
                "  static const ::uint32_t offsets[];",
                "};",
                "void InitDefaults();",
                "void AddDescriptors();",
                "::morrin::protobuf::Metadata MetadataAt(int slot);",
                "const ::morrin::protobuf::EnumDescriptor* EnumDescriptorAt(int slot);",
                "extern const char kEncodedFile[];",
                "extern const int kEncodedFileSize;"]

    def enum_header_extras(self, enum):
        return [f"const ::morrin::protobuf::EnumDescriptor* {enum.flat_name}_descriptor();", ""]

    def class_declaration(self, message):
        name = self.cls(message)
        out = self.class_head(name, self.arenas)
        out.append("  bool IsInitialized() const override { return true; }")
        out.extend(self.message_overrides(name))
        out.append("  ::std::string InitializationErrorString() const override { return ::std::string(); }")
        out.append("  void InternalFindInitializationErrors(const ::std::string&, ::std::vector<::std::string>*) const {}")
        out.append("")
        out.append("  // Kept by parse and merge; not written while the proto3 switch is off.")
        out.append("  const ::morrin::protobuf::UnknownFieldSet& unknown_fields() const { return _internal_metadata_.unknown_fields(); }")
        out.append("  ::morrin::protobuf::UnknownFieldSet* mutable_unknown_fields() { return _internal_metadata_.mutable_unknown_fields(); }")
        out.append("")
        oneof = message.oneofs[0] if message.oneofs else None
        if oneof is not None:
            out.append(f"  void Swap({name}* other);")
            case = f"{camel(oneof.name)}Case"
            out.append(f"  enum {case} {{")
            for field in oneof.fields:
                out.append(f"    k{camel(field.name)} = {field.number},")
            out.append(f"    {oneof.name.upper()}_NOT_SET = 0,")
            out.append("  };")
            out.append(f"  {case} {oneof.name}_case() const {{ return static_cast<{case}>(_oneof_case_[0]); }}")
            out.append(f"  void clear_{oneof.name}();")
            out.append("")
        out.extend(self.nested_types_to_private(message, self.cls, ()))
        out.append(f"  {ARENA}* GetArenaNoVirtual() const {{ return _internal_metadata_.arena(); }}")
        out.append("")
        out.append("  ::morrin::protobuf::internal::InternalMetadataWithArena _internal_metadata_;")
        for field in self.layout(message):
            out.append(f"  {self.storage_type(field)} {field_member(field)}_;")
        if oneof is not None:
            out.append(f"  union {camel(oneof.name)}Union {{")
            for field in oneof.fields:
                out.append(f"    {self.storage_type(field)} {field_member(field)}_;")
            out.append(f"  }} {oneof.name}_;")
        out.append("  mutable int _cached_size_;")
        if oneof is not None:
            out.append("  ::uint32_t _oneof_case_[1];")
        out.append("};")
        out.append("")
        if oneof is not None:
            out.extend(self.oneof_default_declarations(message))
        else:
            out.append(f"extern {self.api()}::morrin::protobuf::internal::DefaultInstanceStorage<{name}> _{name}_default_instance_;")
        out.append(f"inline const {name}* {name}::internal_default_instance() {{")
        out.append(f"  return &_{name}_default_instance_.instance;")
        out.append("}")
        out.append("")
        return out

    def oneof_default_declarations(self, message):
        """The default instance of a type with a oneof, followed by what reflection reads for a
        member that is not set."""
        name = self.cls(message)
        out = [f"// What reflection reads for an unset member of {name}'s oneof."]
        out.append(f"struct {name}OneofDefaults {{")
        for field in self.oneof_members(message):
            out.append(f"  {self.storage_type(field)} {field_member(field)}_;")
        out.append("};")
        out.append(f"struct {name}DefaultStorage {{")
        out.append(f"  constexpr {name}DefaultStorage() : dummy(0), oneof{{}} {{}}")
        out.append(f"  ~{name}DefaultStorage() {{}}")
        out.append("  union {")
        out.append("    char dummy;")
        out.append(f"    {name} instance;")
        out.append("  };")
        out.append(f"  {name}OneofDefaults oneof;")
        out.append("};")
        out.append(f"extern {self.api()}{name}DefaultStorage _{name}_default_instance_;")
        return out

    def accessor_declarations(self, message, field):
        name = accessor(field)
        cpp = self.qual(field.message_type) if field.is_message else self.cpp_type(field)
        out = [f"  // {field.type_name} {field.name} = {field.number};"]
        out.append(f"  static constexpr int k{camel(field.name)}FieldNumber = {field.number};")
        if self.is_map(field):
            value = self.map_value_type(field)
            out.append(f"  int {name}_size() const;")
            out.append(f"  void clear_{name}();")
            out.append(f"  const ::morrin::protobuf::Map< ::std::string, {value} >& {name}() const;")
            out.append(f"  ::morrin::protobuf::Map< ::std::string, {value} >* mutable_{name}();")
            out.append("")
            return out
        if field.is_repeated:
            return super().accessor_declarations(message, field)
        if field.oneof is not None or field.is_message:
            out.append(f"  bool has_{name}() const;")
        out.append(f"  void clear_{name}();")
        if field.is_message:
            out.append(f"  const {cpp}& {name}() const;")
            out.append(f"  {cpp}* mutable_{name}();")
            if field.oneof is None:
                out.append(f"  {cpp}* release_{name}();")
                out.append(f"  void set_allocated_{name}({cpp}* value);")
        elif field.is_string:
            out.append(f"  const ::std::string& {name}() const;")
            out.append(f"  void set_{name}(const ::std::string& value);")
            out.append(f"  void set_{name}(const char* value);")
            out.append(f"  void set_{name}(const void* value, size_t size);")
            out.append(f"  ::std::string* mutable_{name}();")
        else:
            out.append(f"  {cpp} {name}() const;")
            out.append(f"  void set_{name}({cpp} value);")
        out.append("")
        return out

    def inline_definitions(self, message):
        cls = self.cls(message)
        out = [f"// {cls}", ""]
        for field in message.fields:
            name = accessor(field)
            member = field_member(field) + "_"
            if self.is_map(field):
                value = self.map_value_type(field)
                out.append(f"inline int {cls}::{name}_size() const {{ return {member}.size(); }}")
                out.append(f"inline void {cls}::clear_{name}() {{ {member}.MutableMap()->clear(); }}")
                out.append(f"inline const ::morrin::protobuf::Map< ::std::string, {value} >& {cls}::{name}() const {{ return {member}.GetMap(); }}")
                out.append(f"inline ::morrin::protobuf::Map< ::std::string, {value} >* {cls}::mutable_{name}() {{ return {member}.MutableMap(); }}")
                out.append("")
                continue
            if field.is_repeated:
                # The element type may be a map entry or come from another file: qualified here.
                cpp = self.qual(field.message_type) if field.is_message else None
                out.extend(self.repeated_inline_definitions(cls, field, cpp))
                out.append("")
                continue
            if field.oneof is not None:
                out.extend(self.oneof_inline_definitions(message, field))
                out.append("")
                continue
            cpp = self.qual(field.message_type) if field.is_message else self.cpp_type(field)
            if field.is_message:
                out.append(f"inline bool {cls}::has_{name}() const {{")
                out.append(f"  return this != internal_default_instance() && {member} != nullptr;")
                out.append("}")
                out.append(f"inline void {cls}::clear_{name}() {{")
                out.append(f"  if (GetArenaNoVirtual() == nullptr && {member} != nullptr) delete {member};")
                out.append(f"  {member} = nullptr;")
                out.append("}")
                out.append(f"inline const {cpp}& {cls}::{name}() const {{")
                out.append(f"  const {cpp}* p = {member};")
                out.append(f"  return p != nullptr ? *p : *{cpp}::internal_default_instance();")
                out.append("}")
                out.append(f"inline {cpp}* {cls}::mutable_{name}() {{")
                out.append(f"  if ({member} == nullptr) {member} = {self.sub_create(field, 'GetArenaNoVirtual()')};")
                out.append(f"  return {member};")
                out.append("}")
                out.append(f"inline {cpp}* {cls}::release_{name}() {{")
                out.extend(self.release_and_set_allocated(cls, name, cpp, member))
                out.append("}")
            elif field.is_string:
                out.append(f"inline void {cls}::clear_{name}() {{")
                out.append(f"  if (!{member}.IsDefault({EMPTY})) {member}.ClearNonDefaultToEmptyNoArena();")
                out.append("}")
                out.append(f"inline const ::std::string& {cls}::{name}() const {{ return {member}.Get(); }}")
                for signature, value in STRING_SETTERS:
                    out.append(f"inline void {cls}::set_{name}({signature}) {{")
                    out.append(f"  {member}.Set({EMPTY}, {value}, GetArenaNoVirtual());")
                    out.append("}")
                out.append(f"inline ::std::string* {cls}::mutable_{name}() {{")
                out.append(f"  return {member}.Mutable({EMPTY}, GetArenaNoVirtual());")
                out.append("}")
            else:
                out.append(f"inline void {cls}::clear_{name}() {{ {member} = 0; }}")
                if field.is_enum:
                    out.append(f"inline {cpp} {cls}::{name}() const {{ return static_cast<{cpp}>({member}); }}")
                else:
                    out.append(f"inline {cpp} {cls}::{name}() const {{ return {member}; }}")
                out.append(f"inline void {cls}::set_{name}({cpp} value) {{ {member} = value; }}")
            out.append("")
        return out

    def oneof_inline_definitions(self, message, field):
        cls = self.cls(message)
        oneof = field.oneof
        name = accessor(field)
        member = f"{oneof.name}_.{field_member(field)}_"
        case = f"k{camel(field.name)}"
        switch = (f"  if ({oneof.name}_case() != {case}) {{\n"
                  f"    clear_{oneof.name}();\n"
                  f"    _oneof_case_[0] = {case};")
        out = [f"inline bool {cls}::has_{name}() const {{ return {oneof.name}_case() == {case}; }}"]
        out.append(f"inline void {cls}::clear_{name}() {{")
        out.append(f"  if (has_{name}()) clear_{oneof.name}();")
        out.append("}")
        if field.is_message:
            cpp = self.qual(field.message_type)
            out.append(f"inline const {cpp}& {cls}::{name}() const {{")
            out.append(f"  return has_{name}() ? *{member} : *{cpp}::internal_default_instance();")
            out.append("}")
            out.append(f"inline {cpp}* {cls}::mutable_{name}() {{")
            out.append(switch)
            out.append(f"    {member} = {self.sub_create(field, 'GetArenaNoVirtual()')};")
            out.append("  }")
            out.append(f"  return {member};")
            out.append("}")
        elif field.is_string:
            out.append(f"inline const ::std::string& {cls}::{name}() const {{")
            out.append(f"  return has_{name}() ? {member}.Get() : {EMPTY[1:]};")
            out.append("}")
            out.append(f"inline ::std::string* {cls}::mutable_{name}() {{")
            out.append(switch)
            out.append(f"    {member}.UnsafeSetDefault({EMPTY});")
            out.append("  }")
            out.append(f"  return {member}.Mutable({EMPTY}, GetArenaNoVirtual());")
            out.append("}")
            for signature, value in STRING_SETTERS:
                out.append(f"inline void {cls}::set_{name}({signature}) {{ mutable_{name}()->assign({value}); }}")
        else:
            cpp = self.cpp_type(field)
            read = f"static_cast<{cpp}>({member})" if field.is_enum else member
            out.append(f"inline {cpp} {cls}::{name}() const {{ return has_{name}() ? {read} : {cpp}(); }}")
            out.append(f"inline void {cls}::set_{name}({cpp} value) {{")
            out.append(switch)
            out.append("  }")
            out.append(f"  {member} = value;")
            out.append("}")
        return out

    # Source.

    def default_storage(self, message):
        name = self.cls(message)
        if message.oneofs:
            return [f"{name}DefaultStorage _{name}_default_instance_;"]
        return [f"::morrin::protobuf::internal::DefaultInstanceStorage<{name}> _{name}_default_instance_;"]

    def storage_name(self, message):
        return "::" + "::".join(namespace_of(self.file.package) + [f"_{self.cls(message)}_default_instance_"])

    def file_functions(self):
        order = metadata_order(self.file)
        enums = enum_order(self.file)
        out = [f"namespace {self.id} {{", ""]
        out.extend(self.encoded_file_lines())
        out.extend(self.descriptor_tables(order, enums))
        out.append("  ::morrin::protobuf::DescriptorPool::InternalAddGeneratedFile(kEncodedFile, kEncodedFileSize);")
        out.append(f'  ::morrin::protobuf::MessageFactory::InternalRegisterGeneratedFile("{self.file.name}", &RegisterTypes);')
        out.append("  // The files this one depends on register after it.")
        for dependency in self.file.code_dependencies():
            out.append(f"  ::{file_id(dependency)}::AddDescriptors();")
        out.append("}")
        out.append("}  // namespace")
        out.append("")
        out.append("// Run at load time by the runtime's one registration routine, in its fixed order.")
        out.extend(self.lookup_functions())
        # Map entries first: they are never destroyed.
        for message in sorted(self.messages, key=lambda m: not m.map_entry):
            storage = self.storage_name(message)
            out.append(f"  new (&{storage}.instance) {self.qual(message)}();")
            if not message.map_entry:
                out.append(f"  ::morrin::protobuf::internal::OnShutdownDestroyMessage(&{storage}.instance);")
        for message in self.messages:
            storage = self.storage_name(message)
            for field in message.fields:
                if field.is_message and not field.is_repeated and field.oneof is None:
                    target = self.qual(field.message_type)
                    out.append(f"  {storage}.instance.{field_member(field)}_ = "
                               f"const_cast<{target}*>({target}::internal_default_instance());")
            for field in self.oneof_members(message):
                slot = f"{storage}.oneof.{field_member(field)}_"
                if field.is_message:
                    target = self.qual(field.message_type)
                    out.append(f"  {slot} = const_cast<{target}*>({target}::internal_default_instance());")
                elif field.is_string:
                    out.append(f"  {slot}.UnsafeSetDefault({EMPTY});")
        out.extend(self.init_defaults_function())
        out.append(f"}}  // namespace {self.id}")
        out.append("")
        return out

    def reflection_tables(self, order):
        absent = "~0u"
        rows = []
        schemas = []
        index = 0
        for message in order:
            cls = self.qual(message)
            rows.append(f"    // {message.full_name}")
            rows.append(f"    {absent},")
            rows.append(f"    offsetof({cls}, _internal_metadata_),")
            rows.append(f"    {absent},")
            rows.append(f"    offsetof({cls}, _oneof_case_)," if message.oneofs else f"    {absent},")
            rows.append(f"    {absent},")
            for field in message.fields:
                if field.oneof is not None:
                    storage = f"{cls}DefaultStorage"
                    rows.append(f"    static_cast<::uint32_t>(offsetof({storage}, oneof) + "
                                f"offsetof({cls}OneofDefaults, {field_member(field)}_) - offsetof({storage}, instance)),")
                else:
                    rows.append(f"    offsetof({cls}, {field_member(field)}_),")
            for oneof in message.oneofs:
                rows.append(f"    offsetof({cls}, {oneof.name}_),")
            schemas.append(f"    {{{index}, -1, sizeof({cls})}},")
            index += 5 + len(message.fields) + len(message.oneofs)
        return self.reflection_arrays(order, rows, schemas)

    def shared_ctor_has_bits(self, message):
        return []

    def shared_ctor_fields(self, message):
        return self.singular_fields(message)

    def shared_scalar_default(self, field):
        return "0"

    def shared_ctor_tail(self, message):
        return ["  _oneof_case_[0] = 0;"] if message.oneofs else []

    def shared_dtor_tail(self, message):
        return [f"  if ({oneof.name}_case() != 0) clear_{oneof.name}();" for oneof in message.oneofs]

    def message_functions(self, message):
        cls = self.cls(message)
        out = []
        init = f"::{self.id}::InitDefaults()"
        repeated = [f for f in self.layout(message) if f.is_repeated]
        initializers = None
        if self.arenas:
            initializers = ["_internal_metadata_(arena)"]
            initializers += [f"{field_member(f)}_(arena)" for f in repeated]
        out.extend(self.constructors(cls, initializers, init))
        out.append(f"{cls}::{cls}(const {cls}& from) : {cls}() {{ MergeFrom(from); }}")
        out.append("")
        out.extend(self.shared_ctor_dtor(message, cls))
        type_name = "" if message.map_entry else message.full_name
        out.extend(self.instance_functions(message, cls, init, self.arenas, type_name))
        for oneof in message.oneofs:
            out.extend(self.oneof_functions(message, oneof))
        out.extend(self.clear_function(message))
        out.extend(self.merge_functions(message))
        out.extend(self.parse_function(message))
        out.extend(self.serialize_function(message))
        out.extend(self.byte_size_function(message))
        return out

    def oneof_functions(self, message, oneof):
        cls = self.cls(message)
        out = [f"void {cls}::clear_{oneof.name}() {{"]
        out.append(f"  switch ({oneof.name}_case()) {{")
        for field in oneof.fields:
            member = f"{oneof.name}_.{field_member(field)}_"
            if field.is_string:
                out.append(f"    case k{camel(field.name)}:")
                out.append(f"      if (GetArenaNoVirtual() == nullptr) {member}.DestroyNoArena({EMPTY});")
                out.append("      break;")
            elif field.is_message:
                out.append(f"    case k{camel(field.name)}:")
                out.append(f"      if (GetArenaNoVirtual() == nullptr) delete {member};")
                out.append("      break;")
        out.append("    default:")
        out.append("      break;")
        out.append("  }")
        out.append("  _oneof_case_[0] = 0;")
        out.append("}")
        out.append("")
        out.append(f"void {cls}::Swap({cls}* other) {{")
        out.append("  if (other == this) return;")
        out.append("  if (GetArenaNoVirtual() != other->GetArenaNoVirtual()) {")
        out.append("    // Different owners: the contents move by copy.")
        out.append(f"    {cls} temp;")
        out.append("    temp.MergeFrom(*other);")
        out.append("    other->CopyFrom(*this);")
        out.append("    CopyFrom(temp);")
        out.append("    return;")
        out.append("  }")
        for field in self.layout(message):
            member = field_member(field) + "_"
            if field.is_repeated:
                out.append(f"  {member}.Swap(&other->{member});")
            elif field.is_string:
                out.append(f"  {member}.Swap(&other->{member});")
            else:
                out.append(f"  ::std::swap({member}, other->{member});")
        out.append(f"  ::std::swap({oneof.name}_, other->{oneof.name}_);")
        out.append("  ::std::swap(_oneof_case_[0], other->_oneof_case_[0]);")
        out.append("  _internal_metadata_.Swap(&other->_internal_metadata_);")
        out.append("  ::std::swap(_cached_size_, other->_cached_size_);")
        out.append("}")
        out.append("")
        return out

    def clear_function(self, message):
        cls = self.cls(message)
        out = [f"void {cls}::Clear() {{"]
        for field in self.layout(message):
            member = field_member(field) + "_"
            if self.is_map(field):
                out.append(f"  {member}.MutableMap()->clear();")
            elif field.is_repeated:
                out.append(f"  {member}.Clear();")
            elif field.is_string:
                out.append(f"  if (!{member}.IsDefault({EMPTY})) {member}.ClearNonDefaultToEmptyNoArena();")
            elif field.is_message:
                out.append("  // On an arena the sub-message stays until the arena is reset.")
                out.append(f"  if (GetArenaNoVirtual() == nullptr && {member} != nullptr) delete {member};")
                out.append(f"  {member} = nullptr;")
            else:
                out.append(f"  {member} = 0;")
        for oneof in message.oneofs:
            out.append(f"  clear_{oneof.name}();")
        out.append("  _internal_metadata_.Clear();")
        out.append("}")
        out.append("")
        return out

    def merge_functions(self, message):
        cls = self.cls(message)
        out = self.merge_from_message(cls)
        out.append(f"void {cls}::CopyFrom(const ::morrin::protobuf::Message& from) {{")
        out.append("  if (&from == this) return;")
        out.append("  Clear();")
        out.append("  MergeFrom(from);")
        out.append("}")
        out.append("")
        out.append(f"void {cls}::MergeFrom(const {cls}& from) {{")
        out.append("  MORRIN_DCHECK(&from != this);")
        out.append("  _internal_metadata_.MergeFrom(from._internal_metadata_);")
        for field in self.layout(message):
            member = field_member(field) + "_"
            name = accessor(field)
            if self.is_map(field):
                out.append("  // A key present in both takes the source's value, unmerged.")
                out.append(f"  for (const auto& pair : from.{name}()) (*mutable_{name}())[pair.first].CopyFrom(pair.second);")
            elif field.is_repeated:
                out.append(f"  {member}.MergeFrom(from.{member});")
            elif field.is_message:
                out.append(f"  if (from.has_{name}()) mutable_{name}()->{self.qual(field.message_type)}::MergeFrom(from.{name}());")
            elif field.is_string:
                out.append(f"  if (from.{name}().size() > 0) {member}.Set({EMPTY}, from.{name}(), GetArenaNoVirtual());")
            else:
                out.append(f"  if ({self.zero_test(field, 'from.')}) {member} = from.{member};")
        for oneof in message.oneofs:
            out.append(f"  switch (from.{oneof.name}_case()) {{")
            for field in oneof.fields:
                name = accessor(field)
                out.append(f"    case k{camel(field.name)}:")
                if field.is_message:
                    out.append(f"      mutable_{name}()->{self.qual(field.message_type)}::MergeFrom(from.{name}());")
                else:
                    out.append(f"      set_{name}(from.{name}());")
                out.append("      break;")
            out.append("    default:")
            out.append("      break;")
            out.append("  }")
        out.append("}")
        out.append("")
        out.extend(self.copy_from_same(cls))
        return out

    def verify(self, field, data, size, op):
        name = self.utf8_name(field) or field.containing.full_name + "." + field.name
        return (f"{WFL}::VerifyUtf8String({data}, static_cast<int>({size}), {WFL}::{op}, "
                f'"{name}")')

    def parse_function(self, message):
        cls = self.cls(message)
        out = [f"bool {cls}::MergePartialFromCodedStream(::morrin::protobuf::io::CodedInputStream* input) {{"]
        out.append("#define DO_(EXPRESSION) \\")
        out.append("  if (!(EXPRESSION)) return false")
        out.append("  for (;;) {")
        out.append("    const ::uint32_t tag = input->ReadTagNoLastTag();")
        out.append("    switch (tag) {")
        for field in message.fields_by_number():
            out.extend(self.proto3_parse_case(message, field))
        out.extend(self.parse_end_of_input())
        if message.map_entry:
            out.append("        // An entry keeps no unknown fields.")
            out.append(f"        DO_({WFL}::SkipField(input, tag));")
        else:
            out.append("        DO_(::morrin::protobuf::internal::WireFormat::SkipField(input, tag, mutable_unknown_fields()));")
        out.extend(self.parse_loop_end())
        return out

    def proto3_parse_case(self, message, field):
        name = accessor(field)
        member = field_member(field) + "_"
        tag = varint_tag(field.number, field.wire_type)
        out = [f"      case {tag}u: {{  // {field.type_name} {field.name} = {field.number}"]
        if self.is_map(field):
            key_name = field.message_type.full_name + ".key"
            out.append("        // A repeated key takes the later value, unmerged.")
            out.append(f'        DO_(::morrin::protobuf::internal::ParseStringMessageMapEntry(input, &{member}, "{key_name}"));')
        elif field.is_message:
            target = f"add_{name}()" if field.is_repeated else f"mutable_{name}()"
            out.append(f"        DO_({WFL}::ReadMessage(input, {target}));")
        elif field.is_string:
            if field.is_repeated:
                out.append(f"        ::std::string* value = add_{name}();")
            else:
                out.append(f"        ::std::string* value = mutable_{name}();")
            out.append(f"        DO_({self.read_call(field, 'value')});")
            if self.utf8_name(field):
                out.append(f"        DO_({self.verify(field, 'value->data()', 'value->size()', 'PARSE')});")
        elif field.oneof is not None:
            cpp = "int" if field.is_enum else self.cpp_type(field)
            if field.is_enum:
                out.append("        int value;")
                out.append(f"        DO_({WFL}::ReadEnum(input, &value));")
                out.append(f"        set_{name}(static_cast<{self.cpp_type(field)}>(value));")
            else:
                out.append(f"        clear_{field.oneof.name}();")
                out.append(f"        {cpp} value;")
                out.append(f"        DO_({self.read_call(field, '&value')});")
                out.append(f"        set_{name}(value);")
        elif field.is_enum:
            out.append("        // Open enum: any number is kept as it is.")
            out.append(f"        DO_({WFL}::ReadEnum(input, &{member}));")
        else:
            out.append(f"        DO_({self.read_call(field, '&' + member)});")
        out.append("        break;")
        out.append("      }")
        return out

    def present_value(self, message, field, deref):
        """When a singular field is written, and the value written: `deref` wraps a held
        sub-message pointer."""
        name = accessor(field)
        member = field_member(field) + "_"
        if field.oneof is not None:
            test = f"{field.oneof.name}_case() == k{camel(field.name)}"
            value = deref.format(f"{field.oneof.name}_.{member}") if field.is_message else f"this->{name}()"
        elif message.map_entry:
            # An entry writes its key and its value also when empty.
            test = "true"
            value = f"this->{name}()"
        elif field.is_message:
            test = f"this->has_{name}()"
            value = deref.format(member)
        else:
            test = self.zero_test(field)
            value = f"this->{name}()"
        return test, value

    def serialize_function(self, message):
        cls = self.cls(message)
        out = [f"void {cls}::SerializeWithCachedSizes(::morrin::protobuf::io::CodedOutputStream* output) const {{"]
        for field in message.fields_by_number():
            out.extend(self.proto3_serialize_field(message, field))
        if not message.map_entry:
            out.append(f"  if ({UNKNOWN_ON} && _internal_metadata_.have_unknown_fields()) {{")
            out.append("    ::morrin::protobuf::internal::WireFormat::SerializeUnknownFields(unknown_fields(), output);")
            out.append("  }")
        out.append("}")
        out.append("")
        return out

    def proto3_serialize_field(self, message, field):
        name = accessor(field)
        member = field_member(field) + "_"
        out = []
        if self.is_map(field):
            value = self.map_value_type(field)
            key_field = field.message_type.fields[0]
            out.append(f"  if (!{name}().empty()) {{")
            out.append(f"    typedef ::morrin::protobuf::MapPair< ::std::string, {value} > Pair;")
            out.append("    ::std::vector<const Pair*> pairs;")
            out.append(f"    for (const Pair& pair : {name}()) pairs.push_back(&pair);")
            out.append("    if (output->IsSerializationDeterministic() && pairs.size() > 1) {")
            out.append("      // Byte order of the keys, a proper prefix first.")
            out.append("      ::std::sort(pairs.begin(), pairs.end(),")
            out.append("                  [](const Pair* a, const Pair* b) { return a->first < b->first; });")
            out.append("    }")
            out.append("    for (const Pair* pair : pairs) {")
            out.append(f"      const size_t body = 1 + {WFL}::StringSize(pair->first) + 1 +")
            out.append(f"                          {WFL}::LengthDelimitedSize(static_cast<size_t>(pair->second.GetCachedSize()));")
            out.append(f"      output->WriteVarint32({varint_tag(field.number, 2)}u);")
            out.append("      output->WriteVarint32(static_cast<::uint32_t>(body));")
            out.append(f"      {WFL}::WriteString(1, pair->first, output);")
            out.append(f"      {WFL}::WriteMessage(2, pair->second, output);")
            out.append(f"      {self.verify(key_field, 'pair->first.data()', 'pair->first.size()', 'SERIALIZE')};")
            out.append("    }")
            out.append("  }")
            return out
        if field.is_repeated:
            out.append(f"  for (int i = 0, n = {member}.size(); i < n; ++i) {{")
            if field.is_string and self.utf8_name(field):
                out.append(f"    {self.verify(field, member + '.Get(i).data()', member + '.Get(i).size()', 'SERIALIZE')};")
            out.append(f"    {self.write_call(field, member + '.Get(i)')};")
            out.append("  }")
            return out
        test, value = self.present_value(message, field, "*{}")
        out.append(f"  if ({test}) {{")
        if field.is_string and self.utf8_name(field):
            out.append(f"    {self.verify(field, f'this->{name}().data()', f'this->{name}().size()', 'SERIALIZE')};")
        out.append(f"    {self.write_call(field, value)};")
        out.append("  }")
        return out

    def byte_size_function(self, message):
        cls = self.cls(message)
        out = [f"size_t {cls}::ByteSizeLong() const {{"]
        if message.map_entry:
            out.append("  size_t total_size = 0;")
        else:
            out.append(f"  size_t total_size = {UNKNOWN_ON} && _internal_metadata_.have_unknown_fields()")
            out.append("      ? ::morrin::protobuf::internal::WireFormat::ComputeUnknownFieldsSize(unknown_fields()) : 0;")
        for field in message.fields_by_number():
            name = accessor(field)
            member = field_member(field) + "_"
            tsize = tag_size(field.number)
            if self.is_map(field):
                out.append(f"  for (const auto& pair : {name}()) {{")
                out.append(f"    const size_t body = 1 + {WFL}::StringSize(pair.first) + 1 +")
                out.append(f"                        {WFL}::LengthDelimitedSize(pair.second.ByteSizeLong());")
                out.append(f"    total_size += {tsize}u + {WFL}::LengthDelimitedSize(body);")
                out.append("  }")
                continue
            if field.is_repeated:
                out.append(f"  total_size += {tsize}u * static_cast<size_t>({member}.size());")
                out.append(f"  for (int i = 0, n = {member}.size(); i < n; ++i) {{")
                out.append(f"    total_size += {self.value_size(field, member + '.Get(i)')};")
                out.append("  }")
                continue
            test, value = self.present_value(message, field, "(*{})")
            out.append(f"  if ({test}) total_size += {tsize}u + {self.value_size(field, value)};")
        out.append("  _cached_size_ = ::morrin::protobuf::internal::ToCachedSize(total_size);")
        out.append("  return total_size;")
        out.append("}")
        out.append("")
        return out
