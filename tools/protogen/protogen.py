#!/usr/bin/env python3
"""The message generator: reads definition files and writes C++ message classes.

  protogen.py --mode lite|full --proto_root <dir> [--proto_root <dir>] --out <dir>
              [--export_macro <NAME> --export_header <path>] <file.proto> ...

File names are relative to a proto root (the first that has the file) and keep their folders in
the output: client/proto/item.proto becomes <out>/client/proto/item.pb.h and item.pb.cpp. Imports
are found the same way. The lite mode writes classes for the lite runtime; the full mode writes
classes deriving from Message together with the file's encoded FileDescriptorProto. With an
export macro, the classes, their default instances and the enums' functions carry it, so a shared
library that hands the messages to its callers exports them; the header includes the macro's.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from full_generator import FullGenerator  # noqa: E402
from lite_generator import LiteGenerator  # noqa: E402
from proto3_generator import Proto3Generator  # noqa: E402
from model import GeneratorError  # noqa: E402
from parser import check_file, parse_file  # noqa: E402
from resolver import resolve  # noqa: E402

MODES = ("lite", "full", "encodings")
GENERATORS = {"lite": LiteGenerator, "full": FullGenerator}


def find(roots, name):
    for root in roots:
        path = os.path.join(root, name)
        if os.path.exists(path):
            return path
    return os.path.join(roots[0], name)


def load(roots, name, cache, stack=()):
    if isinstance(roots, str):
        roots = [roots]
    if name in cache:
        return cache[name]
    if name in stack:
        raise GeneratorError(name, 1, "import cycle: " + " -> ".join(stack + (name,)))
    path = find(roots, name)
    # Latin-1 keeps every byte: string literals may hold any bytes, the rest is ASCII.
    try:
        with open(path, encoding="latin-1") as handle:
            text = handle.read()
    except OSError as error:
        raise GeneratorError(name, 1, f"cannot read: {error.strerror}")
    file = parse_file(text, name)
    for imported in file.imports:
        file.dependencies.append(load(roots, imported, cache, stack + (name,)))
    check_file(file)
    resolve(file)
    cache[name] = file
    return file


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def write_depfile(path, target, roots, cache):
    """Every definition file read, imports included, so a change to any of them regenerates."""
    if isinstance(roots, str):
        roots = [roots]
    sources = " ".join(find(roots, name).replace(" ", "\\ ") for name in sorted(cache))
    write_if_changed(path, f"{target}: {sources}\n")


def write_encodings(roots, out, names, depfile=None):
    """One C++ source holding the encoded FileDescriptorProto of each named file and of every
    file it imports, imports first, as kProjectEncodings (for tests that build them)."""
    from descriptor_encoding import encode_file
    from cpp_names import cpp_string_literal
    cache = {}
    ordered = []

    def visit(file):
        if file in ordered:
            return
        for dependency in file.dependencies:
            visit(dependency)
        ordered.append(file)

    for name in names:
        visit(load(roots, name, cache))
    lines = ["// Encoded schema files, generated. Do not edit.", "",
             "#include \"messageruntime/tests/project_encodings.h\"", "",
             "const ProjectEncoding kProjectEncodings[] = {"]
    for file in ordered:
        data = encode_file(file)
        chunks = [data[i:i + 60] for i in range(0, len(data), 60)] or [b""]
        lines.append(f"    {{{cpp_string_literal(file.name)},")
        lines.extend("     " + cpp_string_literal(chunk) for chunk in chunks)
        lines.append(f"     , {len(data)}}},")
    lines.append("};")
    lines.append(f"const int kProjectEncodingCount = {len(ordered)};")
    lines.append("")
    write_if_changed(out, "\n".join(lines))
    if depfile:
        write_depfile(depfile, out, roots, cache)


def generate(roots, out, names, mode, depfile=None, export_macro="", export_header=""):
    if isinstance(roots, str):
        roots = [roots]
    if mode == "encodings":
        write_encodings(roots, out, names, depfile)
        return
    cache = {}
    first_output = None
    for name in names:
        file = load(roots, name, cache)
        base = name[: -len(".proto")] if name.endswith(".proto") else name
        if mode == "full" and file.syntax == "proto3":
            generator = Proto3Generator(file)
        else:
            generator = GENERATORS[mode](file)
        generator.export_macro = export_macro
        generator.export_header = export_header
        source_path = os.path.join(out, base + ".pb.cpp")
        write_if_changed(os.path.join(out, base + ".pb.h"), generator.header())
        write_if_changed(source_path, generator.source(base + ".pb.h"))
        first_output = first_output or source_path
    if depfile:
        write_depfile(depfile, first_output, roots, cache)


def main(argv):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--mode", choices=MODES, default="lite")
    arguments.add_argument("--proto_root", required=True, action="append")
    arguments.add_argument("--out", required=True)
    arguments.add_argument("--depfile", help="writes the files read, for the build's dependencies")
    arguments.add_argument("--export_macro", default="", help="the macro that exports a symbol")
    arguments.add_argument("--export_header", default="", help="the header that defines it")
    arguments.add_argument("files", nargs="+")
    options = arguments.parse_args(argv)
    if bool(options.export_macro) != bool(options.export_header):
        arguments.error("--export_macro and --export_header go together")
    try:
        generate(options.proto_root, options.out, options.files, options.mode, options.depfile,
                 options.export_macro, options.export_header)
    except GeneratorError as error:
        sys.stderr.reconfigure(errors="backslashreplace")
        print(f"protogen: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
