"""The generator's own FileDescriptorProto encoding, against bytes worked out by hand, and the
parser's full-mode constructs."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from descriptor_encoding import encode_file  # noqa: E402
from full_generator import FullGenerator  # noqa: E402
from lite_generator import LiteGenerator  # noqa: E402
from model import GeneratorError  # noqa: E402
from parser import check_file, parse_file  # noqa: E402
from resolver import resolve  # noqa: E402


def build(text, name="t.proto"):
    file = parse_file(text, name)
    check_file(file)
    resolve(file)
    return file


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


class EncodingTest(unittest.TestCase):
    def test_a_proto2_message_with_a_default(self):
        file = build('syntax = "proto2"; package p;\n'
                     'message M { optional int32 a = 1 [default = 0x10]; repeated string s = 2; }')
        # File: name 1, message_type 4, package 8. Field: name 1, number 2, label 4, type 5,
        # default_value 6.
        expected = (h("0a 07") + b"t.proto" +
                    h("22 1d") + h("0a 01") + b"M" +
                    # a: name, number 1, optional, int32, default "16"
                    h("12 0d 0a 01 61 10 01 20 01 28 05 32 02 31 36") +
                    # s: name, number 2, repeated, string
                    h("12 09 0a 01 73 10 02 20 03 28 09") +
                    h("42 01") + b"p")
        self.assertEqual(encode_file(file), expected)

    def test_a_proto3_message_with_a_oneof_a_map_and_an_enum(self):
        file = build('syntax = "proto3"; package q;\nenum E { Z = 0; }\n'
                     'message N { oneof o { E e = 1; } map<string, int32> m = 2; }', "u.proto")
        # Message: name 1, field 2, nested_type 3, oneof_decl 8, options 9; field: oneof_index 8,
        # type_name 10; message options: map_entry 2; file: syntax 2, enum_type 5.
        entry = (h("0a 06") + b"MEntry" +
                 h("12 0b 0a 03") + b"key" + h("10 01 20 01 28 09") +
                 h("12 0d 0a 05") + b"value" + h("10 02 20 01 28 05") +
                 h("4a 02 10 01"))  # options: map_entry = true
        message = (h("0a 01") + b"N" +
                   h("12 11 0a 01 65 10 01 20 01 28 0e 40 00 52 04") + b".q.E" +
                   h("12 16 0a 01 6d 10 02 20 03 28 0b 52 0b") + b".q.N.MEntry" +
                   h("1a 28") + entry +
                   h("42 03 0a 01 6f"))
        expected = (h("0a 07") + b"u.proto" + h("12 06") + b"proto3" +
                    h("22 5d") + message +
                    h("2a 0a 0a 01 45 12 05 0a 01 5a 10 00") +
                    h("42 01") + b"q")
        self.assertEqual(len(entry), 0x28)
        self.assertEqual(len(message), 0x5d)
        self.assertEqual(encode_file(file), expected)

    def test_options_known_and_custom(self):
        file = build('option optimize_for = LITE_RUNTIME;\noption (my.opt) = -3;\n'
                     'message M { option (derivable) = true;\n'
                     ' repeated int32 v = 1 [packed = true, deprecated = true]; }')
        data = encode_file(file)
        # optimize_for (9) = 3, then the custom option as uninterpreted (field 999, tag ba 3e):
        # name (1) holds one extension part "my.opt" (name_part 1, is_extension 2), then
        # negative_int_value (4) -3. The file's options are its field 12.
        file_options = h("48 03") + h("ba 3e 17") + h("0a 0a 0a 06") + b"my.opt" + h("10 01") + \
            h("20 fd ff ff ff ff ff ff ff ff 01")
        self.assertIn(h("62 1c") + file_options, data)
        # A message's options are its field 9; identifier_value is field 2.
        message_options = h("ba 3e 15 0a 0d 0a 09") + b"derivable" + h("10 01 12 04") + b"true"
        self.assertIn(h("4a 18") + message_options, data)
        self.assertIn(h("4a 04 10 01 38 01"), data)  # field options: packed 2, deprecated 7


    def test_an_option_the_schema_lacks_stays_uninterpreted(self):
        data = encode_file(build('option java_package = "x";'))
        # File options (12) holding one uninterpreted option: name part "java_package", not an
        # extension, string_value (6) "x".
        option = h("0a 10 0a 0c") + b"java_package" + h("10 00") + h("32 01") + b"x"
        self.assertEqual(data, h("0a 07") + b"t.proto" + h("62 18 ba 3e 15") + option)


class FullModeTest(unittest.TestCase):
    def test_constructs_reach_the_model(self):
        file = build('syntax = "proto2"; package p;\n'
                     'message M {\n extensions 100 to 199, 500 to max;\n'
                     ' reserved 3, 10 to 12; reserved "old";\n'
                     ' oneof choice { int32 a = 1; string b = 2; }\n'
                     ' extend M { optional int32 inner = 150; }\n}\n'
                     'extend M { repeated int32 outer = 501; }\n'
                     'enum E { option allow_alias = true; A = 0; B = 0 [deprecated = true]; reserved 5 to 9, "Z"; }')
        message = file.messages[0]
        self.assertEqual(message.extension_ranges[0][:2], (100, 200))
        self.assertEqual(message.extension_ranges[1][:2], (500, 536870912))
        self.assertEqual(message.reserved_names, ["old"])
        self.assertEqual([f.name for f in message.oneofs[0].fields], ["a", "b"])
        self.assertEqual(message.extensions[0].extendee_type, message)
        self.assertEqual(file.extensions[0].extendee_type, message)
        self.assertEqual(file.enums[0].reserved_ranges, [(5, 9)])
        self.assertEqual(file.enums[0].reserved_names, ["Z"])

    def test_the_lite_mode_still_refuses_what_it_cannot_write(self):
        cases = [
            ('syntax = "proto3";', "t.proto:1: only proto2 is supported by the lite generator, not 'proto3'"),
            ('message M {\n oneof o { int32 a = 1; } }', "t.proto:2: 'oneof' is not supported by the lite generator"),
            ('message M {\n map<string, int32> m = 1; }', "t.proto:2: 'map' is not supported by the lite generator"),
            ('message M { extensions 1 to 5; }', "t.proto:1: 'extensions' is not supported by the lite generator"),
        ]
        for text, message in cases:
            with self.subTest(text):
                with self.assertRaises(GeneratorError) as caught:
                    LiteGenerator(build(text))
                self.assertEqual(str(caught.exception), message)

    def test_groups_stay_refused(self):
        with self.assertRaises(GeneratorError) as caught:
            build('message M {\n optional group G = 1 { } }')
        self.assertEqual(str(caught.exception), "t.proto:2: groups are not supported")

    def test_the_full_mode_places_extension_ranges_among_the_fields(self):
        file = build('message M { optional int32 low = 1; extensions 10 to 20; optional int32 high = 30; }')
        source = FullGenerator(file).source("t.pb.h")
        serialize = source[source.index("void M::SerializeWithCachedSizes"):]
        low = serialize.index("WriteInt32(1,")
        ranges = serialize.index("_extensions_.SerializeWithCachedSizes(10, 21, output)")
        high = serialize.index("WriteInt32(30,")
        self.assertLess(low, ranges)
        self.assertLess(ranges, high)


if __name__ == "__main__":
    unittest.main()
