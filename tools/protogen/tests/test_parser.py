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
        ("proto3", 'syntax = "proto3";', "t.proto:1: only proto2 is supported, not 'proto3'"),
        ("no label", 'message M {\n int32 a = 1; }', "t.proto:2: field without label: 'int32'"),
        ("packed string", 'message M {\n repeated string a = 1 [packed = true]; }',
         "t.proto:2: [packed = true] can only be specified for repeated primitive fields"),
        ("default out of range", 'message M {\n optional int32 a = 1 [default = 2147483648]; }',
         "t.proto:2: default 2147483648 is out of range"),
        ("duplicate enumerator", 'enum E { A = 0; }\nenum F { A = 1; }', 't.proto:2: "A" is already defined'),
        ("number zero", 'message M {\n optional int32 a = 0; }', "t.proto:2: field number 0 is out of range"),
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
