"""Descriptors of parsed message definitions: files, messages, fields and enums.

Both generator modes read the same model; the lite mode emits classes, a full mode can add
descriptor tables from the same objects without a second parser.
"""

import re

SCALAR_TYPES = {
    # name: (field type number, wire type, C++ type, default literal)
    "double": (1, 1, "double", "0"),
    "float": (2, 5, "float", "0"),
    "int64": (3, 0, "::int64_t", "int64_t{0}"),
    "uint64": (4, 0, "::uint64_t", "uint64_t{0u}"),
    "int32": (5, 0, "::int32_t", "0"),
    "fixed64": (6, 1, "::uint64_t", "uint64_t{0u}"),
    "fixed32": (7, 5, "::uint32_t", "0u"),
    "bool": (8, 0, "bool", "false"),
    "string": (9, 2, "::std::string", '""'),
    "bytes": (12, 2, "::std::string", '""'),
    "uint32": (13, 0, "::uint32_t", "0u"),
    "sfixed32": (15, 5, "::int32_t", "0"),
    "sfixed64": (16, 1, "::int64_t", "int64_t{0}"),
    "sint32": (17, 0, "::int32_t", "0"),
    "sint64": (18, 0, "::int64_t", "int64_t{0}"),
}

# Files read only to resolve the names they declare (the generator's own options); no classes
# are written for them and generated code does not include them.
RESOLUTION_ONLY = {"tools/protogen/generator_options.proto"}

TYPE_MESSAGE = 11
TYPE_ENUM = 14
TYPE_GROUP = 10


class GeneratorError(Exception):
    """A definition the generator refuses, with the file and line it came from."""

    def __init__(self, filename, line, message):
        super().__init__(f"{filename}:{line}: {_readable(message)}")


def _readable(message):
    """Definition files are read as Latin-1: text quoted from them shows as UTF-8 again, and
    bytes that are not UTF-8 as \\x escapes."""
    try:
        raw = message.encode("latin-1")
    except UnicodeEncodeError:
        return message
    return raw.decode("utf-8", errors="backslashreplace")


# Floating-point defaults: these words, integer literals, and decimal literals.
FLOAT_WORDS = ("inf", "-inf", "nan", "-nan")
DECIMAL_FLOAT = re.compile(r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?", re.ASCII)


def parse_integer(text):
    """An integer literal as protoc reads it: decimal, hexadecimal after 0x, octal after a leading
    0, each with an optional minus sign. None when the text is not one."""
    negative = text.startswith("-")
    body = text[1:] if negative else text
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", body):
        value = int(body[2:], 16)
    elif re.fullmatch(r"0[0-7]*", body):
        value = int(body, 8)
    elif re.fullmatch(r"[1-9][0-9]*", body):
        value = int(body)
    else:
        return None
    return -value if negative else value


class EnumValue:
    def __init__(self, name, number, line):
        self.name = name
        self.number = number
        self.line = line
        self.options = []  # (name, value token text, kind) in written order


class OneofDesc:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.fields = []


class _Scoped:
    """A message or enum: named inside its package or its enclosing message."""

    def __init__(self, name, parent, file, line):
        self.name = name
        self.parent = parent  # MessageDesc or None
        self.file = file
        self.line = line

    @property
    def full_name(self):
        prefix = self.parent.full_name if self.parent else self.file.package
        return f"{prefix}.{self.name}" if prefix else self.name

    @property
    def flat_name(self):
        """The C++ name at namespace scope: outer and inner names joined by underscores."""
        return f"{self.parent.flat_name}_{self.name}" if self.parent else self.name


class EnumDesc(_Scoped):
    def __init__(self, name, parent, file, line):
        super().__init__(name, parent, file, line)
        self.values = []
        self.options = []
        self.reserved_ranges = []  # (low, high), both included
        self.reserved_names = []

    def numbers(self):
        return sorted({v.number for v in self.values})

    def value_named(self, name):
        for value in self.values:
            if value.name == name:
                return value
        return None


class FieldDesc:
    def __init__(self, name, number, label, type_name, line):
        self.name = name
        self.number = number
        self.label = label  # "optional", "required" or "repeated"
        self.type_name = type_name
        self.line = line
        self.options = {}
        self.message_type = None  # MessageDesc, after resolution
        self.enum_type = None  # EnumDesc, after resolution
        self.containing = None
        self.oneof = None  # OneofDesc
        self.extendee = None  # type name as written, for extensions
        self.extendee_type = None  # MessageDesc, after resolution
        self.scope = None  # for an extension: the message it is declared in, or None
        self.proto3 = False  # declared without a label in a proto3 file
        self.file = None
        self.json_name = None

    @property
    def is_repeated(self):
        return self.label == "repeated"

    @property
    def is_required(self):
        return self.label == "required"

    @property
    def field_type(self):
        if self.type_name in SCALAR_TYPES:
            return SCALAR_TYPES[self.type_name][0]
        if self.enum_type is not None:
            return TYPE_ENUM
        return TYPE_MESSAGE

    @property
    def is_message(self):
        return self.message_type is not None

    @property
    def is_enum(self):
        return self.enum_type is not None

    @property
    def is_string(self):
        return self.type_name in ("string", "bytes")

    @property
    def wire_type(self):
        if self.is_message:
            return 2
        if self.is_enum:
            return 0
        return SCALAR_TYPES[self.type_name][1]

    @property
    def is_extension(self):
        return self.extendee is not None

    @property
    def is_packed(self):
        if "packed" in self.options:
            return self.options.get("packed") == "true"
        # proto3 packs repeated scalars unless told otherwise.
        return (self.file_syntax == "proto3" and self.is_repeated and not self.is_message
                and not self.is_string)

    @property
    def file_syntax(self):
        return self.file.syntax if self.file is not None else "proto2"

    @property
    def default(self):
        return self.options.get("default")


class MessageDesc(_Scoped):
    def __init__(self, name, parent, file, line):
        super().__init__(name, parent, file, line)
        self.fields = []
        self.nested_messages = []
        self.enums = []
        self.reserved_ranges = []  # (low, high), both included
        self.reserved_names = []
        self.derivable = False  # option (derivable) = true: the class is not final
        self.oneofs = []
        self.extension_ranges = []  # (start, end exclusive, options)
        self.extensions = []  # FieldDesc declared inside this message
        self.options = []  # (name, value text, kind)
        self.map_entry = False

    def is_reserved(self, number):
        return any(low <= number <= high for low, high in self.reserved_ranges)

    def fields_by_number(self):
        return sorted(self.fields, key=lambda f: f.number)

    def all_messages(self):
        """This message and every message nested in it, outer first."""
        yield self
        for nested in self.nested_messages:
            yield from nested.all_messages()


class FileDesc:
    def __init__(self, name):
        self.name = name  # path relative to the import root, e.g. client/proto/item.proto
        self.package = ""
        self.syntax = "proto2"
        self.imports = []
        self.public_imports = []  # indexes into imports
        self.weak_imports = []
        self.messages = []
        self.enums = []
        self.extensions = []  # top-level FieldDesc
        self.options = []  # (name, value text, kind)
        self.syntax_given = False
        self.dependencies = []  # FileDesc objects of the imports

    def all_messages(self):
        for message in self.messages:
            yield from message.all_messages()

    def code_dependencies(self):
        """The imports whose generated code this file's code uses."""
        return [d for d in self.dependencies if d.name not in RESOLUTION_ONLY]

    def all_extensions(self):
        yield from self.extensions
        for message in self.all_messages():
            yield from message.extensions

    def all_enums(self):
        yield from self.enums
        for message in self.all_messages():
            yield from message.enums
