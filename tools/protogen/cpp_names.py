"""C++ names the generators share: identifiers of files, namespaces, qualified type names,
members and accessors clear of C++ keywords, enum constants and byte-exact string literals."""

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "const", "constexpr", "const_cast", "continue",
    "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit",
    "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor",
    "xor_eq", "NULL", "errno", "EOF", "DOMAIN", "major", "minor",
}


def file_id(file):
    """A C++ identifier for the definition file, e.g. client_proto_item_proto."""
    return "".join(c if c.isalnum() else "_" for c in file.name)


def namespace_of(package):
    return package.split(".") if package else []


def in_namespaces(ns, body):
    """The lines of `body` inside the nested namespaces `ns`, each side followed by a blank line."""
    out = [f"namespace {part} {{" for part in ns]
    out.append("")
    out.extend(body)
    out.extend(f"}}  // namespace {part}" for part in reversed(ns))
    out.append("")
    return out


def qualified(desc):
    parts = namespace_of(desc.file.package)
    return "::" + "::".join(parts + [desc.flat_name])


def field_member(field):
    name = field.name.lower()
    return name + "_" if name in CPP_KEYWORDS else name


def accessor(field):
    name = field.name.lower()
    return name + "_" if name in CPP_KEYWORDS else name


def camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def enum_constant(enum, value_name):
    if enum.parent is None:
        return "::" + "::".join(namespace_of(enum.file.package) + [value_name])
    return qualified(enum) + "_" + value_name


def cpp_string_literal(data):
    """A C++ literal of the given bytes (text is written as UTF-8)."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    out = []
    for byte in data:
        if byte == 0x22:
            out.append('\\"')
        elif byte == 0x5C:
            out.append("\\\\")
        elif 0x20 <= byte < 0x7F and byte != 0x3F:
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'
