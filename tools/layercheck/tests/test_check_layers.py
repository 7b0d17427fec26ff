"""The layer check over small trees: which includes it lets through and which it reports."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check_layers.py")

# Every folder the table names, so that a tree of a few files passes the table's own check.
FOLDERS = ["client", "messageruntime", "sparrin", "syncbase", "GraphQL", "GraphStore",
           "effects-framework", "PersonSegmentation", "immersive", "simple-renderer", "servicehost",
           "native", "testing", "platform", "tests"]


def check(files):
    """Runs the check over a tree of `files` (path: text); answers its exit code and output."""
    with tempfile.TemporaryDirectory() as root:
        for folder in FOLDERS:
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stdout


def include(target):
    if target.startswith("<"):
        return f"#include {target}\n"
    return f'#include "{target}"\n'


class LayerCheckTest(unittest.TestCase):
    def test_edges(self):
        # (including file, included path, allowed)
        cases = [
            # client/common: the helpers stay below client/sync and client/android, the core not.
            ("client/common/token_bucket.cpp", "client/sync/sync_engine.h", False),
            ("client/common/item_util.h", "client/android/jni_support.h", False),
            ("client/common/itemcomparator.cpp",
             "client/android/natural_collator/natural_collator.h", True),
            ("client/common/sqlite_query_page.h", "client/common/brannic.h", True),
            ("client/common/sqlite_query_page.h", "client/common/brannic_impl.h", False),
            ("client/common/brannic_impl.cpp", "client/sync/sync_engine.h", True),
            ("client/common/stub_content_cache.h", "client/sync/content_cache.h", True),
            ("client/sync/sync_engine.cpp", "client/common/item_util.h", True),
            ("client/sync/sync_engine.cpp", "client/common/brannic_impl.h", False),
            ("client/sync/sync_engine.cpp", "client/android/jni_support.h", False),
            ("client/fenwel_api/content_transfer.h", "client/sync/content_cache.h", True),
            ("client/fenwel_api/content_transfer.h", "client/sync/sync_engine.h", False),
            # A folder's tests may stand on a higher layer of the same folder, not on another.
            ("client/common/tests/recording_sync_engine.h", "client/sync/sync_engine.h", True),
            ("client/common/tests/foo_test.cpp", "testing/filesync/temp_dir.h", True),
            ("client/common/item_util.cpp", "testing/filesync/temp_dir.h", False),
            ("GraphStore/tests/SchemaTest.cpp", "GraphQL/service/GraphQLService.h", False),
            # The libraries inside libfilesync include only what the table names of client/.
            ("sparrin/clients/cpp/util/text.h", "syncbase/clock.h", True),
            ("sparrin/clients/cpp/util/text.h", "client/FileSyncExport.h", False),
            ("sparrin/clients/cpp/util/text.h", "client/base/trace.h", False),
            ("sparrin/clients/cpp/util/text.h", "client/sync/sync_engine.h", False),
            ("syncbase/clock.h", "client/base/trace.h", False),
            ("syncbase/clock.h", "sparrin/clients/cpp/util/text.h", False),
            ("client/base/trace.h", "syncbase/clock.h", True),
            ("messageruntime/message_lite.h", "client/FileSyncExport.h", True),
            ("messageruntime/message_lite.h", "client/base/logging.h", False),
            # The graph store's one GraphQL include is its consistency adapter's.
            ("GraphStore/consistency/AsyncGraphStoreConsistency.h",
             "GraphQL/service/GraphQLService.h", True),
            ("GraphStore/async/AsyncGraphStore.h", "GraphQL/service/GraphQLService.h", False),
            ("GraphQL/service/GraphQLService.h", "GraphStore/async/AsyncGraphStore.h", True),
            # The engine's order: common < renderer < model < scene < fx.
            ("effects-framework/renderer/Mesh.h", "effects-framework/common/Errors.h", True),
            ("effects-framework/common/Errors.h", "effects-framework/renderer/Mesh.h", False),
            ("effects-framework/scene/Node.h", "effects-framework/fx/RenderSession.h", False),
            ("effects-framework/fx/RenderSession.h", "effects-framework/scene/Node.h", True),
            ("effects-framework/model/gltf/Loader.h", "effects-framework/scene/Node.h", False),
            ("effects-framework/common/Errors.h", "effects-framework/FxEngineExport.h", True),
            ("platform/ferlan/Ferlan.h", "client/base/logging.h", False),
            ("platform/ferlan/Ferlan.h", "effects-framework/common/Errors.h", False),
            # An include in angle brackets names a path from the root as a quoted one does; an
            # outside header is no layer's.
            ("client/common/item_util.cpp", "<client/sync/sync_engine.h>", False),
            ("effects-framework/common/Errors.h", "<effects-framework/fx/RenderSession.h>", False),
            ("client/sync/sync_engine.cpp", "<client/common/item_util.h>", True),
            ("client/common/item_util.cpp", "<vector>", True),
            ("client/common/item_util.cpp", "<gtest/gtest.h>", True),
            # Relative includes resolve against the including file.
            ("GraphStore/async/tests/AsyncTest.cpp", "../../tests/GraphFixture.h", True),
        ]
        for source, target, ok in cases:
            with self.subTest(source=source, target=target):
                files = {source: include(target)}
                if target.startswith("../"):
                    resolved = os.path.normpath(os.path.join(os.path.dirname(source), target))
                    files[resolved] = ""
                code, output = check(files)
                self.assertEqual(code == 0, ok, output)
                if not ok:
                    self.assertIn(f"{source}:1:", output)

    def test_every_include_of_a_file_is_read(self):
        code, output = check({"client/base/a.h": include("client/proto/status.pb.h") +
                              "int x;\n" + include("client/sync/sync_engine.h")})
        self.assertEqual(code, 1)
        self.assertIn("client/base/a.h:3:", output)
        self.assertNotIn("client/base/a.h:1:", output)

    def test_a_relative_include_that_leaves_its_layer_is_reported(self):
        code, output = check({"GraphStore/async/AsyncGraphStore.h":
                              include("../../GraphQL/service/GraphQLService.h"),
                              "GraphQL/service/GraphQLService.h": ""})
        self.assertEqual(code, 1)
        self.assertIn("GraphStore may not include GraphQL/service/GraphQLService.h", output)

    def test_an_include_is_read_as_the_compiler_reads_it(self):
        # (file text of client/common/item_util.*, extension): each names client/sync/sync_engine.h,
        # which the helpers may not include.
        cases = [
            ('#include "client/common/../sync/sync_engine.h"\n', "cpp"),
            ("#include <./client/sync/sync_engine.h>\n", "cpp"),
            ('#include "./../sync/sync_engine.h"\n', "cpp"),
            ('#include "client/sync/sync_engine.h"\n', "inl"),
            ('#include "client/sync/sync_engine.h"\n', "ipp"),
            ('#include "client/sync/sync_engine.h"\n', "tcc"),
            ('#define ENGINE "client/sync/sync_engine.h"\n#include ENGINE\n', "cpp"),
            ('#define ENGINE <client/sync/sync_engine.h>\n#define CHOSEN ENGINE\n'
             "#include CHOSEN\n", "cpp"),
            ('/* the engine */ #include "client/sync/sync_engine.h"\n', "cpp"),
            ('# /* spaced */ include /* which */ "client/sync/sync_engine.h"\n', "cpp"),
            ('/* one\n   two */ #include "client/sync/sync_engine.h"\n', "cpp"),
            ('#inc\\\nlude "client/sync/\\\nsync_engine.h"\n', "cpp"),
            ('#include \\\n  "client/sync/sync_engine.h"\n', "cpp"),
            ('%:include "client/sync/sync_engine.h"\n', "cpp"),
            ('#import "client/sync/sync_engine.h"\n', "mm"),
            ('#define HEADER(path) #path\n#include HEADER(client/sync/sync_engine.h)\n', "cpp"),
            ('#define IN(layer, name) <client/layer/name.h>\n#include IN(sync, sync_engine)\n',
             "cpp"),
        ]
        for text, extension in cases:
            with self.subTest(text=text, extension=extension):
                source = f"client/common/item_util.{extension}"
                code, output = check({source: text, "client/sync/sync_engine.h": ""})
                self.assertEqual(code, 1, output)
                self.assertIn(f"{source}:", output)
                self.assertIn("may not include client/sync/sync_engine.h", output)
        # What the compiler does not read as an include is none.
        for text in ['// #include "client/sync/sync_engine.h"\n',
                     '/* #include "client/sync/sync_engine.h" */\n',
                     'const char* text = "#include \\"client/sync/sync_engine.h\\"";\n',
                     "#include FT_FREETYPE_H\n"]:
            with self.subTest(text=text):
                code, output = check({"client/common/item_util.cpp": text,
                                      "client/sync/sync_engine.h": ""})
                self.assertEqual(code, 0, output)

    def test_a_link_is_judged_by_the_file_it_leads_to(self):
        # A header of the helpers' folder that is a link to the engine's header.
        with tempfile.TemporaryDirectory() as root:
            for folder in FOLDERS:
                os.makedirs(os.path.join(root, folder), exist_ok=True)
            os.makedirs(os.path.join(root, "client/sync"))
            os.makedirs(os.path.join(root, "client/common"))
            open(os.path.join(root, "client/sync/sync_engine.h"), "w").close()
            os.symlink("../sync/sync_engine.h", os.path.join(root, "client/common/engine.h"))
            with open(os.path.join(root, "client/common/item_util.cpp"), "w") as out:
                out.write(include("client/common/engine.h") + include("engine.h"))
            result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("item_util.cpp:1: client/common may not include client/sync/sync_engine.h",
                          result.stdout)
            self.assertIn("item_util.cpp:2: client/common may not include client/sync/sync_engine.h",
                          result.stdout)

    def test_the_line_of_a_report_is_the_directives_first(self):
        code, output = check({"client/common/item_util.cpp":
                              "/* a\n b */\nint x;\n#include \\\n  <client/sync/sync_engine.h>\n"})
        self.assertEqual(code, 1, output)
        self.assertIn("client/common/item_util.cpp:4:", output)

    def test_build_trees_and_dependency_folders_are_not_read(self):
        code, output = check({"build/CMakeCache.txt": "",
                              "build/client/common/x.cpp": include("client/sync/sync_engine.h"),
                              "effects-framework/fx/scripting/tests/node_modules/a/x.h":
                                  include("client/sync/sync_engine.h")})
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
