"""The export macro marks what a library's callers reach and changes nothing else."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from full_generator import FullGenerator  # noqa: E402
from lite_generator import LiteGenerator  # noqa: E402
from parser import check_file, parse_file  # noqa: E402
from proto3_generator import Proto3Generator  # noqa: E402
from resolver import resolve  # noqa: E402

PROTO2 = """syntax = "proto2"; package p;
enum Colour { RED = 1; GREEN = 2; }
message Outer {
  enum Kind { A = 0; B = 1; }
  message Inner { optional string name = 1; }
  optional Inner inner = 1;
  repeated Inner inners = 2;
  optional Kind kind = 3;
}
"""
PROTO3 = """syntax = "proto3"; package p;
message Plain { string name = 1; }
message WithOneof { oneof value { int32 number = 1; string text = 2; } }
"""


def build(text):
    file = parse_file(text, "p/t.proto")
    check_file(file)
    resolve(file)
    return file


def generate(generator_class, text, macro):
    generator = generator_class(build(text))
    if macro:
        generator.export_macro = "P_EXPORT"
        generator.export_header = "p/PExport.h"
    return generator.header(), generator.source("p/t.pb.h")


class ExportMacroTest(unittest.TestCase):
    def test_only_the_macro_differs(self):
        cases = [(LiteGenerator, PROTO2), (FullGenerator, PROTO2), (Proto3Generator, PROTO3)]
        for generator_class, text in cases:
            with self.subTest(generator=generator_class.__name__):
                plain_header, plain_source = generate(generator_class, text, False)
                header, source = generate(generator_class, text, True)
                self.assertEqual(source, plain_source)
                self.assertNotIn("P_EXPORT", plain_header)
                lines = header.splitlines()
                self.assertIn('#include "p/PExport.h"', lines)
                lines.remove('#include "p/PExport.h"')
                self.assertEqual([line.replace("P_EXPORT ", "") for line in lines],
                                 plain_header.splitlines())

    def test_what_callers_reach_is_marked(self):
        header, _ = generate(LiteGenerator, PROTO2, True)
        classes = re.findall(r"^class (\w+ )?(\w+)(?: final)? : public", header, re.M)
        self.assertEqual(sorted(name for _, name in classes), ["Outer", "Outer_Inner"])
        self.assertTrue(all(macro == "P_EXPORT " for macro, _ in classes))
        instances = re.findall(r"^extern (.*) _(\w+)_default_instance_;", header, re.M)
        self.assertEqual(len(instances), 2)
        self.assertTrue(all(kind.startswith("P_EXPORT ") for kind, _ in instances))
        for enum in ("Colour", "Outer_Kind"):
            self.assertIn(f"P_EXPORT bool {enum}_IsValid(int value);", header)
            self.assertIn(f"P_EXPORT const ::std::string& {enum}_Name({enum} value);", header)


if __name__ == "__main__":
    unittest.main()
