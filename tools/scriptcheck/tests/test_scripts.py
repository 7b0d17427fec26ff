"""The build's scripts and CI's parts, run as the README and their usage lines show them: a plain
configure, scripts/clang-syntax, scripts/build and scripts/test configuring build/ alike, CI's
lanes with a lane that hangs and one that fails, and the tests' default time limit."""

import json
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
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

    def test_fails_clearly_on_a_missing_build_and_an_unknown_file(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "no-build")
            done = subprocess.run([os.path.join(SOURCE, "scripts", "clang-syntax"), missing],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 2, done.stdout)
            self.assertIn(f"{missing}/compile_commands.json not found", done.stdout)
            self.assertNotIn("Traceback", done.stdout)
            unknown = os.path.join(folder, "nothing-built.cpp")
            done = subprocess.run([os.path.join(SOURCE, "scripts", "clang-syntax"), BUILD, unknown],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 2, done.stdout)
            self.assertIn(f"{unknown} is no C or C++ file of {BUILD}", done.stdout)


@unittest.skipUnless(SOURCE, "run by ctest, which names the tree")
class ClangSyntaxWarningTest(unittest.TestCase):
    def test_a_warning_in_the_projects_code_fails_the_check(self):
        """Whatever -Werror the build's own flags hold; an option only GCC knows is no warning of
        the file's."""
        with tempfile.TemporaryDirectory() as folder:
            sources = {
                "warns.cpp": "class Shape {\n public:\n  virtual int sides() const;\n};\n"
                             "void drop(Shape* shape) { delete shape; }\n",
                "clean.cpp": "int twice(int value) { return 2 * value; }\n",
            }
            entries = []
            for name, text in sources.items():
                with open(os.path.join(folder, name), "w") as source:
                    source.write(text)
                entries.append({"directory": folder, "file": os.path.join(folder, name),
                                "arguments": ["/usr/bin/c++", "-Wall", "-Wextra",
                                              "-Wduplicated-cond", "-fkeep-inline-functions",
                                              "-c", name, "-o", name + ".o"]})
            with open(os.path.join(folder, "compile_commands.json"), "w") as commands:
                json.dump(entries, commands)
            script = os.path.join(SOURCE, "scripts", "clang-syntax")
            done = subprocess.run([script, folder], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 1, done.stdout)
            self.assertIn("-Wdelete-non-abstract-non-virtual-dtor", done.stdout)
            self.assertIn("clang-syntax: FAILED " + os.path.join(folder, "warns.cpp"), done.stdout)
            self.assertNotIn("FAILED " + os.path.join(folder, "clean.cpp"), done.stdout)
            done = subprocess.run([script, folder, os.path.join(folder, "clean.cpp")],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)


def write_program(path, text):
    with open(path, "w") as program:
        program.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


@unittest.skipUnless(SOURCE, "run by ctest, which names the tree")
class PlainBuildConfigureTest(unittest.TestCase):
    def test_scripts_build_and_test_configure_build_alike(self):
        """The README's two commands in a row: the second must not reconfigure what the first
        built, which would compile every file again."""
        with tempfile.TemporaryDirectory() as folder:
            scripts = os.path.join(folder, "tree", "scripts")
            os.makedirs(scripts)
            for name in ("build", "test", "configure"):
                shutil.copy(os.path.join(SOURCE, "scripts", name), scripts)
            write_program(os.path.join(scripts, "install-deps"), "#!/bin/sh\n")
            # A cmake that notes each configure and stops at the build.
            shim = os.path.join(folder, "bin")
            os.makedirs(shim)
            calls = os.path.join(folder, "calls")
            write_program(os.path.join(shim, "cmake"),
                          f'#!/bin/sh\n[ "$1" = --build ] && exit 1\necho "$*" >>{calls}\n')
            environment = dict(os.environ, PATH=shim + os.pathsep + os.environ["PATH"])
            for name in ("build", "test"):
                subprocess.run([os.path.join(scripts, name)], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(calls) as noted:
                configures = noted.read().splitlines()
        self.assertEqual(len(configures), 2, configures)
        self.assertEqual(configures[0], configures[1])


def read_lines_until(process, wanted, seconds):
    """The output lines of `process` until every line of `wanted` came, it ended, or the time."""
    seen = []
    pending = b""
    deadline = time.monotonic() + seconds
    while not wanted <= set(seen):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            break
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            break
        pending += chunk
        *lines, pending = pending.split(b"\n")
        seen += [line.decode() for line in lines]
    return seen


@unittest.skipUnless(SOURCE, "run by ctest, which names the tree")
class CiLanesTest(unittest.TestCase):
    def test_a_hung_lane_shows_its_output_and_a_failed_lane_ends_at_once(self):
        script = f"""set -euo pipefail
source "{SOURCE}/.ci/lanes"
hangs() {{ echo "built"; exec sleep 600; }}
fails() {{ echo "test x broke"; false; echo "went on"; }}
run_lanes 2 hangs fails
"""
        process = subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        wanted = {"[hangs] built", "[fails] test x broke", "ci: lane fails FAILED (exit 1) after 0 min"}
        try:
            seen = read_lines_until(process, wanted, 60)
        finally:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            process.stdout.close()
        self.assertEqual(wanted - set(seen), set(), seen)
        self.assertNotIn("[fails] went on", seen)

    def test_the_run_fails_when_any_lane_does(self):
        script = f"""set -euo pipefail
source "{SOURCE}/.ci/lanes"
passes() {{ echo "fine"; }}
killed() {{ kill -KILL $BASHPID; }}
piped() {{ false | cat; echo "went on"; }}
run_lanes 2 passes killed piped
"""
        done = subprocess.run(["bash", "-c", script], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertIn("ci: lane passes passed in 0 min", done.stdout)
        self.assertIn("ci: lane killed FAILED (exit 137)", done.stdout)
        self.assertIn("ci: lane piped FAILED (exit 1)", done.stdout)
        self.assertNotIn("[piped] went on", done.stdout)
        self.assertIn("ci: failed: killed piped", done.stdout)

    def test_a_last_line_without_its_newline_is_not_glued_to_the_next(self):
        script = f"""set -euo pipefail
source "{SOURCE}/.ci/lanes"
unended() {{ seq 1 20000; printf 'no newline'; false; }}
run_lanes 2 unended
"""
        done = subprocess.run(["bash", "-c", script], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=60)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        lines = done.stdout.splitlines()
        self.assertEqual([f"[unended] {n}" for n in range(1, 20001)], lines[:20000])
        self.assertEqual(lines[20000:20002], ["[unended] no newline",
                                           "ci: lane unended FAILED (exit 1) after 0 min"])

    def test_ctests_closing_lines_stand_as_ctest_wrote_them(self):
        script = f"""set -euo pipefail
source "{SOURCE}/.ci/lanes"
suite() {{ printf '100%% tests passed, 0 tests failed out of 3\\n\\nTotal Test time (real) =   1.02 sec\\n'; }}
run_lanes 2 suite
"""
        done = subprocess.run(["bash", "-c", script], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)
        lines = done.stdout.splitlines()
        for line in ("100% tests passed, 0 tests failed out of 3",
                     "Total Test time (real) =   1.02 sec"):
            self.assertIn(line, lines)
            self.assertIn("[suite] " + line, lines)

    def test_a_run_cut_short_ends_every_lane_and_says_which(self):
        with tempfile.TemporaryDirectory() as folder:
            marks = os.path.join(folder, "marks")
            script = f"""set -euo pipefail
source "{SOURCE}/.ci/lanes"
builds() {{ sleep 600 & echo $! >>{marks}; echo "building"; wait; }}
tests() {{ sleep 600 & echo $! >>{marks}; echo "testing"; wait; }}
run_lanes 2 builds tests
"""
            process = subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            try:
                seen = read_lines_until(process, {"[builds] building", "[tests] testing"}, 60)
                process.terminate()
                seen += read_lines_until(process, {"ci: lane builds cut: the run ended before it did",
                                                   "ci: lane tests cut: the run ended before it did"}, 60)
                self.assertEqual(process.wait(timeout=60), 128 + signal.SIGTERM, seen)
            finally:
                process.stdout.close()
            with open(marks) as noted:
                sleepers = [int(pid) for pid in noted.read().split()]
            self.assertEqual(len(sleepers), 2)
            # A lane's own child ended with the run, not left behind it.
            deadline = time.monotonic() + 30
            alive = sleepers
            while alive and time.monotonic() < deadline:
                alive = [pid for pid in alive if process_lives(pid)]
                time.sleep(0.05)
            for pid in alive:
                os.kill(pid, signal.SIGKILL)
            self.assertEqual(alive, [], seen)
        self.assertIn("ci: lane builds cut: the run ended before it did", seen)
        self.assertIn("ci: lane tests cut: the run ended before it did", seen)


    def test_a_signal_to_the_whole_process_group_still_names_each_lane_cut(self):
        script = f"""set -euo pipefail
source "{SOURCE}/.ci/lanes"
done_early() {{ echo "over"; }}
builds() {{ echo "building"; sleep 600; }}
tests() {{ echo "testing"; sleep 600; }}
run_lanes 2 done_early builds tests
"""
        process = subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            seen = read_lines_until(process, {"[builds] building", "[tests] testing",
                                              "ci: lane done_early passed in 0 min"}, 60)
            os.killpg(process.pid, signal.SIGTERM)
            seen += read_lines_until(process, {"ci: lane builds cut: the run ended before it did",
                                               "ci: lane tests cut: the run ended before it did"}, 60)
            self.assertEqual(process.wait(timeout=60), 128 + signal.SIGTERM, seen)
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.stdout.close()
        self.assertIn("ci: lane builds cut: the run ended before it did", seen)
        self.assertIn("ci: lane tests cut: the run ended before it did", seen)
        # A lane that printed its end is not named again.
        self.assertNotIn("ci: lane done_early cut: the run ended before it did", seen)


def process_lives(pid):
    """Whether `pid` runs (a zombie left for init to reap does not)."""
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


@unittest.skipUnless(SOURCE, "run by ctest, which names the tree")
class TestTimeLimitTest(unittest.TestCase):
    def test_a_hung_test_fails_by_name_from_every_folder_and_a_declared_limit_holds(self):
        with tempfile.TemporaryDirectory() as folder:
            project = os.path.join(folder, "project")
            os.makedirs(os.path.join(project, "sub"))
            with open(os.path.join(project, "CMakeLists.txt"), "w") as lists:
                lists.write(f"""cmake_minimum_required(VERSION 3.25)
project(limits NONE)
enable_testing()
include({SOURCE}/cmake/TestTimeLimit.cmake)
add_test(NAME hangs COMMAND sleep 600)
add_test(NAME declares_more COMMAND sleep 3)
set_tests_properties(declares_more PROPERTIES TIMEOUT 60)
# An argument holding a list, and an empty one, reach the test as they were given.
add_test(NAME keeps_arguments COMMAND sh -c "test \\"$1\\" = 'a;b' && test -z \\"$2\\"" x "a;b" "")
add_subdirectory(sub)
""")
            with open(os.path.join(project, "sub", "CMakeLists.txt"), "w") as lists:
                lists.write("add_test(NAME hangs_below COMMAND sleep 600)\n")
            build = os.path.join(folder, "build")
            done = subprocess.run([CMAKE, "-S", project, "-B", build, "-DPROJECT_TEST_TIMEOUT=2"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)
            ctest = os.path.join(os.path.dirname(CMAKE), "ctest")
            for test_dir, hung in ((build, "hangs"), (os.path.join(build, "sub"), "hangs_below")):
                start = time.monotonic()
                done = subprocess.run([ctest, "--test-dir", test_dir, "-j", "4"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                      timeout=120)
                self.assertLess(time.monotonic() - start, 60, done.stdout)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertRegex(done.stdout, hung + r" \.+\*\*\*Timeout")
        self.assertRegex(done.stdout, r"hangs_below \.+\*\*\*Timeout")

    @unittest.skipUnless(BUILD, "run by ctest, which names the build")
    def test_every_test_of_the_build_has_its_limit(self):
        # The tests of a GoogleTest binary are listed from the built binary; ctest lists them all.
        done = subprocess.run([os.path.join(os.path.dirname(CMAKE), "ctest"), "--test-dir", BUILD,
                               "--show-only=json-v1"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        tests = json.loads(done.stdout)["tests"]
        self.assertGreater(len(tests), 0)
        unlimited = [test["name"] for test in tests
                     if not any(prop["name"] == "TIMEOUT" and float(prop["value"]) > 0
                                for prop in test.get("properties", []))]
        self.assertEqual(unlimited, [])


if __name__ == "__main__":
    unittest.main()
