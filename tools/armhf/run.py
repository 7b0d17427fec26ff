"""Builds the chosen test programs of build/ for 32-bit ARM and runs their cases under qemu-arm.

run.py <top> <out> <sysroot> <regex>; scripts/test-armhf prepares the root and calls it.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import replay  # noqa: E402

FOLDERS = ("client", "messageruntime", "GraphStore", "profiler")
# The loader's own list of library folders comes from ld.so.cache, which the root has none of:
# qemu-arm sets the root's folder for the program (a path inside the root, as -L maps it).
LIBRARY_PATH = "/usr/lib/" + replay.TRIPLE
PROGRAM = re.compile(r"^((%s)/([^:]*/)?tests/[^/:]+): CXX_EXECUTABLE_LINKER" % "|".join(FOLDERS))


def main(top, out, sysroot, pattern):
    build = os.path.join(top, "build")
    jobs = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4"))
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True,
                             text=True, check=True).stdout
    programs = [m.group(1) for m in map(PROGRAM.match, targets.splitlines())
                if m and re.search(pattern, os.path.basename(m.group(1)))]
    if not programs:
        sys.exit("test-armhf: no test program matches " + pattern)
    # The host programs that match, and only what they need: their build writes the generated
    # sources, and ctest lists their cases.
    subprocess.run(["cmake", "--build", build, "-j", str(jobs), "--target"] + programs, check=True)

    # The test cases of this run as ctest lists them: command, environment, folder and timeout.
    listing = json.loads(subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
        check=True).stdout)
    tests = {}
    for test in listing["tests"]:
        command = test.get("command") or []
        if not command:
            continue
        program = os.path.relpath(command[0], build)
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if program not in programs:
            continue
        if set(props.get("LABELS", [])) & {"gl", "jvm", "bench"}:
            continue
        tests.setdefault(program, []).append({
            "name": test["name"], "arguments": command[1:],
            "environment": props.get("ENVIRONMENT", []),
            "directory": props.get("WORKING_DIRECTORY", os.path.dirname(command[0])),
            "timeout": float(props.get("TIMEOUT", 600))})

    cross = replay.Cross(build, out, sysroot, shutil.which("ccache"))
    compiles, stale, steps, seen = [], [], [], set()
    for program in tests:
        text = subprocess.run(["ninja", "-C", build, "-t", "commands", program],
                              capture_output=True, text=True, check=True).stdout
        for line in text.splitlines():
            if not line or line in seen:
                continue
            seen.add(line)
            compiled = cross.compile(line)
            if compiled:
                words, host_object = compiled
                compiles.append(words)
                target = words[words.index("-o") + 1]
                # The host build has followed the headers: an object it left alone is up to date.
                if (not os.path.exists(target) or
                        os.path.getmtime(target) < os.path.getmtime(host_object)):
                    stale.append(words)
                continue
            linked = cross.link(line)
            if linked:
                steps.append(linked)
            # Other steps generate sources; the host build has made them.

    def compile_one(words):
        os.makedirs(os.path.dirname(words[words.index("-o") + 1]), exist_ok=True)
        return subprocess.run(words, cwd=build, capture_output=True, text=True)

    failed = False
    with ThreadPoolExecutor(jobs) as pool:
        for result in pool.map(compile_one, stale):
            if result.returncode != 0:
                failed = True
                sys.stderr.write(result.stdout + result.stderr)
    if failed:
        sys.exit("test-armhf: compilation failed")
    for pieces in steps:
        for words in pieces:
            if "-o" in words:
                os.makedirs(os.path.join(out, os.path.dirname(words[words.index("-o") + 1])),
                            exist_ok=True)
            result = subprocess.run(words, cwd=out, capture_output=True, text=True)
            if result.returncode != 0:
                sys.stderr.write(result.stdout + result.stderr)
                sys.exit("test-armhf: failed: " + " ".join(words[:8]) + " ...")

    # The kernel hands a 32-bit ARM program to qemu only through a binfmt registration, which
    # this script does not make: a program that the tests start (a child program, or a test
    # program starting itself again for a death test) is started through a wrapper script that
    # runs it under qemu-arm, over the armhf root, with the wrapper's path as its argv[0].
    def wrap(wrapper, binary):
        with open(wrapper, "w") as script:
            script.write('#!/bin/sh\nexec qemu-arm -L %s -E LD_LIBRARY_PATH=%s -0 "$0" %s "$@"\n'
                         % (shlex.quote(sysroot), LIBRARY_PATH, shlex.quote(binary)))
        os.chmod(wrapper, 0o755)

    wrapped = set()
    for words in compiles:
        for value in re.findall(r'"(' + re.escape(out) + r'/[^"]+)"', " ".join(words)):
            library = re.search(r"\.so(\.[0-9]+)*$", value)
            if os.path.isfile(value) and not library and value not in wrapped:
                os.replace(value, value + ".arm")
                wrap(value, value + ".arm")
                wrapped.add(value)
    for program in tests:
        wrap(os.path.join(out, program) + ".qemu", os.path.join(out, program))

    counts = {"passed": 0, "failed": 0, "skipped": 0, "not run": 0}
    for program in tests:
        if "ARM" not in subprocess.run(["file", "-L", os.path.join(out, program)],
                                       capture_output=True, text=True).stdout:
            sys.exit("test-armhf: " + program + " is not a 32-bit ARM program")
    with ThreadPoolExecutor(jobs) as pool:
        running = {program: [pool.submit(run_case, build, out, program, case) for case in cases]
                   for program, cases in tests.items()}
        for program, cases in tests.items():
            results = [future.result() for future in running[program]]
            mine = {kind: 0 for kind in counts}
            log_path = os.path.join(out, program + ".log")
            with open(log_path, "w") as log:
                for case, (kind, text) in zip(cases, results):
                    mine[kind] += 1
                    if kind != "passed":
                        log.write("==== " + kind + " " + case["name"] + "\n" + text + "\n")
            for kind in counts:
                counts[kind] += mine[kind]
            others = ", ".join(str(mine[k]) + " " + k for k in ("skipped", "not run") if mine[k])
            if mine["failed"]:
                print("FAILED", program, "(%d of %d cases), see %s" % (mine["failed"], len(cases),
                                                                      log_path))
                for case, (kind, _) in zip(cases, results):
                    if kind == "failed":
                        print("  failed", case["name"])
            else:
                print("passed", program,
                      "(%d cases%s)" % (len(cases), ", " + others if others else ""))
    print("test-armhf: %d passed, %d failed, %d skipped, %d not run under qemu-user" %
          (counts["passed"], counts["failed"], counts["skipped"], counts["not run"]))
    return 1 if counts["failed"] else 0


def run_case(build, out, program, case):
    """One case in a process of its own under qemu-arm, as ctest runs it. A case whose program
    starts a 32-bit ARM program by another path than the wrappers cannot run here ("not run")."""
    directory = os.path.join(out, os.path.relpath(case["directory"], build))
    os.makedirs(directory, exist_ok=True)
    env = dict(os.environ)
    env.update(entry.split("=", 1) for entry in case["environment"])
    # The emulator runs the programs many times slower: the test transport's time limit of one
    # attempt stretches to match.
    env.setdefault("FILESYNC_TEST_TIME_SCALE", "10")
    try:
        result = subprocess.run([os.path.join(out, program) + ".qemu"] + case["arguments"],
                                cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=case["timeout"])
        text = result.stdout.decode(errors="replace")
        code = result.returncode
    except subprocess.TimeoutExpired as timeout:
        text = (timeout.stdout or b"").decode(errors="replace") + "\n(timed out)\n"
        code = "timeout"
    if code == 0:
        return ("skipped" if "[  SKIPPED ]" in text else "passed"), text
    if "Exec format error" in text:
        return "not run", text
    return "failed", text


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
