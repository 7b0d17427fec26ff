#!/usr/bin/env python3
"""The allowed include edges between the tree's folders, and the check that reads every include.

Every #include (and #import) of every source, header, inline-part and include-list file is read
as the compiler reads it: lines split by a backslash joined, comments taken out, an include
through a macro expanded by the tree's own #define of it, a function-like one with its arguments
(a macro the tree does not define names an outside header, as FreeType's do). The path it names is
normalised ("a/../b", "./a"), its links followed, and resolved: a quoted one beside the including file first, then from the tree's root; an <...> one
from the tree's root, else an outside header, which is not read. Both ends are given a layer:
the longest prefix of LAYERS that they start with, else their top folder. An include inside one
layer is always allowed; an include across layers must match a row of TABLE, whose ends are
layers or any longer path prefix. Files of a tests/, bench/, demo/ or fuzz/ folder may also include
testing/ and any layer of their own top folder (a fixture may stand on a higher layer); no other
file includes testing/, which only tests use.

Usage: check_layers.py <root of the tree> [--list]
"""

import os
import re
import sys

# Layers finer than a top folder. The two sides of client/common are told apart by file.
LAYERS = [
    "client/android",
    "client/android/natural_collator",
    "client/base",
    "client/common",
    "client/fenwel_api",
    "client/livelist",
    "client/proto",
    "client/sync",
    "effects-framework/AREngineServices",
    "effects-framework/FaceTrackerProvider",
    "effects-framework/GraphicsEngineUtil",
    "effects-framework/SDKVersioning",
    "effects-framework/animsamplers",
    "effects-framework/common",
    "effects-framework/demo",
    "effects-framework/fx",
    "effects-framework/model",
    "effects-framework/platform",
    "effects-framework/renderer",
    "effects-framework/scene",
    "native/rivozorevoder",
]

# The core of client/common, above client/sync: the facade and what implements it. The rest of the
# folder is the store and item helpers below client/sync.
CORE = "client/common:core"
CORE_FILES = [
    "client/common/background_thread_brannic_decorator",
    "client/common/brannic",
    "client/common/disk_content_cache",
    "client/common/platform_task_runner",
    "client/common/query_page_delegate.h",
    "client/common/stub_content_cache",
]

# <from> <to> [# why, for an edge against the layering]. Lowest layers first.
TABLE = """
# syncbase, below sparrin and client/: the logger, callbacks, civil time and clocks they share.
client/base                client/FileSyncExport.h client/proto syncbase
client/proto               client/FileSyncExport.h client/base messageruntime
messageruntime             client/FileSyncExport.h  # compiled into libfilesync, exports with its macro
messageruntime/tests       sparrin  # the load-time test reads messages through the API client's data
sparrin                    syncbase
client/common              client/FileSyncExport.h client/base client/proto messageruntime sparrin syncbase
client/common              client/common/brannic.h  # the facade's types; brannic.h includes only base/ and proto/
client/common              client/android/natural_collator  # the title order's collator, which Java installs
client/fenwel_api          client/FileSyncExport.h client/base client/proto client/common sparrin syncbase
client/fenwel_api          client/sync/content_cache.h client/sync/call_and_wait.h
client/sync                client/FileSyncExport.h client/base client/proto client/common client/fenwel_api messageruntime sparrin syncbase
client/common:core         client/FileSyncExport.h client/base client/proto client/common client/fenwel_api client/sync messageruntime sparrin syncbase
client/livelist            client/FileSyncExport.h client/base client/proto client/common client/common:core syncbase
client/livelist            client/android/natural_collator  # the title order's collator, which Java installs
client/android             client/FileSyncExport.h client/base client/proto client/common client/common:core client/fenwel_api client/sync client/livelist messageruntime sparrin syncbase
client/android/natural_collator  client/FileSyncExport.h client/android/jni_support.h

GraphQL                    GraphStore
GraphStore/consistency/AsyncGraphStoreConsistency.h  GraphQL/service/GraphQLService.h  # the consistency adapter implements GraphQL's consistency interface

effects-framework          effects-framework/FxEngineExport.h
effects-framework/common   effects-framework/platform/ILogger.h  # frame statistics log through the platform logger
effects-framework/platform effects-framework/common/InvariantException.h  # the line reader throws the common invariant error
effects-framework/renderer effects-framework/common effects-framework/platform
effects-framework/model    effects-framework/common effects-framework/platform effects-framework/renderer
effects-framework/scene    effects-framework/common effects-framework/platform effects-framework/renderer
effects-framework/scene/processors/ShaderProcessorRenderer.cpp  effects-framework/fx/services/EffectDataSnapshot.h  # a header-only snapshot; the symbol check keeps scene/ linking without fx/
effects-framework/animsamplers   effects-framework/common effects-framework/renderer
effects-framework/SDKVersioning  effects-framework/common
effects-framework/GraphicsEngineUtil  effects-framework/common effects-framework/platform
effects-framework/fx       effects-framework/common effects-framework/platform effects-framework/renderer effects-framework/model effects-framework/scene effects-framework/animsamplers effects-framework/SDKVersioning
effects-framework/demo     effects-framework/common effects-framework/platform effects-framework/renderer effects-framework/scene effects-framework/fx
effects-framework/AREngineServices  effects-framework/common effects-framework/platform effects-framework/fx PersonSegmentation
effects-framework/AREngineServices  native/rivozorevoder/FxBridgeExport.h  # compiled into libfxbridge, exports with its macro
effects-framework/FaceTrackerProvider  effects-framework/common effects-framework/platform effects-framework/AREngineServices
effects-framework/FaceTrackerProvider  native/rivozorevoder/FxBridgeExport.h  # compiled into libfxbridge, exports with its macro
PersonSegmentation         native/rivozorevoder/FxBridgeExport.h  # compiled into libfxbridge, exports with its macro
immersive                  effects-framework/FxEngineExport.h effects-framework/common effects-framework/platform effects-framework/renderer
simple-renderer            effects-framework/FxEngineExport.h effects-framework/common effects-framework/platform effects-framework/renderer effects-framework/model effects-framework/scene
servicehost                effects-framework/FxEngineExport.h effects-framework/fx
native/rivozorevoder       effects-framework servicehost

testing                    *  # the shared test support stands on whatever it helps to test
tests/consumer             effects-framework client client/common:core messageruntime sparrin syncbase  # a project of its own over the installed headers
"""

SOURCE = re.compile(r"\.(h|hh|hpp|hxx|h\+\+|c|cc|cpp|cxx|c\+\+|m|mm|inc|inl|ipp|tcc|tpp|ixx|def)$")
# A directive once lines are joined and comments gone; "%:" is the digraph of "#".
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(include_next|include|import|define)\b\s*(.*)$")
HEADER_NAME = re.compile(r'^(?:"([^"]+)"|<([^>]+)>)')
IDENTIFIER = re.compile(r"^([A-Za-z_]\w*)(\(?)")
TEST_FOLDER = re.compile(r"(^|/)(tests|bench|demo|fuzz)/")
SKIPPED_FOLDERS = {"node_modules"}


def parse_table(text):
    rows = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if len(words) < 2:
            raise SystemExit(f"table line {number}: a row needs a layer and what it may include")
        rows += [(words[0], target) for target in words[1:]]
    return rows


def under(path, prefix):
    return path == prefix or path.startswith(prefix.rstrip("/") + "/") or (
        not prefix.endswith("/") and path.startswith(prefix) and "/" not in path[len(prefix):])


def layer_of(path):
    if any(under(path, prefix) for prefix in CORE_FILES):
        return CORE
    best = path.split("/", 1)[0]
    for layer in LAYERS:
        if under(path, layer) and len(layer) > len(best):
            best = layer
    return best


def matches(path, end):
    """Whether a table end (a layer, a path prefix or *) covers the path."""
    layer = layer_of(path)
    if end == "*" or layer == end:
        return True
    if layer == CORE:
        # The core shares its folder with the helpers: only a row naming it or its file covers it.
        return len(end) > len("client/common") and under(path, end)
    return end != CORE and under(path, end)


def top_of(path):
    return path.split("/", 1)[0]


def is_test_code(path):
    return bool(TEST_FOLDER.search(path)) or top_of(path) == "testing"


def allowed(rows, source, target):
    a, b = layer_of(source), layer_of(target)
    if a == b:
        return True
    if top_of(target) == "testing":
        return is_test_code(source)
    if TEST_FOLDER.search(source) and top_of(source) == top_of(target):
        return True
    return any(matches(source, f) and matches(target, t) for f, t in rows)


# What the preprocessor reads whole: a comment (replaced by one blank), or a literal, which may
# hold "/*" and opens no comment then.
COMMENT_OR_LITERAL = re.compile(
    r"//[^\n]*|/\*.*?(?:\*/|\Z)|\"(?:\\.|[^\"\\\n])*\"?|'(?:\\.|[^'\\\n])*'?", re.S)


def logical_lines(text):
    """The file's lines as the preprocessor sees them: each (number of its first physical line,
    text), with backslash-newline splices joined and every comment replaced by one blank."""
    starts, joined, pending = [], [], None
    for number, physical in enumerate(text.split("\n"), 1):
        physical = physical[:-1] if physical.endswith("\r") else physical
        if pending is None:
            starts.append(number)
            pending = ""
        if physical.endswith("\\"):
            pending += physical[:-1]
            continue
        joined.append(pending + physical)
        pending = None
    if pending is not None:
        joined.append(pending)
    whole = "\n".join(joined)
    # A block comment over several lines joins them, as its one blank does for the compiler.
    pieces, numbers, index, position = [], [starts[0]], 0, 0

    def keep(piece):
        nonlocal index
        for _ in range(piece.count("\n")):
            index += 1
            numbers.append(starts[index])
        pieces.append(piece)

    for match in COMMENT_OR_LITERAL.finditer(whole):
        keep(whole[position:match.start()])
        token = match.group(0)
        if token.startswith("/*"):
            index += token.count("\n")
            pieces.append(" ")
        elif token.startswith("//"):
            pieces.append(" ")
        else:
            pieces.append(token)
        position = match.end()
    keep(whole[position:])
    return zip(numbers, "".join(pieces).split("\n"))


def read_directives(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    for number, line in logical_lines(text):
        match = DIRECTIVE.match(line)
        if match:
            yield number, match.group(1), match.group(2).strip()


def tree_files(root, tops):
    for folder, folders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            folders[:] = [f for f in folders if f in tops]
        folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS and not f.startswith("."))
        for name in sorted(files):
            if SOURCE.search(name):
                yield os.path.normpath(os.path.join(rel, name)), os.path.join(folder, name)


def call_arguments(text):
    """The arguments of a macro call whose "(" has been read, split at top-level commas; None when
    the call is not closed."""
    arguments, depth, current = [], 0, ""
    for character in text:
        if character == "(":
            depth += 1
        elif character == ")":
            if depth == 0:
                return [argument.strip() for argument in arguments + [current]]
            depth -= 1
        elif character == "," and depth == 0:
            arguments.append(current)
            current = ""
            continue
        current += character
    return None


def expand_call(definition, arguments):
    """A function-like macro's body with its parameters replaced: "#p" by the argument made a
    string, as the preprocessor's stringizing does, "p" by the argument."""
    parameters, body = definition
    if len(parameters) != len(arguments):
        return None
    values = dict(zip(parameters, arguments))

    def substitute(match):
        name = match.group(2)
        if name not in values:
            return match.group(0)
        return f'"{values[name]}"' if match.group(1) else values[name]

    return re.sub(r"(#\s*)?\b([A-Za-z_]\w*)\b", substitute, body)


def header_name(operand, macros, seen=(), functions=None):
    """The (quoted, angled) paths an include's operand may name, its macros expanded; None for a
    macro the tree does not define."""
    functions = functions or {}
    match = HEADER_NAME.match(operand)
    if match:
        return [(match.group(1), match.group(2))]
    match = IDENTIFIER.match(operand)
    if not match or match.group(1) in seen:
        return None
    names = set()
    if match.group(2):
        arguments = call_arguments(operand[match.end():])
        for definition in functions.get(match.group(1), ()) if arguments is not None else ():
            value = expand_call(definition, arguments)
            found = header_name(value, macros, seen + (match.group(1),), functions) if value else None
            names.update(found or ())
        return sorted(names) or None
    for value in macros.get(match.group(1), ()):
        found = header_name(value, macros, seen + (match.group(1),), functions)
        names.update(found or ())
    # Every definition the tree gives the macro is a path it may name.
    return sorted(names) or None


def real_path(root, target):
    """The tree path of the file a tree path names once its links are followed, as the compiler
    reads it; the path itself when it leads nowhere in the tree."""
    real_root = os.path.realpath(root)
    real = os.path.realpath(os.path.join(root, target))
    if not os.path.exists(real) or os.path.commonpath([real_root, real]) != real_root:
        return target
    return os.path.relpath(real, real_root)


def resolve(root, tops, rel_folder, quoted, angled):
    """The tree path an include names, or None for an outside header."""
    name = quoted or angled
    if quoted:
        beside = os.path.normpath(os.path.join(rel_folder, name))
        if not beside.startswith("..") and os.path.isfile(os.path.join(root, beside)):
            return real_path(root, beside)
    target = os.path.normpath(name)
    if target.startswith("..") or os.path.isabs(target) or top_of(target) not in tops:
        return None
    return real_path(root, target)


def includes(root, tops):
    files = list(tree_files(root, tops))
    directives = {source: list(read_directives(path)) for source, path in files}
    # Object-like macros of the whole tree, for includes through one.
    macros, functions = {}, {}
    for found in directives.values():
        for _, kind, operand in found:
            match = IDENTIFIER.match(operand) if kind == "define" else None
            if match and not match.group(2):
                macros.setdefault(match.group(1), []).append(operand[match.end():].strip())
            elif match:
                close = operand.find(")", match.end())
                if close >= 0:
                    parameters = [p.strip() for p in operand[match.end():close].split(",") if p.strip()]
                    functions.setdefault(match.group(1), []).append(
                        (parameters, operand[close + 1:].strip()))
    for source, _ in files:
        rel_folder = os.path.dirname(source)
        for number, kind, operand in directives[source]:
            if kind == "define":
                continue
            names = header_name(operand, macros, (), functions)
            if names is None:
                continue  # an outside macro names an outside header
            for quoted, angled in names:
                target = resolve(root, tops, rel_folder, quoted, angled)
                if target is not None:
                    yield source, number, target


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    root = argv[1]
    # Every folder of the root but hidden ones and build trees (which hold a CMakeCache.txt).
    tops = {name for name in os.listdir(root)
            if os.path.isdir(os.path.join(root, name)) and not name.startswith(".")
            and not os.path.exists(os.path.join(root, name, "CMakeCache.txt"))}
    rows = parse_table(TABLE)
    for row_from, row_to in rows:
        for end in (row_from, row_to):
            if end not in ("*", CORE) and top_of(end) not in tops:
                raise SystemExit(f"table names {end}, which is no folder of the tree")
    broken = []
    count = 0
    for source, number, target in includes(root, tops):
        count += 1
        if not allowed(rows, source, target):
            broken.append(f"{source}:{number}: {layer_of(source)} may not include {target}")
    if "--list" in argv:
        print("\n".join(f"{f} -> {t}" for f, t in rows))
    if broken:
        print("includes outside the layer table (tools/layercheck/check_layers.py):")
        print("\n".join(broken))
        return 1
    print(f"{count} includes read, every one inside its layer or on an edge of the table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
