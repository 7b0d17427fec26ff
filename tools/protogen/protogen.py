#!/usr/bin/env python3
"""The message generator: reads proto2 definition files and writes C++ message classes.

  protogen.py --mode lite --proto_root <dir> --out <dir> <file.proto> ...

File names are relative to the proto root and keep their folders in the output:
client/proto/item.proto becomes <out>/client/proto/item.pb.h and item.pb.cpp. Imports are read
from the proto root too. Only the lite mode exists so far; a full mode would emit descriptor
tables beside the classes from the same model.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from lite_generator import LiteGenerator  # noqa: E402
from model import GeneratorError  # noqa: E402
from parser import check_file, parse_file  # noqa: E402
from resolver import resolve  # noqa: E402

MODES = ("lite",)


def load(root, name, cache, stack=()):
    if name in cache:
        return cache[name]
    if name in stack:
        raise GeneratorError(name, 1, "import cycle: " + " -> ".join(stack + (name,)))
    path = os.path.join(root, name)
    # Latin-1 keeps every byte: string literals may hold any bytes, the rest is ASCII.
    try:
        with open(path, encoding="latin-1") as handle:
            text = handle.read()
    except OSError as error:
        raise GeneratorError(name, 1, f"cannot read: {error.strerror}")
    file = parse_file(text, name)
    for imported in file.imports:
        file.dependencies.append(load(root, imported, cache, stack + (name,)))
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


def write_depfile(path, target, root, cache):
    """Every definition file read, imports included, so a change to any of them regenerates."""
    sources = " ".join(os.path.join(root, name).replace(" ", "\\ ") for name in sorted(cache))
    write_if_changed(path, f"{target}: {sources}\n")


def generate(root, out, names, mode, depfile=None):
    cache = {}
    first_output = None
    for name in names:
        file = load(root, name, cache)
        base = name[: -len(".proto")] if name.endswith(".proto") else name
        generator = LiteGenerator(file)
        source_path = os.path.join(out, base + ".pb.cpp")
        write_if_changed(os.path.join(out, base + ".pb.h"), generator.header())
        write_if_changed(source_path, generator.source(base + ".pb.h"))
        first_output = first_output or source_path
    if depfile:
        write_depfile(depfile, first_output, root, cache)


def main(argv):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--mode", choices=MODES, default="lite")
    arguments.add_argument("--proto_root", required=True)
    arguments.add_argument("--out", required=True)
    arguments.add_argument("--depfile", help="writes the files read, for the build's dependencies")
    arguments.add_argument("files", nargs="+")
    options = arguments.parse_args(argv)
    try:
        generate(options.proto_root, options.out, options.files, options.mode, options.depfile)
    except GeneratorError as error:
        sys.stderr.reconfigure(errors="backslashreplace")
        print(f"protogen: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
