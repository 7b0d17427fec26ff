"""The standard encoding of a parsed definition file as a FileDescriptorProto, computed here so
that the generated code does not need the runtime to describe itself. Fields go out in number
order, type names fully qualified with a leading dot, defaults in their canonical text."""

import os
import struct

from model import SCALAR_TYPES, TYPE_ENUM, TYPE_MESSAGE, parse_integer

LABELS = {"optional": 1, "required": 2, "repeated": 3}

# The schema of schema files, read for its field numbers: the encoding below names fields, the
# schema file alone says which number each one has.
SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "messageruntime",
                           "morrin", "protobuf", "descriptor.proto")
SCHEMA_NAME = "morrin/protobuf/descriptor.proto"
_schema = None


def schema():
    """Each schema message by its flat name ("DescriptorProto_ExtensionRange") as a map from
    field name to field."""
    global _schema
    if _schema is None:
        from parser import check_file, parse_file
        from resolver import resolve
        with open(SCHEMA_PATH, encoding="latin-1") as handle:
            file = parse_file(handle.read(), SCHEMA_NAME)
        check_file(file)
        resolve(file)
        _schema = {m.flat_name: {f.name: f for f in m.fields} for m in file.all_messages()}
    return _schema


def option_table(message_name):
    """The options an options message knows: name -> (field number, kind), the kind being bool,
    string, or the enum's value names with their numbers."""
    table = {}
    for name, field in schema()[message_name].items():
        if field.is_repeated:
            continue  # uninterpreted_option
        if field.is_enum:
            kind = {value.name: value.number for value in field.enum_type.values}
        elif field.type_name == "bool":
            kind = "bool"
        elif field.is_string:
            kind = "string"
        else:
            raise EncodingError(f"option {name} has a kind the encoder does not write")
        table[name] = (field.number, kind)
    return table


class _Message:
    """One schema message being encoded: fields are added by name in any order and go out in
    number order, the elements of a repeated field in the order they were added."""

    def __init__(self, message_name):
        self._fields = schema()[message_name]
        self._parts = []

    def number(self, name):
        return self._fields[name].number

    def add_bytes(self, name, data):
        self._parts.append((self.number(name), field_bytes(self.number(name), data)))

    def add_varint(self, name, value):
        self._parts.append((self.number(name), field_varint(self.number(name), value)))

    def add_double(self, name, value):
        self._parts.append((self.number(name), field_double(self.number(name), value)))

    def encoded(self):
        return b"".join(data for _, data in sorted(self._parts, key=lambda part: part[0]))


class EncodingError(Exception):
    pass


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def tag(number, wire_type):
    return varint((number << 3) | wire_type)


def field_varint(number, value):
    return tag(number, 0) + varint(value)


def field_bytes(number, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return tag(number, 2) + varint(len(data)) + data


def field_double(number, value):
    return tag(number, 1) + struct.pack("<d", value)


def c_escape(data):
    out = []
    for byte in data:
        if byte == 0x0A:
            out.append("\\n")
        elif byte == 0x0D:
            out.append("\\r")
        elif byte == 0x09:
            out.append("\\t")
        elif byte == 0x22:
            out.append('\\"')
        elif byte == 0x27:
            out.append("\\'")
        elif byte == 0x5C:
            out.append("\\\\")
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return "".join(out)


def _shortest(value, digits_short, digits_long, narrow):
    text = "%.*g" % (digits_short, value)
    back = float(text)
    if narrow:
        back = struct.unpack("<f", struct.pack("<f", back))[0]
    if back != value:
        text = "%.*g" % (digits_long, value)
    return text


def default_text(field):
    """The default as the runtime writes it back: integers in decimal, floats shortest, enums by
    name, strings raw and bytes C-escaped."""
    default = field.default
    if field.is_enum:
        return default
    type_name = field.type_name
    if type_name == "string":
        return default.decode("utf-8", errors="surrogateescape") if isinstance(default, bytes) else default
    if type_name == "bytes":
        return c_escape(default)
    if type_name == "bool":
        return default
    if type_name in ("float", "double"):
        if default in ("inf", "-inf"):
            return default
        if default in ("nan", "-nan"):
            return "nan"
        integer = parse_integer(default)
        value = float(integer) if integer is not None else float(default)
        if type_name == "float":
            value = struct.unpack("<f", struct.pack("<f", value))[0]
            return _shortest(value, 6, 9, True)
        return _shortest(value, 15, 17, False)
    return str(parse_integer(default))


def encode_options(options, message_name):
    """Known options as fields, then the rest as uninterpreted options."""
    table = option_table(message_name)
    out = _Message(message_name)
    for name, value, kind in options:
        if name not in table:
            out.add_bytes("uninterpreted_option", encode_uninterpreted(name, value, kind))
            continue
        number, value_kind = table[name]
        if value_kind == "bool":
            if value not in ("true", "false"):
                raise EncodingError(f"option {name} takes true or false")
            out.add_varint(name, 1 if value == "true" else 0)
        elif value_kind == "string":
            if kind != "string":
                raise EncodingError(f"option {name} takes a string")
            out.add_bytes(name, value)
        else:
            if value not in value_kind:
                raise EncodingError(f"option {name} has no value {value}")
            out.add_varint(name, value_kind[value])
    return out.encoded()


def encode_uninterpreted(name, value, kind):
    out = _Message("UninterpretedOption")
    for part in _name_parts(name):
        is_extension = part.startswith("(")
        name_part = _Message("UninterpretedOption_NamePart")
        name_part.add_bytes("name_part", part[1:-1] if is_extension else part)
        name_part.add_varint("is_extension", 1 if is_extension else 0)
        out.add_bytes("name", name_part.encoded())
    if kind == "ident":
        out.add_bytes("identifier_value", value)
    elif kind == "number":
        integer = parse_integer(value)
        if integer is not None and integer >= 0:
            out.add_varint("positive_int_value", integer)
        elif integer is not None:
            out.add_varint("negative_int_value", integer)
        else:
            out.add_double("double_value", float(value))
    elif kind == "string":
        out.add_bytes("string_value", value)
    else:
        out.add_bytes("aggregate_value", value)
    return out.encoded()


def _name_parts(name):
    parts, depth, current = [], 0, ""
    for char in name:
        if char == "(":
            depth += 1
        elif char == ")":
            depth -= 1
        if char == "." and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += char
    parts.append(current)
    return parts


def field_type_number(field):
    if field.is_message:
        return TYPE_MESSAGE
    if field.is_enum:
        return TYPE_ENUM
    return SCALAR_TYPES[field.type_name][0]


def encode_field(field, message):
    out = _Message("FieldDescriptorProto")
    out.add_bytes("name", field.name)
    if field.extendee is not None:
        out.add_bytes("extendee", "." + field.extendee_type.full_name)
    out.add_varint("number", field.number)
    out.add_varint("label", LABELS[field.label])
    out.add_varint("type", field_type_number(field))
    if field.is_message:
        out.add_bytes("type_name", "." + field.message_type.full_name)
    elif field.is_enum:
        out.add_bytes("type_name", "." + field.enum_type.full_name)
    if field.default is not None:
        out.add_bytes("default_value", default_text(field))
    options = getattr(field, "written_options", [])
    if options:
        out.add_bytes("options", encode_options(options, "FieldOptions"))
    if field.oneof is not None and message is not None:
        out.add_varint("oneof_index", message.oneofs.index(field.oneof))
    if field.json_name is not None:
        out.add_bytes("json_name", field.json_name)
    return out.encoded()


def encode_enum(enum):
    out = _Message("EnumDescriptorProto")
    out.add_bytes("name", enum.name)
    for value in enum.values:
        body = _Message("EnumValueDescriptorProto")
        body.add_bytes("name", value.name)
        body.add_varint("number", value.number)
        if value.options:
            body.add_bytes("options", encode_options(value.options, "EnumValueOptions"))
        out.add_bytes("value", body.encoded())
    if enum.options:
        out.add_bytes("options", encode_options(enum.options, "EnumOptions"))
    for low, high in enum.reserved_ranges:
        out.add_bytes("reserved_range", _range("EnumDescriptorProto_EnumReservedRange", low, high))
    for name in enum.reserved_names:
        out.add_bytes("reserved_name", name)
    return out.encoded()


def _range(message_name, start, end, options=None):
    out = _Message(message_name)
    out.add_varint("start", start)
    out.add_varint("end", end)
    if options:
        out.add_bytes("options", encode_options(options, "ExtensionRangeOptions"))
    return out.encoded()


def encode_message(message):
    out = _Message("DescriptorProto")
    out.add_bytes("name", message.name)
    for field in message.fields:
        out.add_bytes("field", encode_field(field, message))
    for nested in message.nested_messages:
        out.add_bytes("nested_type", encode_message(nested))
    for enum in message.enums:
        out.add_bytes("enum_type", encode_enum(enum))
    for start, end, options in message.extension_ranges:
        out.add_bytes("extension_range", _range("DescriptorProto_ExtensionRange", start, end, options))
    for field in message.extensions:
        out.add_bytes("extension", encode_field(field, None))
    if message.options:
        out.add_bytes("options", encode_options(message.options, "MessageOptions"))
    for oneof in message.oneofs:
        body = _Message("OneofDescriptorProto")
        body.add_bytes("name", oneof.name)
        out.add_bytes("oneof_decl", body.encoded())
    for low, high in message.reserved_ranges:
        out.add_bytes("reserved_range", _range("DescriptorProto_ReservedRange", low, high + 1))
    for name in message.reserved_names:
        out.add_bytes("reserved_name", name)
    return out.encoded()


def encode_file(file):
    out = _Message("FileDescriptorProto")
    out.add_bytes("name", file.name)
    if file.package:
        out.add_bytes("package", file.package)
    for name in file.imports:
        out.add_bytes("dependency", name)
    for message in file.messages:
        out.add_bytes("message_type", encode_message(message))
    for enum in file.enums:
        out.add_bytes("enum_type", encode_enum(enum))
    for field in file.extensions:
        out.add_bytes("extension", encode_field(field, None))
    if file.options:
        out.add_bytes("options", encode_options(file.options, "FileOptions"))
    for index in file.public_imports:
        out.add_varint("public_dependency", index)
    for index in file.weak_imports:
        out.add_varint("weak_dependency", index)
    if file.syntax == "proto3":
        out.add_bytes("syntax", "proto3")
    return out.encoded()
