#!/usr/bin/env python3
"""The allowed include edges between the tree's folders, and the check that reads every include.

Every #include of every source, header and include-list file is resolved to the path it
names (from the tree's root, or relative to the including file for a quoted one; an <...> include
names a path from the tree's root or an outside header, which is not read) and both ends are given a layer:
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

SOURCE = re.compile(r"\.(h|hh|hpp|c|cc|cpp|mm|inc|def)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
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


def includes(root, tops):
    for folder, folders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            folders[:] = [f for f in folders if f in tops]
        folders[:] = [f for f in folders if f not in SKIPPED_FOLDERS and not f.startswith(".")]
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            source = os.path.normpath(os.path.join(rel, name))
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as lines:
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1) or match.group(2)
                    if top_of(target) not in tops:
                        if match.group(2):
                            continue  # an outside header: <...> searches the include paths only
                        # Relative to the including file; a name found there stays in its folder.
                        beside = os.path.normpath(os.path.join(rel, target))
                        if not os.path.exists(os.path.join(root, beside)):
                            continue
                        target = beside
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
