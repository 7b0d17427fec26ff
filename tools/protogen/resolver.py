"""Links field types to the messages and enums they name, searching from the innermost scope
outwards as protoc does, and checks defaults and options against the resolved types."""

import math
import sys

from model import DECIMAL_FLOAT, FLOAT_WORDS, GeneratorError, SCALAR_TYPES, parse_integer


def _symbols(files):
    table = {}
    for file in files:
        for message in file.all_messages():
            table[message.full_name] = message
        for enum in file.all_enums():
            table[enum.full_name] = enum
    return table


def _visible_files(file):
    seen = []

    def visit(current):
        if current in seen:
            return
        seen.append(current)
        for dependency in current.dependencies:
            visit(dependency)

    visit(file)
    return seen


def resolve(file):
    symbols = _symbols(_visible_files(file))

    def link(field, scope):
        if field.type_name not in SCALAR_TYPES:
            target = _lookup(symbols, scope, field.type_name)
            if target is None:
                raise GeneratorError(file.name, field.line, f'"{field.type_name}" is not defined')
            if hasattr(target, "fields"):
                field.message_type = target
            else:
                field.enum_type = target
        if field.extendee is not None:
            target = _lookup(symbols, scope, field.extendee)
            if target is None or not hasattr(target, "fields"):
                raise GeneratorError(file.name, field.line, f'"{field.extendee}" is not a message type')
            field.extendee_type = target
        _check_options(file, field)

    for message in file.all_messages():
        for field in message.fields:
            link(field, message.full_name)
        for field in message.extensions:
            link(field, message.full_name)
    for field in file.extensions:
        link(field, file.package)


def _lookup(symbols, scope, name):
    if name.startswith("."):
        return symbols.get(name[1:])
    parts = scope.split(".")
    while True:
        candidate = ".".join(parts + [name]) if parts else name
        if candidate in symbols:
            return symbols[candidate]
        if not parts:
            return None
        parts.pop()


FLOAT_LIMITS = {"float": 3.4028234663852886e38, "double": sys.float_info.max}


def _check_options(file, field):
    for option in field.options:
        if option.startswith("("):
            continue  # custom options stay uninterpreted
        if option not in ("default", "packed", "default_is_string", "deprecated", "lazy", "jstype",
                          "ctype", "weak"):
            raise GeneratorError(file.name, field.line, f"option '{option}' is not supported")
    if "packed" in field.options:
        if not field.is_repeated or field.is_message or field.is_string:
            raise GeneratorError(file.name, field.line,
                                 "[packed = true] can only be specified for repeated primitive fields")
    default = field.default
    if default is None:
        return
    if field.is_repeated or field.is_message:
        raise GeneratorError(file.name, field.line, "this field cannot have a default")
    if field.is_enum:
        if field.options.get("default_is_string"):
            raise GeneratorError(file.name, field.line, "expected an enum value name")
        if field.enum_type.value_named(default) is None:
            raise GeneratorError(file.name, field.line,
                                 f'enum type "{field.enum_type.full_name}" has no value named "{default}"')
        return
    if field.is_string:
        if not field.options.get("default_is_string"):
            raise GeneratorError(file.name, field.line, "expected a string default")
        return
    if field.options.get("default_is_string"):
        raise GeneratorError(file.name, field.line, "expected a number default")
    type_name = field.type_name
    if type_name == "bool":
        if default not in ("true", "false"):
            raise GeneratorError(file.name, field.line, "expected true or false")
        return
    if type_name in ("float", "double"):
        if default in FLOAT_WORDS:
            return
        integer = parse_integer(default)
        if integer is None and not DECIMAL_FLOAT.fullmatch(default):
            raise GeneratorError(file.name, field.line, f"bad floating-point default {default}")
        try:
            value = float(integer if integer is not None else default)
        except OverflowError:
            value = math.inf
        if abs(value) > FLOAT_LIMITS[type_name]:
            raise GeneratorError(file.name, field.line, f"default {default} is out of range")
        return
    value = parse_integer(default)
    if value is None:
        raise GeneratorError(file.name, field.line, f"expected an integer default, found {default}")
    bits = 64 if "64" in type_name else 32
    signed = not type_name.startswith("uint") and not type_name.startswith("fixed")
    low, high = ((-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1))
    if not low <= value <= high:
        raise GeneratorError(file.name, field.line, f"default {default} is out of range")


def float_is_special(text):
    try:
        value = float(text)
    except ValueError:
        return True
    return math.isinf(value) or math.isnan(value)
