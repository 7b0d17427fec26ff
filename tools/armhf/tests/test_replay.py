"""The armhf replay over the commands the build writes: its words are the shell's, its run paths
the ones the host linker wrote, its compiles the host's with the cross target."""

import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import replay  # noqa: E402

BUILD = os.environ.get("ARMHF_BUILD")
NINJA = os.environ.get("ARMHF_NINJA", "ninja")
OUT, SYSROOT = "/tmp/armhf-out", "/tmp/armhf-out/sysroot"


def sh_split(commands):
    """The words /bin/sh makes of each command, as the build's commands run."""
    script = "".join("printf '%%s\\0' %s; printf '\\1\\0'\n" % c for c in commands)
    text = subprocess.run(["sh"], input=script, capture_output=True, text=True, check=True).stdout
    groups, words = [], []
    for word in text.split("\0")[:-1]:
        if word == "\1":
            groups.append(words)
            words = []
        else:
            words.append(word)
    return groups


class ShWordsTest(unittest.TestCase):
    def test_words_are_the_shells(self):
        lines = [
            r'c++ -o a -Wl,-rpath,"\$ORIGIN/../../platform/softerror:\$ORIGIN/../android" b.o',
            r'c++ -DPATH=\"/x/build/helper\" -DNAME=\"a\ b\" -c x.cpp',
            r"""c++ '-DQ="a b"' "-DR=\"c\"" "back\\slash" "keep\z" x\ y "" z""",
            "c++  -a\t-b   -c",
            r'c++ -Wl,-rpath,"\$ORIGIN/../"',
        ]
        for line, expected in zip(lines, sh_split(lines)):
            with self.subTest(line=line):
                self.assertEqual(replay.sh_words(line), expected)

    def test_what_the_shell_would_expand_is_an_error(self):
        for line in ['c++ -Wl,-rpath,"$ORIGIN"', "c++ $HOME", "c++ `x`", "a; b", "a | b",
                     "c++ *.o", 'c++ "open', "c++ 'open"]:
            with self.subTest(line=line):
                with self.assertRaises(ValueError):
                    replay.sh_words(line)


@unittest.skipUnless(BUILD and os.path.exists(os.path.join(BUILD or "", "build.ninja")),
                     "needs the Ninja build folder (ARMHF_BUILD)")
class BuildCommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        text = subprocess.run([NINJA, "-C", BUILD, "-t", "commands", "all"],
                              capture_output=True, text=True, check=True).stdout
        cls.links = sorted({line for line in text.splitlines() if line.startswith(": && ")})
        cls.symlinks = sorted({line for line in text.splitlines()
                               if line.startswith(replay.SYMLINK_LIBRARY)})
        with open(os.path.join(BUILD, "compile_commands.json")) as commands:
            cls.compiles = [entry["command"] for entry in json.load(commands)]
        cls.cross = replay.Cross(BUILD, OUT, SYSROOT)

    def test_link_lines_split_as_the_shell_does(self):
        pieces = [p for line in self.links for p in line.split(" && ") if p.strip() != ":"]
        expected = iter(sh_split(pieces))
        for line in self.links:
            for words in replay.link_pieces(line):
                self.assertEqual(words, next(expected), line)

    def test_cross_links_carry_the_run_paths_the_host_linker_wrote(self):
        checked = 0
        for line in self.links:
            for words in self.cross.link(line):
                if not words[0].startswith("clang") or "-o" not in words:
                    continue
                output = words[words.index("-o") + 1]  # relative: the links run in the folder
                host = os.path.join(BUILD, output)
                if not os.path.exists(host):
                    continue
                dynamic = subprocess.run(["readelf", "-d", host], capture_output=True,
                                         text=True).stdout
                written = re.search(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
                with self.subTest(output=output):
                    self.assertEqual(":".join(replay.rpath_of(words)) or None,
                                     written.group(1) if written else None, line)
                checked += 1
        if not checked:
            self.skipTest("nothing linked in the build folder yet")

    def test_a_versioned_librarys_load_names_are_made_in_the_cross_tree(self):
        for line in self.symlinks:
            with self.subTest(line=line):
                steps = self.cross.link(line)
                self.assertIsNotNone(steps, line)
                self.assertEqual(steps[0][:3], ["/usr/bin/cmake", "-E", "cmake_symlink_library"])
                self.assertFalse([w for w in steps[0] if BUILD + "/" in w])

    def test_cross_links_use_the_cross_tools_and_the_armhf_libraries(self):
        for line in self.links:
            for words in self.cross.link(line):
                with self.subTest(words=words[:6]):
                    self.assertNotIn(words[0], ("/usr/bin/c++", "/usr/bin/cc", "/usr/bin/ar"))
                    self.assertFalse([w for w in words if replay.HOST_LIBS in w])
                    self.assertFalse([w for w in words if BUILD + "/" in w])

    def test_compiles_are_the_hosts_with_the_cross_target(self):
        split = sh_split(self.compiles)
        for line, host in zip(self.compiles, split):
            compiled = self.cross.compile(line)
            with self.subTest(line=line[:200]):
                self.assertIsNotNone(compiled)
                words, host_object = compiled
                self.assertEqual(words[:2], ["clang++", "--target=arm-linux-gnueabihf"])
                host = [w for w in host if w != "/usr/bin/ccache"]
                at = host.index("-o") + 1
                self.assertEqual(host_object, os.path.join(BUILD, host[at]))
                self.assertEqual(words[words.index("-o") + 1], os.path.join(OUT, host[at]))
                # Every other word is the host's, but for outside headers, which come from the
                # root, and built files named to the code, which are the cross build's.
                rest = words[len(words) - len(host) + 1:]
                for mine, theirs in zip(rest, host[1:]):
                    if theirs == host[at]:
                        continue
                    self.assertIn(mine, (theirs,
                                         theirs.replace('"' + BUILD + "/", '"' + OUT + "/"),
                                         re.sub(r"^(-I)?/usr/include/",
                                                r"\g<1>" + SYSROOT + "/usr/include/", theirs),
                                         re.sub(r"^(-I)?" + replay.HOST_LIBS,
                                                r"\g<1>" + SYSROOT + "/usr/lib/" + replay.TRIPLE
                                                + "/", theirs)))

if __name__ == "__main__":
    unittest.main()
