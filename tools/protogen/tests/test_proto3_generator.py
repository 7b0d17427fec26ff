"""The full generator's proto3 form refuses what its classes cannot hold, with the line."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from model import GeneratorError  # noqa: E402
from parser import check_file, parse_file  # noqa: E402
from proto3_generator import Proto3Generator  # noqa: E402
from resolver import resolve  # noqa: E402


def build(text, name="t.proto"):
    file = parse_file(text, name)
    check_file(file)
    resolve(file)
    return file


class Proto3GeneratorTest(unittest.TestCase):
    def test_refused_constructs(self):
        head = 'syntax = "proto3"; package p;\n'
        cases = [
            ("message M { repeated int32 a = 1; }", 2, "repeated scalars"),
            ("message M { map<int32, M> m = 1; }", 2, "only maps from string to a message"),
            ("message M { map<string, int32> m = 1; }", 2, "only maps from string to a message"),
            ("message M {\n oneof a { int32 x = 1; }\n oneof b { int32 y = 2; } }", 4,
             "one oneof per message"),
        ]
        for body, line, text in cases:
            with self.subTest(body=body):
                with self.assertRaises(GeneratorError) as raised:
                    Proto3Generator(build(head + body))
                self.assertIn(text, str(raised.exception))
                self.assertIn(f":{line}:", str(raised.exception))

    def test_arena_support_follows_the_file_option(self):
        head = 'syntax = "proto3"; package p;\n'
        with_arenas = Proto3Generator(build(head + "option cc_enable_arenas = true;\nmessage M {}"))
        without = Proto3Generator(build(head + "message M {}"))
        self.assertIn("explicit M(::morrin::protobuf::Arena* arena);", with_arenas.header())
        self.assertNotIn("Arena* arena);", without.header())
        # Without arena support New(arena) makes a heap object the arena owns.
        self.assertIn("arena->Own(made);", without.source("t.pb.h"))


if __name__ == "__main__":
    unittest.main()
