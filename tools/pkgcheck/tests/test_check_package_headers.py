"""The package header check over a small build and its installed tree."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check_package_headers.py")

# A build of five libraries: libalpha and libbeta each in its own folder, libshared holding the
# static library kit (shared/kit/), and libpair and libcore sharing the folder pair/. only/ is an
# interface target whose include folder alpha's rules install; tool is a program.
TARGETS = {
    "alpha": ("SHARED_LIBRARY", "alpha", ["Alpha.cpp"], []),
    "beta": ("SHARED_LIBRARY", "beta", ["Beta.cpp"], []),
    "shared": ("SHARED_LIBRARY", "shared", ["Shared.cpp"], ["kit"]),
    "kit": ("STATIC_LIBRARY", "shared/kit", ["Kit.cpp", "KitTypes.h"], []),
    "pair": ("SHARED_LIBRARY", "pair", ["Pair.cpp"], []),
    "core": ("SHARED_LIBRARY", "pair", ["Core.cpp"], ["pair"]),
    "only": ("INTERFACE_LIBRARY", "only", [], []),
    "tool": ("EXECUTABLE", "tool", ["main.cpp"], ["alpha"]),
}
INSTALLS = [("alpha", "alpha", "alpha"), ("beta", "beta", "beta"), ("shared", "shared", "shared"),
            ("pair", "pair", "pair"), ("core", "pair", "pair"), ("alpha", "only/include", ""),
            ("", "build/exports", "")]
COMPONENTS = ["alpha", "beta", "shared", "pair", "core"]


def run(files, links, probe=False):
    """Checks a build holding `files` (path: text) whose exported targets link `links`."""
    with tempfile.TemporaryDirectory() as top:
        source = os.path.join(top, "src")
        prefix = os.path.join(top, "prefix")
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
            with open(os.path.join(source, path), "w") as out:
                out.write(text)
        targets = {}
        for name, (kind, folder, sources, linked) in TARGETS.items():
            targets[name] = {"type": kind, "dir": os.path.join(source, folder),
                             "sources": [os.path.join(source, folder, s) for s in sources],
                             "links": linked, "includes": []}
        targets["only"]["includes"] = [os.path.join(source, "only", "include")]
        manifest = {"source_root": source, "binary_root": os.path.join(source, "build"),
                    "components": COMPONENTS,
                    "installs": [{"owner": owner, "source": os.path.join(source, folder),
                                  "destination": destination}
                                 for owner, folder, destination in INSTALLS]}
        manifest["targets"] = targets
        with open(os.path.join(top, "manifest.json"), "w") as out:
            json.dump(manifest, out)
        # The install rules: a folder's headers without its tests/ below include/<destination>.
        for install in manifest["installs"]:
            for folder, dirs, names in os.walk(install["source"]):
                dirs[:] = [d for d in dirs if d != "tests"]
                for name in names:
                    if name.endswith(".h"):
                        rest = os.path.relpath(os.path.join(folder, name), install["source"])
                        to = os.path.join(prefix, "include", install["destination"], rest)
                        os.makedirs(os.path.dirname(to), exist_ok=True)
                        with open(os.path.join(folder, name)) as header, open(to, "w") as out:
                            out.write(header.read())
        config = os.path.join(prefix, "lib", "cmake", "lensfamily")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "lensfamilyTargets.cmake"), "w") as out:
            for name in COMPONENTS:
                out.write("add_library(lensfamily::%s SHARED IMPORTED)\n\n" % name)
                named = ";".join(["Threads::Threads"] +
                                 ["lensfamily::" + link for link in links.get(name, [])])
                out.write('set_target_properties(lensfamily::%s PROPERTIES\n'
                          '  INTERFACE_INCLUDE_DIRECTORIES "${_IMPORT_PREFIX}/include"\n'
                          '  INTERFACE_LINK_LIBRARIES "%s"\n)\n\n' % (name, named))
        command = [sys.executable, CHECK, os.path.join(top, "manifest.json"), prefix]
        if probe:
            command += ["--probe", os.path.join(top, "probe")]
        result = subprocess.run(command, capture_output=True, text=True)
        probed = {}
        if probe:
            for name in sorted(os.listdir(os.path.join(top, "probe"))):
                with open(os.path.join(top, "probe", name)) as text:
                    probed[name] = text.read()
        return result.returncode, result.stdout, probed


BASE = {
    "alpha/Alpha.h": "#pragma once\n#include <vector>\n",
    "alpha/Alpha.cpp": '#include "alpha/Alpha.h"\n',
    "beta/Beta.h": "#pragma once\n",
    "beta/Beta.cpp": "",
    "shared/Shared.h": "#pragma once\n",
    "shared/kit/Kit.h": "#pragma once\n",
    "shared/kit/KitTypes.h": "#pragma once\n",
    "pair/Pair.h": "#pragma once\n",
    "pair/Core.h": "#pragma once\n",
    "pair/Both.h": "#pragma once\n",
    "only/include/only/Span.h": "#pragma once\n",
    "alpha/tests/Fake.h": "#pragma once\n",
    "build/exports/pair/CoreExport.h": "#pragma once\n#ifndef CORE_EXPORT\n#  ifdef core_EXPORTS\n",
}


def tree(changes=None):
    return dict(BASE, **(changes or {}))


class PackageHeaderCheckTest(unittest.TestCase):
    def test_reached_headers(self):
        # (what alpha/Alpha.h includes, libraries lensfamily::alpha links, the fault or None)
        cases = [
            ('"beta/Beta.h"', ["beta"], None),
            ('"beta/Beta.h"', [], 'alpha/Alpha.h includes "beta/Beta.h", a header of beta '
                                  "(libbeta), which linking lensfamily::alpha does not bring"),
            # Through another component's interface.
            ('"beta/Beta.h"', ["shared"], None),
            ('<beta/Beta.h>', ["core"], None),
            ('<beta/Beta.h>', ["pair"], "a header of beta (libbeta)"),
            # A static library's headers are the code of the shared library holding it, by its
            # sources' names or by the header being one of them.
            ('"shared/kit/Kit.h"', ["shared"], None),
            ('"shared/kit/Kit.h"', [], "a header of kit (libshared)"),
            ('"shared/kit/KitTypes.h"', [], "a header of kit (libshared)"),
            # Two libraries of one folder: the source beside a header tells them apart.
            ('"pair/Pair.h"', ["pair"], None),
            ('"pair/Core.h"', ["pair"], "a header of core (libcore)"),
            ('"pair/Core.h"', ["core"], None),
            # A header neither names belongs to either, or to the one whose export macros it takes.
            ('"pair/Both.h"', ["pair"], None),
            ('"pair/Both.h"', ["core"], None),
            ('"pair/CoreExport.h"', [], None),
            # Relative to the including header.
            ('"../beta/Beta.h"', [], "a header of beta (libbeta)"),
            # Header-only headers pass; what they include is read in turn.
            ('"only/Span.h"', [], None),
            # A project header the install leaves out cannot be compiled.
            ('"alpha/tests/Fake.h"', ["beta"], 'alpha/Alpha.h includes "alpha/tests/Fake.h", not '
                                               "installed"),
            # Outside headers are not read.
            ("<gtest/gtest.h>", [], None),
        ]
        for include, linked, fault in cases:
            with self.subTest(include=include, linked=linked):
                files = tree({"alpha/Alpha.h": "#pragma once\n#include %s\n" % include})
                links = {"alpha": linked, "core": ["pair", "beta"], "shared": ["beta"]}
                code, out, _ = run(files, links)
                if fault is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn("lensfamily::alpha: ", out)
                    self.assertIn(fault, out)

    def test_fault_behind_another_components_header_names_the_route(self):
        files = tree({"pair/Core.h": '#include "alpha/Alpha.h"\n',
                      "alpha/Alpha.h": '#include "only/Span.h"\n',
                      "only/include/only/Span.h": '#include "beta/Beta.h"\n'})
        code, out, _ = run(files, {"core": ["alpha"]})
        self.assertEqual(code, 1, out)
        self.assertIn('lensfamily::core: only/Span.h includes "beta/Beta.h", a header of beta', out)
        self.assertIn("reached through pair/Core.h -> alpha/Alpha.h -> only/Span.h", out)
        self.assertIn('lensfamily::alpha: only/Span.h includes "beta/Beta.h"', out)
        code, out, _ = run(files, {"core": ["alpha"], "alpha": ["beta"]})
        self.assertEqual(code, 0, out)

    def test_export_macros_tell_which_library_of_a_shared_folder_a_header_is(self):
        files = tree({"alpha/Alpha.h": '#include "pair/Both.h"\n',
                      "pair/Both.h": '#include "pair/CoreExport.h"\n'})
        code, out, _ = run(files, {"alpha": ["pair"]})
        self.assertEqual(code, 1, out)
        self.assertIn('alpha/Alpha.h includes "pair/Both.h", a header of core (libcore)', out)
        self.assertNotIn("lensfamily::pair:", out)
        code, out, _ = run(files, {"alpha": ["core"], "core": ["pair"]})
        self.assertEqual(code, 0, out)

    def test_every_component_is_walked(self):
        files = tree({"beta/Beta.h": '#include "shared/Shared.h"\n',
                      "pair/Core.h": '#include "alpha/Alpha.h"\n'})
        code, out, _ = run(files, {"core": ["pair"]})
        self.assertEqual(code, 1, out)
        self.assertIn('lensfamily::beta: beta/Beta.h includes "shared/Shared.h"', out)
        self.assertIn('lensfamily::core: pair/Core.h includes "alpha/Alpha.h"', out)
        self.assertNotIn("lensfamily::pair:", out)

    def test_probe_includes_each_components_headers(self):
        code, out, probed = run(tree(), {})
        self.assertEqual(code, 0, out)
        code, out, probed = run(tree(), {}, probe=True)
        self.assertEqual(code, 0, out)
        self.assertEqual(probed["alpha.cpp"], '#include "alpha/Alpha.h"\n#include "only/Span.h"\n')
        self.assertEqual(probed["shared.cpp"],
                         '#include "shared/Shared.h"\n#include "shared/kit/Kit.h"\n'
                         '#include "shared/kit/KitTypes.h"\n')
        self.assertIn("target_link_libraries(probe_core PRIVATE lensfamily::core)",
                      probed["CMakeLists.txt"])


if __name__ == "__main__":
    unittest.main()
