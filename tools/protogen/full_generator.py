"""Emits C++ classes for the full message runtime: proto2 messages deriving from
morrin::protobuf::Message, living on the heap or on an arena, with unknown-field sets, extension
sets for messages with extension ranges, the file's standard FileDescriptorProto encoding and the
once-guarded registration with the generated pool and the generated factory."""

from descriptor_encoding import encode_file
from cpp_names import accessor, cpp_string_literal, field_member, file_id, qualified
from lite_generator import LiteGenerator
from model import GeneratorError
from wire_format import WFL

ARENA = "::morrin::protobuf::Arena"
EMPTY = "&::morrin::protobuf::internal::GetEmptyStringAlreadyInited()"
MAX_FIELD_END = 536870912


def check_full(file):
    if file.syntax != "proto2":
        raise GeneratorError(file.name, 1, "the full generator writes proto2 classes only")
    if file.extensions:
        raise GeneratorError(file.name, file.extensions[0].line, "'extend' is not supported by the full generator")
    for message in file.all_messages():
        if message.oneofs:
            raise GeneratorError(file.name, message.oneofs[0].line, "'oneof' is not supported by the full generator")
        if message.extensions:
            raise GeneratorError(file.name, message.extensions[0].line, "'extend' is not supported by the full generator")
        if message.map_entry:
            raise GeneratorError(file.name, message.line, "'map' is not supported by the full generator")
        for field in message.fields:
            if field.is_string and not field.is_repeated and field.default not in (None, b""):
                raise GeneratorError(file.name, field.line, "string defaults are not supported by the full generator")


def enum_order(file):
    """Enums in the order of the file's enum-descriptor slots: each message's own enums after
    those of its nested types, depth first, then the top-level enums."""
    out = []

    def visit(message):
        for nested in message.nested_messages:
            visit(nested)
        out.extend(message.enums)

    for message in file.messages:
        visit(message)
    out.extend(file.enums)
    return out


def metadata_order(file):
    """Message types depth first, nested types before the type holding them."""
    out = []

    def visit(message):
        for nested in message.nested_messages:
            visit(nested)
        out.append(message)

    for message in file.messages:
        visit(message)
    return out


class FullGenerator(LiteGenerator):
    runtime = "full"
    header_std_includes = ("cstdint", "limits", "string", "utility", "vector")
    source_std_includes = ("cstddef", "new")
    source_runtime_includes = ("descriptor.h", "generated_message_reflection.h", "stubs/common.h",
                               "wire_format.h")

    check = staticmethod(check_full)

    def __init__(self, file):
        super().__init__(file)
        self.slots = {m.full_name: i for i, m in enumerate(metadata_order(file))}
        self.enum_slots = {e.full_name: i for i, e in enumerate(enum_order(file))}

    # Layout: repeated, strings, sub-messages, zero-default scalars, other scalars.

    def layout(self, message):
        def rank(field):
            if field.is_repeated:
                return 0
            if field.is_string:
                return 1
            if field.is_message:
                return 2
            return 3 if self.default_value(field) in ("0", "0u", "false", "int64_t{0}", "uint64_t{0u}") else 4
        return sorted(message.fields, key=rank)

    def has_required(self, message, visiting=None):
        if self.has_extensions(message):
            return True
        return super().has_required(message, visiting)

    def storage_type(self, field):
        return super().storage_type(field)

    # Header.

    def header_runtime_includes(self):
        return ["messageruntime/extension_set.h", "messageruntime/generated_message_util.h",
                "messageruntime/io/coded_stream.h", "messageruntime/message.h",
                "messageruntime/repeated_field.h", "messageruntime/unknown_field_set.h",
                "messageruntime/wire_format_lite.h"]

    def dependency_headers(self):
        return [dep.name[:-len(".proto")] + ".pb.h" for dep in self.file.code_dependencies()]

    def file_declarations(self):
        return ["// Once each: default instances; registration with the generated pool and factory.",
                "struct Defaults {",
                "  static void InitImpl();",
                "  // Reflection tables: per type the offsets of has-bits, metadata, extension set, oneof",
                "  // cases and weak-field map, then of each field; then the has-bit index of each field.",
                "  static const ::uint32_t offsets[];",
                "};",
                "void InitDefaults();",
                "void AddDescriptors();",
                "// A message type's descriptor (and reflection), an enum's descriptor, by file slot.",
                "::morrin::protobuf::Metadata MetadataAt(int slot);",
                "const ::morrin::protobuf::EnumDescriptor* EnumDescriptorAt(int slot);",
                "// The standard encoding of the file as a FileDescriptorProto.",
                "extern const char kEncodedFile[];",
                "extern const int kEncodedFileSize;"]

    def enum_header_extras(self, enum):
        return ["// The enum's descriptor, from the generated pool.",
                f"const ::morrin::protobuf::EnumDescriptor* {enum.flat_name}_descriptor();", ""]

    def class_declaration(self, message):
        name = message.flat_name
        out = self.class_head(name, True)
        out.append("  bool IsInitialized() const override;")
        out.extend(self.message_overrides(name))
        out.append("  ::std::string InitializationErrorString() const override;")
        out.append("  // Appends the paths of missing required fields, each after `prefix`.")
        out.append("  void InternalFindInitializationErrors(const ::std::string& prefix,")
        out.append("                                        ::std::vector<::std::string>* errors) const;")
        out.append("")
        out.append("  const ::morrin::protobuf::UnknownFieldSet& unknown_fields() const { return _internal_metadata_.unknown_fields(); }")
        out.append("  ::morrin::protobuf::UnknownFieldSet* mutable_unknown_fields() { return _internal_metadata_.mutable_unknown_fields(); }")
        if self.has_extensions(message):
            out.append("  // Fields in the extension ranges: registered extensions; the rest are unknown fields.")
            out.append("  const ::morrin::protobuf::internal::ExtensionSet& extensions() const { return _extensions_; }")
            out.append("  ::morrin::protobuf::internal::ExtensionSet* mutable_extensions() { return &_extensions_; }")
        out.append("")
        out.extend(self.nested_types_to_private(message, lambda nested: nested.flat_name, ("MIN",)))
        out.append(f"  {ARENA}* GetArenaNoVirtual() const {{ return _internal_metadata_.arena(); }}")
        for field in self.singular_fields(message):
            out.append(f"  void set_has_{accessor(field)}() {{ {self.has_expr(message, field, set_bit=True)}; }}")
            out.append(f"  void clear_has_{accessor(field)}() {{ {self.has_expr(message, field, clear_bit=True)}; }}")
        out.append("")
        if self.has_extensions(message):
            out.append("  ::morrin::protobuf::internal::ExtensionSet _extensions_;")
        out.append("  ::morrin::protobuf::internal::InternalMetadataWithArena _internal_metadata_;")
        out.append(f"  ::uint32_t _has_bits_[{self.has_words(message)}];")
        out.append("  mutable int _cached_size_;")
        for field in self.layout(message):
            out.append(f"  {self.storage_type(field)} {field_member(field)}_;")
            if field.is_repeated and field.is_packed:
                out.append(f"  mutable int _{field_member(field)}_cached_byte_size_;")
        out.append("};")
        out.append("")
        out.append(f"extern {self.api()}::morrin::protobuf::internal::DefaultInstanceStorage<{name}> _{name}_default_instance_;")
        out.append(f"inline const {name}* {name}::internal_default_instance() {{")
        out.append(f"  return &_{name}_default_instance_.instance;")
        out.append("}")
        out.append("")
        return out

    def class_head(self, name, arenas):
        """The class's public start up to Clear; without `arenas` no arena constructor."""
        out = [f"class {self.api()}{name} final : public ::morrin::protobuf::Message {{", " public:"]
        out.append(f"  {name}();")
        if arenas:
            out.append(f"  explicit {name}({ARENA}* arena);")
        out.append(f"  ~{name}() override;")
        out.append(f"  {name}(const {name}& from);")
        out.append(f"  {name}& operator=(const {name}& from) {{")
        out.append("    CopyFrom(from);")
        out.append("    return *this;")
        out.append("  }")
        if arenas:
            out.append("  using InternalArenaConstructable_ = void;")
        out.append("")
        out.append(f"  static const {name}& default_instance();")
        out.append(f"  static inline const {name}* internal_default_instance();")
        out.append("")
        out.append("  ::std::string GetTypeName() const override;")
        out.append(f"  {name}* New() const override;")
        out.append(f"  {name}* New({ARENA}* arena) const override;")
        if arenas:
            out.append(f"  {ARENA}* GetArena() const override {{ return _internal_metadata_.arena(); }}")
            out.append("  void* GetMaybeArenaPointer() const override { return _internal_metadata_.raw_arena_ptr(); }")
        out.append("  void Clear() override;")
        return out

    def message_overrides(self, name):
        return [
            "  void CheckTypeAndMergeFrom(const ::morrin::protobuf::MessageLite& from) override;",
            "  void CopyFrom(const ::morrin::protobuf::Message& from) override;",
            "  void MergeFrom(const ::morrin::protobuf::Message& from) override;",
            f"  void CopyFrom(const {name}& from);",
            f"  void MergeFrom(const {name}& from);",
            "  bool MergePartialFromCodedStream(::morrin::protobuf::io::CodedInputStream* input) override;",
            "  size_t ByteSizeLong() const override;",
            "  void SerializeWithCachedSizes(::morrin::protobuf::io::CodedOutputStream* output) const override;",
            "  int GetCachedSize() const override { return _cached_size_; }",
            "  void SetCachedSize(int size) const override { _cached_size_ = size; }",
            "  ::morrin::protobuf::Metadata GetMetadata() const override;",
        ]

    def string_clear(self, message, field, member):
        return f"if (!{member}.IsDefault({EMPTY})) {member}.ClearNonDefaultToEmptyNoArena();"

    def string_mutable(self, message, field, member):
        return f"{member}.Mutable({EMPTY}, GetArenaNoVirtual())"

    def string_release(self, message, field, member):
        return [f"  if (GetArenaNoVirtual() == nullptr) return {member}.ReleaseNoArena({EMPTY});",
                f"  if ({member}.IsDefault({EMPTY})) return nullptr;",
                f"  ::std::string* copy = new ::std::string({member}.Get());",
                f"  {member}.UnsafeSetDefault({EMPTY});",
                "  return copy;"]

    def string_set_allocated(self, message, field, member):
        return ["  if (GetArenaNoVirtual() != nullptr) {",
                "    GetArenaNoVirtual()->Own(value);",
                f"    {member}.UnsafeSetDefault(value != nullptr ? value : {EMPTY});",
                "  } else {",
                f"    {member}.SetAllocatedNoArena({EMPTY}, value);",
                "  }"]

    def new_sub_message(self, cpp):
        return f"{ARENA}::CreateMessage<{cpp}>(GetArenaNoVirtual())"

    def release_and_set_allocated(self, cls, name, cpp, member):
        """From the release of a sub-message, after any has-bit change, to its new pointer set."""
        out = []
        out.append(f"  {cpp}* temp = {member};")
        out.append(f"  {member} = nullptr;")
        out.append("  // The caller owns the result: a message on an arena hands out a heap copy.")
        out.append("  if (temp != nullptr && GetArenaNoVirtual() != nullptr) {")
        out.append(f"    {cpp}* copy = new {cpp};")
        out.append("    copy->MergeFrom(*temp);")
        out.append("    temp = copy;")
        out.append("  }")
        out.append("  return temp;")
        out.append("}")
        out.append(f"inline void {cls}::set_allocated_{name}({cpp}* value) {{")
        out.append(f"  if (GetArenaNoVirtual() == nullptr) delete {member};")
        out.append(f"  else if (value != nullptr) GetArenaNoVirtual()->Own(value);")
        out.append(f"  {member} = value;")
        return out

    def accessor_declarations(self, message, field):
        out = super().accessor_declarations(message, field)
        return out

    # Source.

    def default_storage(self, message):
        return [f"::morrin::protobuf::internal::DefaultInstanceStorage<{message.flat_name}> "
                f"_{message.flat_name}_default_instance_;"]

    def enum_definitions(self, enum):
        out = self.enum_functions(enum)
        out.append(f"const ::morrin::protobuf::EnumDescriptor* {enum.flat_name}_descriptor() {{")
        out.append(f"  return ::{self.id}::EnumDescriptorAt({self.enum_slots[enum.full_name]});")
        out.append("}")
        out.append("")
        return out

    def file_functions(self):
        order = metadata_order(self.file)
        enums = enum_order(self.file)
        out = [f"namespace {self.id} {{", ""]
        out.extend(self.encoded_file_lines())
        out.extend(self.descriptor_tables(order, enums))
        for dependency in self.file.code_dependencies():
            out.append(f"  ::{file_id(dependency)}::AddDescriptors();")
        out.append("  ::morrin::protobuf::DescriptorPool::InternalAddGeneratedFile(kEncodedFile, kEncodedFileSize);")
        out.append(f'  ::morrin::protobuf::MessageFactory::InternalRegisterGeneratedFile("{self.file.name}", &RegisterTypes);')
        out.append("}")
        out.append("")
        if not self.file.name.startswith("morrin/protobuf/"):
            # The runtime's own files register from its one load-time routine, in a fixed order.
            out.append("// Registration at load time; descriptors are built at their first use.")
            out.append("struct StaticRegistration {")
            out.append("  StaticRegistration() { AddDescriptors(); }")
            out.append("} static_registration;")
        out.append("}  // namespace")
        out.append("")
        out.extend(self.lookup_functions())
        out.extend(self.default_instance_inits())
        out.extend(self.init_defaults_function())
        out.append("")
        out.append(f"}}  // namespace {self.id}")
        out.append("")
        return out

    def encoded_file_lines(self):
        encoded = encode_file(self.file)
        chunks = [encoded[i:i + 40] for i in range(0, len(encoded), 40)] or [b""]
        out = ["const char kEncodedFile[] ="]
        for chunk in chunks:
            out.append("    " + cpp_string_literal(chunk))
        out.append("    ;")
        out.append(f"const int kEncodedFileSize = {len(encoded)};")
        out.append("")
        return out

    def descriptor_tables(self, order, enums):
        """From the file-level tables to the start of AddDescriptorsImpl, whose registration
        order the caller writes."""
        out = ["namespace {"]
        out.append(f"::morrin::protobuf::Metadata file_level_metadata[{max(1, len(order))}];")
        out.append(f"const ::morrin::protobuf::EnumDescriptor* file_level_enum_descriptors[{max(1, len(enums))}];")
        out.append("::morrin::protobuf::MorrinOnceType assign_once = 0;")
        out.append("::morrin::protobuf::MorrinOnceType add_once = 0;")
        out.append("")
        out.extend(self.reflection_tables(order))
        out.append("void AssignDescriptorsImpl() {")
        out.append("  AddDescriptors();")
        out.append(f'  ::morrin::protobuf::internal::AssignDescriptors("{self.file.name}", schemas, file_default_instances,')
        out.append(f"                                                  Defaults::offsets, nullptr, file_level_metadata, {len(order)},")
        out.append(f"                                                  file_level_enum_descriptors, {len(enums)});")
        out.append("}")
        out.append("")
        out.append("void AssignDescriptorsOnce() { ::morrin::protobuf::MorrinOnceInit(&assign_once, &AssignDescriptorsImpl); }")
        out.append("")
        out.append("void RegisterTypes(const ::std::string&) {")
        out.append("  AssignDescriptorsOnce();")
        out.append(f"  ::morrin::protobuf::internal::RegisterAllTypes(file_level_metadata, {len(order)});")
        out.append("}")
        out.append("")
        out.append("void AddDescriptorsImpl() {")
        out.append("  InitDefaults();")
        return out

    def lookup_functions(self):
        """AddDescriptors, the slot lookups, and the start of Defaults::InitImpl up to the
        dependencies' defaults."""
        out = []
        out.append("void AddDescriptors() { ::morrin::protobuf::MorrinOnceInit(&add_once, &AddDescriptorsImpl); }")
        out.append("")
        out.append("::morrin::protobuf::Metadata MetadataAt(int slot) {")
        out.append("  AssignDescriptorsOnce();")
        out.append("  return file_level_metadata[slot];")
        out.append("}")
        out.append("")
        out.append("const ::morrin::protobuf::EnumDescriptor* EnumDescriptorAt(int slot) {")
        out.append("  AssignDescriptorsOnce();")
        out.append("  return file_level_enum_descriptors[slot];")
        out.append("}")
        out.append("")
        out.extend(self.init_impl_start())
        return out


    def reflection_tables(self, order):
        """The offsets array (declared in Defaults for access to the members), the migration
        schemas and the default instances, all in metadata order."""
        absent = "~0u"
        rows = []
        schemas = []
        index = 0
        for message in order:
            cls = qualified(message)
            has_extensions = self.has_extensions(message)
            rows.append(f"    // {message.full_name}")
            rows.append(f"    offsetof({cls}, _has_bits_),")
            rows.append(f"    offsetof({cls}, _internal_metadata_),")
            rows.append(f"    offsetof({cls}, _extensions_)," if has_extensions else f"    {absent},")
            rows.append(f"    {absent},")
            rows.append(f"    {absent},")
            for field in message.fields:
                rows.append(f"    offsetof({cls}, {field_member(field)}_),")
            has_index = index + 5 + len(message.fields)
            for field in message.fields:
                bit = absent if field.is_repeated else f"{self.has_bit(message, field)}u"
                rows.append(f"    {bit},")
            schemas.append(f"    {{{index}, {has_index}, sizeof({cls})}},")
            index = has_index + len(message.fields)
        return self.reflection_arrays(order, rows, schemas)

    def reflection_arrays(self, order, rows, schemas):
        out = ["}  // namespace", ""]
        out.append("const ::uint32_t Defaults::offsets[] = {")
        out.extend(rows or ["    0u,"])
        out.append("};")
        out.append("")
        out.append("namespace {")
        out.append("const ::morrin::protobuf::internal::MigrationSchema schemas[] = {")
        out.extend(schemas or ["    {0, 0, 0},"])
        out.append("};")
        out.append("const ::morrin::protobuf::Message* const file_default_instances[] = {")
        for message in order:
            out.append(f"    &{self.storage_name(message)}.instance,")
        if not order:
            out.append("    nullptr,")
        out.append("};")
        out.append("")
        return out

    def message_functions(self, message):
        cls = message.flat_name
        out = []
        repeated = [f for f in self.layout(message) if f.is_repeated]
        init = f"::{self.id}::InitDefaults()"
        initializers = []
        if self.has_extensions(message):
            initializers.append("_extensions_(arena)")
        initializers.append("_internal_metadata_(arena)")
        for field in repeated:
            initializers.append(f"{field_member(field)}_(arena)")
        out.extend(self.constructors(cls, initializers, init))
        out.append(f"{cls}::{cls}(const {cls}& from) : {cls}(nullptr) {{ MergeFrom(from); }}")
        out.append("")
        out.extend(self.shared_ctor_dtor(message, cls))
        out.extend(self.instance_functions(message, cls, init, True, message.full_name))
        out.extend(self.clear_function(message))
        out.extend(self.is_initialized_function(message))
        out.extend(self.merge_functions(message))
        out.extend(self.parse_function(message))
        out.extend(self.serialize_function(message))
        out.extend(self.byte_size_function(message))
        return out

    def constructors(self, cls, initializers, init):
        """The default and arena constructors; without `initializers` a class without arena
        support, whose only constructor is the default one."""
        out = []
        if initializers is not None:
            out.append(f"{cls}::{cls}() : {cls}(nullptr) {{}}")
            out.append("")
            out.append(f"{cls}::{cls}({ARENA}* arena)")
            out.append("    : ::morrin::protobuf::Message(),")
            out.append("      " + ",\n      ".join(initializers) + " {")
        else:
            out.append(f"{cls}::{cls}() : ::morrin::protobuf::Message(), _internal_metadata_() {{")
        out.append("  SharedCtor();")
        out.append(f"  if (this != internal_default_instance()) {init};")
        out.append("}")
        out.append("")
        return out

    def shared_ctor_fields(self, message):
        return self.layout(message)

    def shared_string_default(self, message, field):
        return EMPTY

    def shared_dtor_head(self):
        return ["  if (GetArenaNoVirtual() != nullptr) return;"]

    def instance_functions(self, message, cls, init, arenas, type_name):
        out = [f"const {cls}& {cls}::default_instance() {{"]
        out.append(f"  {init};")
        out.append("  return *internal_default_instance();")
        out.append("}")
        out.append("")
        out.append(f"{cls}* {cls}::New() const {{ return new {cls}; }}")
        out.append("")
        if arenas:
            out.append(f"{cls}* {cls}::New({ARENA}* arena) const {{ return {ARENA}::CreateMessage<{cls}>(arena); }}")
        else:
            out.append("// Without arena support the object lives on the heap and the arena deletes it.")
            out.append(f"{cls}* {cls}::New({ARENA}* arena) const {{")
            out.append(f"  {cls}* made = new {cls};")
            out.append("  if (arena != nullptr) arena->Own(made);")
            out.append("  return made;")
            out.append("}")
        out.append("")
        out.append(f'::std::string {cls}::GetTypeName() const {{ return "{type_name}"; }}')
        out.append("")
        out.append(f"::morrin::protobuf::Metadata {cls}::GetMetadata() const {{")
        out.append(f"  return ::{self.id}::MetadataAt({self.slots[message.full_name]});")
        out.append("}")
        out.append("")
        return out

    def string_clear_in_clear(self, message, field, member):
        return self.string_clear(message, field, member)

    def initialization_errors_functions(self, message):
        cls = message.flat_name
        out = [f"void {cls}::InternalFindInitializationErrors(const ::std::string& prefix,",
               "                                            ::std::vector<::std::string>* errors) const {"]
        for field in message.fields:
            name = accessor(field)
            if field.is_required:
                out.append(f'  if (!has_{name}()) errors->push_back(prefix + "{field.name}");')
            if field.is_message and self.has_required(field.message_type):
                if field.is_repeated:
                    out.append(f"  for (int i = 0; i < {name}_size(); ++i) {{")
                    out.append(f'    {name}(i).InternalFindInitializationErrors(prefix + "{field.name}[" + ::std::to_string(i) + "].", errors);')
                    out.append("  }")
                else:
                    out.append(f"  if (has_{name}()) {{")
                    out.append(f'    {name}().InternalFindInitializationErrors(prefix + "{field.name}.", errors);')
                    out.append("  }")
        if len(out) == 2:
            out.append("  (void)prefix;")
            out.append("  (void)errors;")
        out.append("}")
        out.append("")
        out.append(f"::std::string {cls}::InitializationErrorString() const {{")
        out.append("  ::std::vector<::std::string> errors;")
        out.append('  InternalFindInitializationErrors("", &errors);')
        out.append("  ::std::string result;")
        out.append("  for (size_t i = 0; i < errors.size(); ++i) {")
        out.append('    if (i > 0) result += ", ";')
        out.append("    result += errors[i];")
        out.append("  }")
        out.append("  return result;")
        out.append("}")
        out.append("")
        return out

    def is_initialized_function(self, message):
        check = super().is_initialized_function(message)
        if self.has_extensions(message):
            check.insert(1, "  if (!_extensions_.IsInitialized()) return false;")
        return self.initialization_errors_functions(message) + check

    def copy_from_message(self, cls):
        return [f"void {cls}::CopyFrom(const ::morrin::protobuf::Message& from) {{",
                f"  const {cls}* source = dynamic_cast<const {cls}*>(&from);",
                "  if (source == nullptr) {",
                "    ::morrin::protobuf::Message::CopyFrom(from);",
                "    return;",
                "  }",
                "  CopyFrom(*source);",
                "}",
                ""]

    def string_store(self, message, field, member, value):
        return f"{member}.Set({EMPTY}, {value}, GetArenaNoVirtual());"

    def merge_from_message(self, cls):
        """The merges from a message of any class: a generated one of this class directly, any
        other through reflection."""
        out = [f"void {cls}::CheckTypeAndMergeFrom(const ::morrin::protobuf::MessageLite& from) {{"]
        out.append(f"  MergeFrom(*static_cast<const {cls}*>(&from));")
        out.append("}")
        out.append("")
        out.append(f"void {cls}::MergeFrom(const ::morrin::protobuf::Message& from) {{")
        out.append(f"  const {cls}* source = dynamic_cast<const {cls}*>(&from);")
        out.append("  if (source == nullptr) {")
        out.append("    // Another class of this type (a dynamic message): merged through reflection.")
        out.append("    ::morrin::protobuf::Message::MergeFrom(from);")
        out.append("    return;")
        out.append("  }")
        out.append("  MergeFrom(*source);")
        out.append("}")
        out.append("")
        return out

    def parse_function(self, message):
        cls = message.flat_name
        out = [f"bool {cls}::MergePartialFromCodedStream(::morrin::protobuf::io::CodedInputStream* input) {{"]
        out.append("#define DO_(EXPRESSION) \\")
        out.append("  if (!(EXPRESSION)) return false")
        cutoff = 127 if all(f.number <= 15 for f in message.fields) else 16383
        out.append("  for (;;) {")
        out.append(f"    // Tags up to {cutoff} take the switch; the rest go to the unusual-tag path.")
        out.append("    const ::uint32_t tag = input->ReadTagNoLastTag();")
        out.append("    switch (tag) {")
        for field in message.fields_by_number():
            out.extend(self.parse_cases(message, field))
        out.extend(self.parse_end_of_input())
        if self.has_extensions(message):
            tests = " || ".join(f"({start * 8}u <= tag && tag < {end * 8}u)" if end < MAX_FIELD_END
                                else f"({start * 8}u <= tag)"
                                for start, end, _ in message.extension_ranges)
            out.append(f"        if ({tests}) {{")
            out.append("          // The reader's extension pool when it has one, else the generated extensions.")
            out.append("          DO_(_extensions_.ParseField(tag, input, internal_default_instance(), mutable_unknown_fields()));")
            out.append("          break;")
            out.append("        }")
        out.append("        DO_(::morrin::protobuf::internal::WireFormat::SkipField(input, tag, mutable_unknown_fields()));")
        out.extend(self.parse_loop_end())
        return out

    def unknown_enum_value(self, field, tag, indent):
        return [f"{indent}mutable_unknown_fields()->AddVarint({field.number}, "
                "static_cast<::uint64_t>(static_cast<::int64_t>(value)));"]

    def packed_enum_read(self, field, member):
        out = ["        int length;",
               "        DO_(input->ReadVarintSizeAsInt(&length));",
               "        const ::morrin::protobuf::io::CodedInputStream::Limit limit = input->PushLimit(length);",
               "        while (input->BytesUntilLimit() > 0) {",
               "          int value;",
               f"          DO_({self.read_call(field, '&value')});",
               f"          if ({qualified(field.enum_type)}_IsValid(value)) {{",
               f"            {member}.Add(value);",
               "          } else {"]
        out.extend(self.unknown_enum_value(field, None, "            "))
        out.extend(["          }", "        }", "        input->PopLimit(limit);"])
        return out

    def serialize_function(self, message):
        cls = message.flat_name
        out = [f"void {cls}::SerializeWithCachedSizes(::morrin::protobuf::io::CodedOutputStream* output) const {{"]
        singular_words = sorted({self.has_bit(message, f) // 32 for f in self.singular_fields(message)})
        for word in singular_words:
            out.append(f"  const ::uint32_t cached_has_bits_{word} = _has_bits_[{word}];")
        pending = sorted(message.extension_ranges, key=lambda r: r[0])
        for field in message.fields_by_number():
            while pending and pending[0][0] < field.number:
                start, end, _ = pending.pop(0)
                out.append(f"  _extensions_.SerializeWithCachedSizes({start}, {end}, output);")
            out.extend(self.serialize_field(message, field))
        for start, end, _ in pending:
            out.append(f"  _extensions_.SerializeWithCachedSizes({start}, {end}, output);")
        out.append("  if (_internal_metadata_.have_unknown_fields()) {")
        out.append("    ::morrin::protobuf::internal::WireFormat::SerializeUnknownFields(unknown_fields(), output);")
        out.append("  }")
        out.append("}")
        out.append("")
        return out

    def serialize_field(self, message, field):
        name = accessor(field)
        member = field_member(field) + "_"
        out = []
        if field.is_repeated:
            if field.is_packed:
                out.append(f"  if ({name}_size() > 0) {{")
                out.append(f"    {WFL}::WriteTag({field.number}, {WFL}::WIRETYPE_LENGTH_DELIMITED, output);")
                out.append(f"    output->WriteVarint32(static_cast<::uint32_t>(_{field_member(field)}_cached_byte_size_));")
                out.append(f"    for (int i = 0, n = {name}_size(); i < n; ++i) {self.bare_write(field, member + '.Get(i)')};")
                out.append("  }")
            else:
                out.append(f"  for (int i = 0, n = {member}.size(); i < n; ++i) {{")
                out.append(f"    {self.write_call(field, member + '.Get(i)')};")
                out.append("  }")
            return out
        bit = self.has_bit(message, field)
        value = f"*{member}" if field.is_message else f"this->{name}()"
        out.append(f"  if (cached_has_bits_{bit // 32} & 0x{1 << (bit % 32):08x}u) {{")
        out.append(f"    {self.write_call(field, value)};")
        out.append("  }")
        return out

    def byte_size_function(self, message):
        lines = super().byte_size_function(message)
        lines[1] = ("  size_t total_size = _internal_metadata_.have_unknown_fields() ? "
                    "::morrin::protobuf::internal::WireFormat::ComputeUnknownFieldsSize(unknown_fields()) : 0;")
        if self.has_extensions(message):
            lines.insert(2, "  total_size += _extensions_.ByteSize();")
        return lines
