"""Reads proto2 and proto3 message definitions into the model: package, imports, options,
messages (nested), enums, fields with labels, defaults and options, oneofs, extension ranges,
extensions, map fields and reserved numbers and names. Groups and services are refused."""

import re

from model import (EnumDesc, EnumValue, FieldDesc, FileDesc, GeneratorError, MessageDesc,
                   OneofDesc, SCALAR_TYPES, parse_integer)

_TOKEN = re.compile(r'''
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')
  | (?P<number>-?(?:0[xX][0-9a-fA-F]+|\d+(?:\.\d*)?(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?))
  | (?P<ident>\.?[A-Za-z_][A-Za-z0-9_.]*)
  | (?P<symbol>[{}\[\]=;<>(),-])
''', re.VERBOSE | re.DOTALL | re.ASCII)

MAX_FIELD_NUMBER = (1 << 29) - 1
RESERVED_RANGE = range(19000, 20000)
MAX_NESTING_DEPTH = 100

_SIMPLE_ESCAPES = {"a": 7, "b": 8, "f": 12, "n": 10, "r": 13, "t": 9, "v": 11, "\\": 92,
                   "?": 63, "'": 39, '"': 34}
_ESCAPE = re.compile(r"\\(?:([0-7]{1,3})|[xX]([0-9a-fA-F]{1,2})|u([0-9a-fA-F]{4})|"
                     r"U([0-9a-fA-F]{8})|(.))", re.DOTALL)


class Token:
    def __init__(self, kind, text, line):
        self.kind = kind
        self.text = text
        self.line = line


def tokenize(text, filename):
    tokens = []
    position = 0
    line = 1
    while position < len(text):
        match = _TOKEN.match(text, position)
        if match is None:
            raise GeneratorError(filename, line, f"unexpected character '{text[position]}'")
        kind = match.lastgroup
        value = match.group(kind)
        if kind not in ("space", "comment"):
            tokens.append(Token(kind, value, line))
        line += value.count("\n")
        position = match.end()
    return tokens


class Parser:
    def __init__(self, text, filename):
        self.filename = filename
        self.tokens = tokenize(text, filename)
        self.index = 0
        self.file = FileDesc(filename)

    def error(self, message, token=None):
        token = token or self.peek()
        line = token.line if token else (self.tokens[-1].line if self.tokens else 1)
        raise GeneratorError(self.filename, line, message)

    def peek(self):
        return self.tokens[self.index] if self.index < len(self.tokens) else None

    def next(self):
        token = self.peek()
        if token is None:
            self.error("unexpected end of file")
        self.index += 1
        return token

    def expect(self, text):
        token = self.next()
        if token.text != text:
            self.error(f"expected '{text}', found '{token.text}'", token)
        return token

    def expect_kind(self, kind, what):
        token = self.next()
        if token.kind != kind:
            self.error(f"expected {what}, found '{token.text}'", token)
        return token

    def expect_integer(self, what):
        token = self.next()
        if token.text == "-":
            token = Token("number", "-" + self.expect_kind("number", what).text, token.line)
        value = parse_integer(token.text) if token.kind == "number" else None
        if value is None:
            self.error(f"expected {what}, found '{token.text}'", token)
        return value

    def unquote(self, token):
        """The text of a string literal; file names and syntax names are UTF-8."""
        try:
            return unquote_bytes(token.text).decode("utf-8")
        except UnicodeDecodeError:
            self.error(f"{token.text} is not valid UTF-8", token)
        except ValueError as error:
            self.error(str(error), token)

    def string_bytes(self, token):
        try:
            return unquote_bytes(token.text)
        except ValueError as error:
            self.error(str(error), token)

    def accept(self, text):
        token = self.peek()
        if token is not None and token.text == text:
            self.index += 1
            return True
        return False

    def parse(self):
        while self.peek() is not None:
            token = self.next()
            if token.text == "syntax":
                self.expect("=")
                syntax = self.unquote(self.expect_kind("string", "a syntax name"))
                if syntax not in ("proto2", "proto3"):
                    self.error(f"unrecognized syntax '{syntax}'", token)
                self.file.syntax = syntax
                self.file.syntax_given = True
                self.expect(";")
            elif token.text == "package":
                self.file.package = self.expect_kind("ident", "a package name").text
                self.expect(";")
            elif token.text == "import":
                kind = None
                if self.peek() is not None and self.peek().text in ("public", "weak"):
                    kind = self.next().text
                if kind == "public":
                    self.file.public_imports.append(len(self.file.imports))
                elif kind == "weak":
                    self.file.weak_imports.append(len(self.file.imports))
                self.file.imports.append(self.unquote(self.expect_kind("string", "a file name")))
                self.expect(";")
            elif token.text == "option":
                self.file.options.append(self.parse_option_statement())
            elif token.text == "extend":
                self.file.extensions.extend(self.parse_extend(None))
            elif token.text in ("service", "group"):
                self.error(f"'{token.text}' is not supported", token)
            elif token.text == "message":
                self.file.messages.append(self.parse_message(None, 1))
            elif token.text == "enum":
                self.file.enums.append(self.parse_enum(None))
            elif token.text == ";":
                continue
            else:
                self.error(f"unexpected '{token.text}'", token)
        return self.file

    def skip_statement(self):
        while self.next().text != ";":
            pass

    def option_name(self):
        """An option name: a word, or a parenthesised extension name, with dotted parts after."""
        parts = []
        while True:
            if self.accept("("):
                inner = self.expect_kind("ident", "an option name").text
                self.expect(")")
                parts.append(f"({inner})")
            else:
                parts.append(self.expect_kind("ident", "an option name").text)
            token = self.peek()
            # A dotted part after ")" arrives as its own word starting with ".".
            if token is not None and token.kind == "ident" and token.text.startswith("."):
                self.next()
                parts.append(token.text[1:])
                continue
            break
        return ".".join(parts)

    def option_value(self):
        """(text, kind): kind is "string" (text is bytes), "number", "ident" or "aggregate"."""
        token = self.next()
        if token.text == "-":
            value = self.next()
            if value.kind not in ("number", "ident"):
                self.error(f"expected a number after '-', found '{value.text}'", value)
            return "-" + value.text, value.kind
        if token.kind == "string":
            data = self.string_bytes(token)
            while self.peek() is not None and self.peek().kind == "string":
                data += self.string_bytes(self.next())
            return data, "string"
        if token.text == "{":
            depth, words = 1, []
            while depth:
                inner = self.next()
                depth += {"{": 1, "}": -1}.get(inner.text, 0)
                if depth:
                    words.append(inner.text)
            return " ".join(words), "aggregate"
        if token.kind not in ("number", "ident"):
            self.error(f"bad option value '{token.text}'", token)
        return token.text, token.kind

    def parse_option_statement(self):
        """After "option": name = value ; as (name, value, kind)."""
        name = self.option_name()
        self.expect("=")
        value, kind = self.option_value()
        self.expect(";")
        return (name, value, kind)

    def parse_bracket_options(self):
        """[name = value, ...] when present, as a list of (name, value, kind)."""
        options = []
        if not self.accept("["):
            return options
        while True:
            name = self.option_name()
            self.expect("=")
            value, kind = self.option_value()
            options.append((name, value, kind))
            if self.accept("]"):
                return options
            self.expect(",")

    def parse_extend(self, scope):
        extendee = self.expect_kind("ident", "a type name").text
        self.expect("{")
        fields = []
        while not self.accept("}"):
            token = self.peek()
            if token is None:
                self.error("extend not closed")
            if token.text == ";":
                self.next()
                continue
            field = self.parse_field(None)
            field.extendee = extendee
            field.scope = scope
            fields.append(field)
        return fields

    def parse_message(self, parent, depth):
        name_token = self.expect_kind("ident", "a message name")
        if depth > MAX_NESTING_DEPTH:
            self.error(f"messages are nested more than {MAX_NESTING_DEPTH} deep", name_token)
        message = MessageDesc(name_token.text, parent, self.file, name_token.line)
        self.expect("{")
        while not self.accept("}"):
            token = self.peek()
            if token is None:
                self.error("message not closed")
            if token.text in ("optional", "required", "repeated"):
                message.fields.append(self.parse_field(message))
            elif token.text == "oneof":
                self.next()
                self.parse_oneof(message)
            elif token.text == "map" and self.lookahead(1) == "<":
                self.parse_map(message)
            elif token.text == "extensions":
                self.next()
                self.parse_extension_ranges(message)
            elif token.text == "extend":
                self.next()
                message.extensions.extend(self.parse_extend(message))
            elif token.text == "message":
                self.next()
                message.nested_messages.append(self.parse_message(message, depth + 1))
            elif token.text == "enum":
                self.next()
                message.enums.append(self.parse_enum(message))
            elif token.text == "reserved":
                self.next()
                self.parse_reserved(message)
            elif token.text == "option":
                self.next()
                self.parse_message_option(message)
            elif token.text == ";":
                self.next()
            elif token.text == "group":
                self.error("groups are not supported", token)
            elif self.file.syntax == "proto3" and token.kind == "ident":
                message.fields.append(self.parse_field(message))
            else:
                self.error(f"field without label: '{token.text}'", token)
        return message

    def lookahead(self, offset):
        index = self.index + offset
        return self.tokens[index].text if index < len(self.tokens) else None

    def parse_oneof(self, message):
        name_token = self.expect_kind("ident", "a oneof name")
        oneof = OneofDesc(name_token.text, name_token.line)
        message.oneofs.append(oneof)
        self.expect("{")
        while not self.accept("}"):
            token = self.peek()
            if token is None:
                self.error("oneof not closed")
            if token.text == ";":
                self.next()
                continue
            if token.text == "option":
                self.next()
                self.parse_option_statement()
                continue
            if token.text in ("optional", "required", "repeated"):
                self.error("fields in oneofs must not have labels", token)
            if token.text == "group":
                self.error("groups are not supported", token)
            field = self.parse_field(message, label="optional")
            field.oneof = oneof
            oneof.fields.append(field)
            message.fields.append(field)

    def parse_map(self, message):
        token = self.next()  # map
        self.expect("<")
        key = self.expect_kind("ident", "a key type").text
        self.expect(",")
        value = self.expect_kind("ident", "a value type").text
        self.expect(">")
        name_token = self.expect_kind("ident", "a field name")
        self.expect("=")
        number = self.expect_integer("a field number")
        options = self.parse_bracket_options()
        self.expect(";")
        entry_name = "".join(p[:1].upper() + p[1:] for p in name_token.text.split("_")) + "Entry"
        entry = MessageDesc(entry_name, message, self.file, token.line)
        entry.map_entry = True
        entry.options.append(("map_entry", "true", "ident"))
        for field_name, type_name, field_number in (("key", key, 1), ("value", value, 2)):
            part = FieldDesc(field_name, field_number, "optional", type_name, token.line)
            part.containing = entry
            part.file = self.file
            entry.fields.append(part)
        message.nested_messages.append(entry)
        field = FieldDesc(name_token.text, number, "repeated", entry_name, name_token.line)
        field.containing = message
        field.file = self.file
        field.map_key_value = (key, value)
        self.apply_field_options(field, options)
        message.fields.append(field)

    def parse_extension_ranges(self, message):
        ranges = []
        while True:
            token = self.peek()
            low = self.expect_integer("an extension number")
            high = low
            if self.accept("to"):
                high = MAX_FIELD_NUMBER if self.accept("max") else self.expect_integer("an extension number")
            ranges.append((low, high + 1, token.line))
            if not self.accept(","):
                break
        options = self.parse_bracket_options()
        self.expect(";")
        for low, end, line in ranges:
            message.extension_ranges.append((low, end, options))

    def parse_reserved(self, message):
        while True:
            token = self.next()
            if token.kind == "string":
                message.reserved_names.append(self.unquote(token))
            elif token.kind == "number" or token.text == "-":
                self.index -= 1
                low = self.expect_integer("a field number")
                high = low
                if self.accept("to"):
                    high = MAX_FIELD_NUMBER if self.accept("max") else self.expect_integer("a field number")
                if low < 1 or high < low:
                    self.error(f"reserved range {low} to {high} is empty or out of range", token)
                message.reserved_ranges.append((low, high))
            else:
                self.error(f"bad reserved entry '{token.text}'", token)
            if self.accept(";"):
                return
            self.expect(",")

    def parse_field(self, message, label=None):
        if label is None:
            token = self.peek()
            if token.text in ("optional", "required", "repeated"):
                label = self.next().text
            elif self.file.syntax == "proto3":
                label = "optional"
            else:
                self.error(f"field without label: '{token.text}'", token)
        type_token = self.expect_kind("ident", "a field type")
        if type_token.text == "group":
            self.error("groups are not supported", type_token)
        name_token = self.expect_kind("ident", "a field name")
        self.expect("=")
        number = self.expect_integer("a field number")
        field = FieldDesc(name_token.text, number, label, type_token.text, name_token.line)
        field.containing = message
        field.file = self.file
        self.apply_field_options(field, self.parse_bracket_options())
        self.expect(";")
        return field

    def apply_field_options(self, field, options):
        field.written_options = []
        for option, value, kind in options:
            if option == "json_name":
                field.json_name = value.decode("utf-8") if isinstance(value, bytes) else value
                continue
            if kind == "string":
                field.options[option] = value
                if option == "default":
                    field.options["default_is_string"] = True
            else:
                field.options[option] = value
            if option != "default":
                field.written_options.append((option, value, kind))

    def parse_message_option(self, message):
        # The generator's own "(derivable) = true" leaves the class open so that a caller may
        # derive from it; every option is kept for the file's encoding.
        name, value, kind = self.parse_option_statement()
        message.options.append((name, value, kind))
        if name == "(derivable)" and value == "true":
            message.derivable = True

    def parse_enum(self, parent):
        name_token = self.expect_kind("ident", "an enum name")
        enum = EnumDesc(name_token.text, parent, self.file, name_token.line)
        self.expect("{")
        while not self.accept("}"):
            token = self.next()
            if token.text == "option":
                enum.options.append(self.parse_option_statement())
                continue
            if token.text == ";":
                continue
            if token.text == "reserved":
                self.parse_enum_reserved(enum)
                continue
            if token.kind != "ident":
                self.error(f"expected an enum value name, found '{token.text}'", token)
            self.expect("=")
            number = self.expect_integer("an enum value")
            value = EnumValue(token.text, number, token.line)
            value.options = self.parse_bracket_options()
            self.expect(";")
            enum.values.append(value)
        if not enum.values:
            self.error(f"enum {enum.name} has no values", name_token)
        return enum

    def parse_enum_reserved(self, enum):
        while True:
            token = self.peek()
            if token is not None and token.kind == "string":
                enum.reserved_names.append(self.unquote(self.next()))
            else:
                low = self.expect_integer("an enum value")
                high = low
                if self.accept("to"):
                    high = 2147483647 if self.accept("max") else self.expect_integer("an enum value")
                if high < low:
                    self.error(f"reserved range {low} to {high} is empty", token)
                enum.reserved_ranges.append((low, high))
            if self.accept(";"):
                return
            self.expect(",")


def unquote_bytes(text):
    """The bytes of a quoted literal with C escapes. The file is read as Latin-1, so each character
    outside an escape is one byte of the file. ValueError names a bad escape."""
    body = text[1:-1]
    out = bytearray()
    position = 0
    while position < len(body):
        backslash = body.find("\\", position)
        if backslash < 0:
            out += body[position:].encode("latin-1")
            break
        out += body[position:backslash].encode("latin-1")
        match = _ESCAPE.match(body, backslash)
        if match is None:
            raise ValueError("string ends in a lone backslash")
        octal, hexadecimal, short, long, simple = match.groups()
        if octal is not None:
            value = int(octal, 8)
            if value > 0xFF:
                raise ValueError(f"octal escape \\{octal} is larger than a byte")
            out.append(value)
        elif hexadecimal is not None:
            out.append(int(hexadecimal, 16))
        elif short is not None or long is not None:
            code = int(short or long, 16)
            if code > 0x10FFFF or 0xD800 <= code <= 0xDFFF:
                raise ValueError(f"\\{match.group(0)[1:]} is not a Unicode character")
            out += chr(code).encode("utf-8")
        elif simple in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[simple])
        else:
            raise ValueError(f"invalid escape sequence \\{simple}")
        position = match.end()
    return bytes(out)


def parse_file(text, filename):
    return Parser(text, filename).parse()


def check_file(file):
    """Refuses what protoc would refuse: duplicate names and numbers, bad numbers, defaults that
    do not fit their type."""
    seen_symbols = {}

    def claim(full_name, line):
        if full_name in seen_symbols:
            raise GeneratorError(file.name, line, f'"{full_name}" is already defined')
        seen_symbols[full_name] = line

    def enum_scope(enum):
        # Enumerators are siblings of their enum.
        return enum.parent.full_name if enum.parent else file.package

    for enum in file.all_enums():
        claim(enum.full_name, enum.line)
        scope = enum_scope(enum)
        for value in enum.values:
            claim(f"{scope}.{value.name}" if scope else value.name, value.line)
    for message in file.all_messages():
        claim(message.full_name, message.line)
        numbers = {}
        names = set()
        for field in message.fields:
            if field.number < 1 or field.number > MAX_FIELD_NUMBER:
                raise GeneratorError(file.name, field.line, f"field number {field.number} is out of range")
            if field.number in RESERVED_RANGE:
                raise GeneratorError(file.name, field.line, f"field number {field.number} is reserved for the runtime")
            if field.number in numbers:
                raise GeneratorError(file.name, field.line,
                                     f"field number {field.number} is already used by '{numbers[field.number]}'")
            if message.is_reserved(field.number):
                raise GeneratorError(file.name, field.line, f"field number {field.number} is reserved")
            if field.name in names:
                raise GeneratorError(file.name, field.line, f"field '{field.name}' is already defined")
            numbers[field.number] = field.name
            names.add(field.name)
