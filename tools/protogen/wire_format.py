"""Wire-format facts the generators share: the runtime's helper names and fixed sizes by declared
type, tags and their sizes, and the tag bytes written at generation time."""

WFL = "::morrin::protobuf::internal::WireFormatLite"

# Wire-format helper names by declared type.
HELPER = {
    "double": "Double", "float": "Float", "int64": "Int64", "uint64": "UInt64",
    "int32": "Int32", "fixed64": "Fixed64", "fixed32": "Fixed32", "bool": "Bool",
    "string": "String", "bytes": "Bytes", "uint32": "UInt32", "sfixed32": "SFixed32",
    "sfixed64": "SFixed64", "sint32": "SInt32", "sint64": "SInt64",
}
FIXED_SIZE = {"double": 8, "float": 4, "fixed64": 8, "fixed32": 4, "sfixed32": 4,
              "sfixed64": 8, "bool": 1}


def varint_tag(number, wire_type):
    return (number << 3) | wire_type


def tag_size(number):
    tag = number << 3
    size = 1
    while tag >= 0x80:
        tag >>= 7
        size += 1
    return size


def tag_bytes(number, wire_type):
    """The statements that write a tag known at generation time, byte by byte."""
    tag = varint_tag(number, wire_type)
    parts = []
    while tag >= 0x80:
        parts.append(f"0x{(tag & 0x7f) | 0x80:02x}")
        tag >>= 7
    parts.append(f"0x{tag:02x}")
    return " ".join(f"*target++ = {b};" for b in parts)
