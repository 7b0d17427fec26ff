"""A plain configure and scripts/clang-syntax, run as the README and the usage line show them."""

import json
import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("SCRIPTCHECK_SOURCE", "")
BUILD = os.environ.get("SCRIPTCHECK_BUILD", "")
CMAKE = os.environ.get("SCRIPTCHECK_CMAKE", "cmake")
NINJA = os.environ.get("SCRIPTCHECK_NINJA", "ninja")


@unittest.skipUnless(SOURCE and BUILD, "run by ctest, which names the tree and its build")
class PlainConfigureTest(unittest.TestCase):
    def test_names_the_build_type_scripts_configure_names(self):
        with open(os.path.join(SOURCE, "scripts", "configure")) as script:
            wanted = re.search(r"-DCMAKE_BUILD_TYPE=(\w+)", script.read()).group(1)
        with tempfile.TemporaryDirectory() as folder:
            # Without tests the configure reads every folder still, in a few seconds.
            done = subprocess.run(
                [CMAKE, "-S", SOURCE, "-B", folder, "-G", "Ninja", "-DBUILD_TESTING=OFF",
                 f"-DCMAKE_MAKE_PROGRAM={NINJA}"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)
            with open(os.path.join(folder, "CMakeCache.txt")) as cache:
                found = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", cache.read(), re.M)
        self.assertIsNotNone(found)
        self.assertEqual(found.group(1), wanted)


@unittest.skipUnless(SOURCE and BUILD, "run by ctest, which names the tree and its build")
class ClangSyntaxUsageTest(unittest.TestCase):
    def test_runs_as_its_usage_line_shows(self):
        with open(os.path.join(BUILD, "compile_commands.json")) as commands:
            entries = json.load(commands)
        ours = [e["file"] for e in entries
                if e["file"].startswith(SOURCE + "/") and not e["file"].startswith(BUILD + "/")
                and e["file"].endswith(".cpp")]
        self.assertTrue(ours)
        smallest = sorted(ours, key=os.path.getsize)[:2]
        # scripts/clang-syntax [BUILD] [-j JOBS] [FILE...]
        done = subprocess.run(
            [os.path.join(SOURCE, "scripts", "clang-syntax"), BUILD, "-j", "2"] + smallest,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn(f"clang-syntax: {len(set(smallest))} files in", done.stdout)


if __name__ == "__main__":
    unittest.main()
