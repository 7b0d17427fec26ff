"""The generator refuses definitions protoc would refuse, naming the file and line."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from lite_generator import LiteGenerator  # noqa: E402
from model import GeneratorError  # noqa: E402
from parser import check_file, parse_file  # noqa: E402
from resolver import resolve  # noqa: E402


def build(text):
    file = parse_file(text, "t.proto")
    check_file(file)
    resolve(file)
    return file


class RefusalTest(unittest.TestCase):
    CASES = [
        ("duplicate number", 'syntax = "proto2"; message M { optional int32 a = 1; optional int32 b = 1; }',
         "t.proto:1: field number 1 is already used by 'a'"),
        ("reserved number", 'message M {\n reserved 5;\n optional int32 a = 5; }',
         "t.proto:3: field number 5 is reserved"),
        ("unknown type", 'message M {\n optional Missing a = 1; }', 't.proto:2: "Missing" is not defined'),
        ("bad enum default", 'enum E { A = 0; }\nmessage M {\n optional E e = 1 [default = B]; }',
         't.proto:3: enum type "E" has no value named "B"'),
        ("no label", 'message M {\n int32 a = 1; }', "t.proto:2: field without label: 'int32'"),
        ("packed string", 'message M {\n repeated string a = 1 [packed = true]; }',
         "t.proto:2: [packed = true] can only be specified for repeated primitive fields"),
        ("default out of range", 'message M {\n optional int32 a = 1 [default = 2147483648]; }',
         "t.proto:2: default 2147483648 is out of range"),
        ("duplicate enumerator", 'enum E { A = 0; }\nenum F { A = 1; }', 't.proto:2: "A" is already defined'),
        ("number zero", 'message M {\n optional int32 a = 0; }', "t.proto:2: field number 0 is out of range"),
        ("reserved to max", 'message M {\n reserved 10 to max;\n optional int32 a = 536870911; }',
         "t.proto:3: field number 536870911 is reserved"),
        ("empty reserved range", 'message M {\n reserved 9 to 3; }',
         "t.proto:2: reserved range 9 to 3 is empty or out of range"),
        ("not octal", 'message M {\n optional int32 a = 09; }', "t.proto:2: expected a field number, found '09'"),
        ("fractional number", 'message M {\n optional int32 a = 1.5; }',
         "t.proto:2: expected a field number, found '1.5'"),
        ("bad escape", 'message M {\n optional bytes b = 1 [default = "\\q"]; }',
         "t.proto:2: invalid escape sequence \\q"),
        ("octal escape above a byte", 'message M {\n optional bytes b = 1 [default = "\\400"]; }',
         "t.proto:2: octal escape \\400 is larger than a byte"),
        ("surrogate escape", 'message M {\n optional string s = 1 [default = "\\ud800"]; }',
         "t.proto:2: \\ud800 is not a Unicode character"),
        ("word for a float", 'message M {\n optional double d = 1 [default = infinity]; }',
         "t.proto:2: bad floating-point default infinity"),
        ("double out of range", 'message M {\n optional double d = 1 [default = 1e999]; }',
         "t.proto:2: default 1e999 is out of range"),
        ("float out of range", 'message M {\n optional float f = 1 [default = -1e39]; }',
         "t.proto:2: default -1e39 is out of range"),
        ("minus before a word", 'message M {\n optional double d = 1 [default = -"x"]; }',
         "t.proto:2: expected a number after '-', found '\"x\"'"),
        ("string for an enum", 'enum E { A = 0; }\nmessage M {\n optional E e = 1 [default = "A"]; }',
         "t.proto:3: expected an enum value name"),
        ("deep nesting", "message M {" * 101 + "}" * 101, "t.proto:1: messages are nested more than 100 deep"),
    ]

    def test_refusals(self):
        for name, text, message in self.CASES:
            with self.subTest(name):
                with self.assertRaises(GeneratorError) as caught:
                    build(text)
                self.assertEqual(str(caught.exception), message)


class ResolutionTest(unittest.TestCase):
    def test_nested_names_resolve_from_the_inner_scope_out(self):
        file = build('package p;\nenum Kind { A = 0; }\nmessage Outer {\n enum Kind { B = 1; }\n'
                     ' message Inner { optional Kind k = 1; }\n optional Inner inner = 1; }')
        inner = file.messages[0].nested_messages[0]
        self.assertEqual(inner.fields[0].enum_type.full_name, "p.Outer.Kind")
        self.assertEqual(inner.flat_name, "Outer_Inner")

    def test_generated_code_names_the_type_and_the_default(self):
        file = build('package a.b;\nmessage M { optional int32 x = 1 [default = -5]; '
                     'optional string s = 2 [default = "q\\"r"]; }')
        generator = LiteGenerator(file)
        source = generator.source("m.pb.h")
        self.assertIn('return "a.b.M";', source)
        self.assertIn('new ::std::string("q\\"r", 3)', source)
        self.assertIn("x_ = -5;", source)

    def test_only_a_derivable_message_is_left_open(self):
        file = build('message Open {\n option (derivable) = true;\n optional int32 x = 1; }\n'
                     'message Closed {\n option deprecated = true;\n optional int32 x = 1; }')
        header = LiteGenerator(file).header()
        self.assertIn("class Open : public", header)
        self.assertIn("class Closed final : public", header)


class AcceptedFormsTest(unittest.TestCase):
    def test_rarer_literals_reach_the_model(self):
        file = build('message M {\n optional bytes b = 1 [default = "\\xff\\0\\u00e9\xe9"];\n'
                     ' optional double d = 2 [default = -inf];\n optional int32 o = 011 [default = -010];\n'
                     ' reserved 100 to max, 20; }')
        message = file.messages[0]
        self.assertEqual(message.fields[0].default, b"\xff\x00\xc3\xa9\xe9")
        self.assertEqual(message.fields[1].default, "-inf")
        self.assertEqual((message.fields[2].number, message.fields[2].default), (9, "-010"))
        self.assertEqual(message.reserved_ranges, [(100, (1 << 29) - 1), (20, 20)])


class CommandLineTest(unittest.TestCase):
    """Whatever the input, the generator ends with one "protogen: file:line: message" line."""

    def run_generator(self, content):
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "bad.proto"), "wb") as handle:
                handle.write(content)
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protogen.py")
            return subprocess.run([sys.executable, script, "--proto_root", root, "--out",
                                   os.path.join(root, "out"), "bad.proto"],
                                  capture_output=True, text=True, errors="replace")

    def test_errors_name_the_file_and_line_never_a_traceback(self):
        cases = [
            (b'message M {\n optional bytes b = 1 [default = "\\x"]; }', "bad.proto:2: invalid escape sequence \\x"),
            (b'import "\xff.proto";', 'bad.proto:1: "\\xff.proto" is not valid UTF-8'),
            (b'message \xc3\xa9 {}', "bad.proto:1: unexpected character '\\xc3'"),
            (b'message M {\n\xff optional int32 a = 1; }', "bad.proto:2: unexpected character '\\xff'"),
            (b'message M {\n optional int32 a = 1 [default = "\xff"]; }', "bad.proto:2: expected a number default"),
            (b'message M {\n optional int32 a = 0x; }', "bad.proto:2: expected ';', found 'x'"),
            (b'message M {\n optional int32 a = 1; }\nmessage N { optional caf\xc3\xa9 b = 1; }',
             "bad.proto:3: unexpected character '\\xc3'"),
            (b'message M {\n optional', "bad.proto:2: unexpected end of file"),
        ]
        for content, message in cases:
            with self.subTest(message):
                result = self.run_generator(content)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"protogen: {message}\n")

    def test_bytes_that_are_not_utf8_are_accepted(self):
        result = self.run_generator(b'message M {\n optional bytes b = 1 [default = "\xff\xfe"]; }')
        self.assertEqual((result.returncode, result.stderr), (0, ""))


class ImportTest(unittest.TestCase):
    def test_imported_types_are_included_and_initialised_first(self):
        import tempfile
        import protogen
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "a"))
            with open(os.path.join(root, "a", "base.proto"), "w") as handle:
                handle.write('package p.base;\nenum Kind { K = 1; }\nmessage Base { optional int32 x = 1; }')
            with open(os.path.join(root, "a", "user.proto"), "w") as handle:
                handle.write('import "a/base.proto";\npackage p;\n'
                             'message User { optional base.Base b = 1; optional p.base.Kind k = 2; }')
            out = os.path.join(root, "out")
            depfile = os.path.join(root, "deps.d")
            protogen.generate(root, out, ["a/user.proto"], "lite", depfile)
            header = open(os.path.join(out, "a", "user.pb.h")).read()
            source = open(os.path.join(out, "a", "user.pb.cpp")).read()
            self.assertIn('#include "a/base.pb.h"', header)
            self.assertIn("::a_base_proto::InitDefaults();", source)
            self.assertIn("::p::base::Base*", header)
            self.assertIn("a/base.proto", open(depfile).read())


if __name__ == "__main__":
    unittest.main()
