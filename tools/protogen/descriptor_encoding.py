"""The standard encoding of a parsed definition file as a FileDescriptorProto, computed here so
that the generated code does not need the runtime to describe itself. Fields go out in number
order, type names fully qualified with a leading dot, defaults in their canonical text."""

import math
import struct

from model import SCALAR_TYPES, TYPE_ENUM, TYPE_MESSAGE, parse_integer

LABELS = {"optional": 1, "required": 2, "repeated": 3}

# Standard options by options message: name -> (field number, kind). Kinds: bool, enum (with
# its value names), string, int.
_OPTIMIZE = {"SPEED": 1, "CODE_SIZE": 2, "LITE_RUNTIME": 3}
_CTYPE = {"STRING": 0, "CORD": 1, "STRING_PIECE": 2}
_JSTYPE = {"JS_NORMAL": 0, "JS_STRING": 1, "JS_NUMBER": 2}
_IDEMPOTENCY = {"IDEMPOTENCY_UNKNOWN": 0, "NO_SIDE_EFFECTS": 1, "IDEMPOTENT": 2}
FILE_OPTIONS = {
    "java_package": (1, "string"), "java_outer_classname": (8, "string"),
    "optimize_for": (9, _OPTIMIZE), "java_multiple_files": (10, "bool"),
    "go_package": (11, "string"), "cc_generic_services": (16, "bool"),
    "java_generic_services": (17, "bool"), "py_generic_services": (18, "bool"),
    "java_generate_equals_and_hash": (20, "bool"), "deprecated": (23, "bool"),
    "java_string_check_utf8": (27, "bool"), "cc_enable_arenas": (31, "bool"),
    "objc_class_prefix": (36, "string"), "csharp_namespace": (37, "string"),
    "swift_prefix": (39, "string"), "php_class_prefix": (40, "string"),
    "php_namespace": (41, "string"), "php_generic_services": (42, "bool"),
}
MESSAGE_OPTIONS = {
    "message_set_wire_format": (1, "bool"), "no_standard_descriptor_accessor": (2, "bool"),
    "deprecated": (3, "bool"), "map_entry": (7, "bool"),
}
FIELD_OPTIONS = {
    "ctype": (1, _CTYPE), "packed": (2, "bool"), "deprecated": (3, "bool"), "lazy": (5, "bool"),
    "jstype": (6, _JSTYPE), "weak": (10, "bool"),
}
ENUM_OPTIONS = {"allow_alias": (2, "bool"), "deprecated": (3, "bool")}
ENUM_VALUE_OPTIONS = {"deprecated": (1, "bool")}
EXTENSION_RANGE_OPTIONS = {}
ONEOF_OPTIONS = {}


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


def encode_options(options, table):
    """Known options as fields in number order, then the rest as uninterpreted options."""
    known = []
    uninterpreted = []
    for name, value, kind in options:
        if name in table:
            number, value_kind = table[name]
            if value_kind == "bool":
                if value not in ("true", "false"):
                    raise EncodingError(f"option {name} takes true or false")
                known.append((number, field_varint(number, 1 if value == "true" else 0)))
            elif value_kind == "string":
                if kind != "string":
                    raise EncodingError(f"option {name} takes a string")
                known.append((number, field_bytes(number, value)))
            elif isinstance(value_kind, dict):
                if value not in value_kind:
                    raise EncodingError(f"option {name} has no value {value}")
                known.append((number, field_varint(number, value_kind[value])))
        else:
            uninterpreted.append(encode_uninterpreted(name, value, kind))
    out = b"".join(data for _, data in sorted(known, key=lambda item: item[0]))
    for data in uninterpreted:
        out += field_bytes(999, data)
    return out


def encode_uninterpreted(name, value, kind):
    out = b""
    for part in _name_parts(name):
        is_extension = part.startswith("(")
        text = part[1:-1] if is_extension else part
        out += field_bytes(2, field_bytes(1, text) + field_varint(2, 1 if is_extension else 0))
    if kind == "ident":
        out += field_bytes(3, value)
    elif kind == "number":
        text = value
        integer = parse_integer(text)
        if integer is not None and integer >= 0:
            out += field_varint(4, integer)
        elif integer is not None:
            out += field_varint(5, integer)
        else:
            out += field_double(6, float(text))
    elif kind == "string":
        out += field_bytes(7, value)
    else:
        out += field_bytes(8, value)
    return out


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
    out = field_bytes(1, field.name)
    if field.extendee is not None:
        out += field_bytes(2, "." + field.extendee_type.full_name)
    out += field_varint(3, field.number)
    out += field_varint(4, LABELS[field.label])
    out += field_varint(5, field_type_number(field))
    if field.is_message:
        out += field_bytes(6, "." + field.message_type.full_name)
    elif field.is_enum:
        out += field_bytes(6, "." + field.enum_type.full_name)
    if field.default is not None:
        out += field_bytes(7, default_text(field))
    options = getattr(field, "written_options", [])
    if options:
        out += field_bytes(8, encode_options(options, FIELD_OPTIONS))
    if field.oneof is not None and message is not None:
        out += field_varint(9, message.oneofs.index(field.oneof))
    if field.json_name is not None:
        out += field_bytes(10, field.json_name)
    return out


def encode_enum(enum):
    out = field_bytes(1, enum.name)
    for value in enum.values:
        body = field_bytes(1, value.name) + field_varint(2, value.number)
        if value.options:
            body += field_bytes(3, encode_options(value.options, ENUM_VALUE_OPTIONS))
        out += field_bytes(2, body)
    if enum.options:
        out += field_bytes(3, encode_options(enum.options, ENUM_OPTIONS))
    for low, high in enum.reserved_ranges:
        out += field_bytes(4, field_varint(1, low) + field_varint(2, high))
    for name in enum.reserved_names:
        out += field_bytes(5, name)
    return out


def encode_message(message):
    out = field_bytes(1, message.name)
    for field in message.fields:
        out += field_bytes(2, encode_field(field, message))
    for nested in message.nested_messages:
        out += field_bytes(3, encode_message(nested))
    for enum in message.enums:
        out += field_bytes(4, encode_enum(enum))
    for start, end, options in message.extension_ranges:
        body = field_varint(1, start) + field_varint(2, end)
        if options:
            body += field_bytes(3, encode_options(options, EXTENSION_RANGE_OPTIONS))
        out += field_bytes(5, body)
    for field in message.extensions:
        out += field_bytes(6, encode_field(field, None))
    if message.options:
        out += field_bytes(7, encode_options(message.options, MESSAGE_OPTIONS))
    for oneof in message.oneofs:
        out += field_bytes(8, field_bytes(1, oneof.name))
    for low, high in message.reserved_ranges:
        out += field_bytes(9, field_varint(1, low) + field_varint(2, high + 1))
    for name in message.reserved_names:
        out += field_bytes(10, name)
    return out


def encode_file(file):
    out = field_bytes(1, file.name)
    if file.package:
        out += field_bytes(2, file.package)
    for name in file.imports:
        out += field_bytes(3, name)
    for message in file.messages:
        out += field_bytes(4, encode_message(message))
    for enum in file.enums:
        out += field_bytes(5, encode_enum(enum))
    for field in file.extensions:
        out += field_bytes(7, encode_field(field, None))
    if file.options:
        out += field_bytes(8, encode_options(file.options, FILE_OPTIONS))
    for index in file.public_imports:
        out += field_varint(10, index)
    for index in file.weak_imports:
        out += field_varint(11, index)
    if file.syntax == "proto3":
        out += field_bytes(12, "proto3")
    return out
