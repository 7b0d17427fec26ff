"""Replays the plain build's compile and link commands for 32-bit ARM.

The commands come from build/ as ninja runs them (through /bin/sh), so the sources, flags and
libraries of each target are listed in one place, the CMake files. Each word is handed to
clang with --target=arm-linux-gnueabihf over a root of armhf packages (sysroot/), with lld and
llvm-ar, so nothing on the machine is installed or removed for the cross build.
"""

import os

TRIPLE = "arm-linux-gnueabihf"
HOST_LIBS = "/usr/lib/x86_64-linux-gnu/"

# The build step that gives a versioned shared library the names it is loaded by.
SYMLINK_LIBRARY = "/usr/bin/cmake -E cmake_symlink_library "


def sh_words(line):
    """Splits one command as /bin/sh does: quotes and backslashes, no expansions.

    Inside double quotes a backslash escapes only $ ` " \\ and a newline (shlex keeps it before
    $, which turned the run paths' \\$ORIGIN into a literal \\$ORIGIN). An expansion the shell
    would make ($name, `...`, globs) is not something a build line holds; it is an error here
    rather than a word that differs from what the host build used.
    """
    words, word, in_word = [], [], False
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if c in " \t\n":
            if in_word:
                words.append("".join(word))
                word, in_word = [], False
            i += 1
            continue
        in_word = True
        if c == "'":
            end = line.find("'", i + 1)
            if end < 0:
                raise ValueError("unterminated ' in: " + line)
            word.append(line[i + 1:end])
            i = end + 1
        elif c == '"':
            i += 1
            while True:
                if i >= n:
                    raise ValueError('unterminated " in: ' + line)
                c = line[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\" and i + 1 < n and line[i + 1] in '$`"\\\n':
                    if line[i + 1] != "\n":
                        word.append(line[i + 1])
                    i += 2
                    continue
                if c in "$`":
                    raise ValueError("expansion in: " + line)
                word.append(c)
                i += 1
        elif c == "\\":
            if i + 1 < n and line[i + 1] != "\n":
                word.append(line[i + 1])
            i += 2
        elif c in "$`*?[;|<>()&":
            raise ValueError("shell syntax %r in: %s" % (c, line))
        else:
            word.append(c)
            i += 1
    if in_word:
        words.append("".join(word))
    return words


def link_pieces(line):
    """The commands of one ninja archive or link line, ': && cmd && cmd && :'."""
    pieces = []
    for piece in line.split(" && "):
        words = sh_words(piece)
        if words not in ([], [":"]):
            pieces.append(words)
    return pieces


class Cross:
    """Turns host commands of build/ into cross commands writing into out/."""

    def __init__(self, build, out, sysroot, launcher=None):
        self.build = build.rstrip("/")
        self.out = out.rstrip("/")
        self.sysroot = sysroot.rstrip("/")
        # Header-only packages (no armhf build of their own) come from the machine, after the
        # root's headers, as Debian's cross compilers search /usr/include last.
        target = ["--target=" + TRIPLE, "--sysroot=" + self.sysroot, "-idirafter", "/usr/include"]
        # The host build's options are GCC's: one clang lacks (-fkeep-inline-functions) is no
        # warning of the code's under -Werror.
        target += ["-Wno-unknown-warning-option", "-Wno-ignored-optimization-argument"]
        self.tools = {
            "/usr/bin/c++": ["clang++"] + target,
            "/usr/bin/cc": ["clang"] + target,
            "/usr/bin/ar": ["llvm-ar"],
            "/usr/bin/ranlib": ["llvm-ranlib"],
        }
        self.link_flags = ["-fuse-ld=lld"]
        # The compiler launcher of the host build (ccache), for the cross compiles too.
        self.launcher = [launcher] if launcher else []

    def _outside(self, word):
        # Outside headers and libraries come from the armhf root.
        for flag in ("", "-I", "-L"):
            if word.startswith(flag + "/usr/include/"):
                return flag + self.sysroot + word[len(flag):]
            if word.startswith(flag + HOST_LIBS):
                return flag + self.sysroot + "/usr/lib/%s/" % TRIPLE + word[len(flag + HOST_LIBS):]
        return word

    def command(self, words, links=False):
        """The cross form of one host command, or None if it runs no compiler or archiver.

        The host build's -Werror stays: the project's code compiles without a warning of clang's.
        """
        words = [w for w in words if w != "/usr/bin/ccache"]
        if not words or words[0] not in self.tools:
            return None
        tool = self.tools[words[0]]
        rest = [self._outside(w) for w in words[1:]]
        if links and tool[0].startswith("clang"):
            rest = self.link_flags + rest
        return tool + rest

    def compile(self, line):
        """(cross words, host object) of a compile line, or None if the line compiles nothing.

        Compiles run in build/ (their sources and include paths are relative to it); the object
        goes to the same place under out/.
        """
        first = line.split(" ", 1)[0]
        if first != "/usr/bin/ccache" and first not in self.tools:
            return None
        words = sh_words(line)
        if "-c" not in words or "-o" not in words:
            return None
        at = words.index("-o") + 1
        host_object = words[at]
        cross = self.command(words)
        if cross is None:
            return None
        at = cross.index("-o") + 1
        cross[at] = os.path.join(self.out, host_object)
        cross = self.launcher + cross
        # Paths of built files handed to the code as strings (a child program, a plugin) point
        # into out/; include paths stay in build/, where the generated headers are.
        quoted = '"' + self.build + "/"
        cross = [w.replace(quoted, '"' + self.out + "/") for w in cross]
        return cross, os.path.join(self.build, host_object)

    def link(self, line):
        """The cross commands of an archive or link line, to run in out/, or None.

        A shared library with a version is linked under its full name; the names it is loaded
        by (its SONAME, and the plain one) come from a step of their own.
        """
        if not line.startswith(": &&") and not line.startswith(SYMLINK_LIBRARY):
            return None
        # Relative inputs and outputs are found in out/, where these commands run.
        line = line.replace(self.build + "/", self.out + "/")
        return [self.command(words, links=True) or words for words in link_pieces(line)]


def rpath_of(words):
    """The run paths a link command gives its output (-Wl,-rpath,A:B), in order."""
    paths = []
    for word in words:
        if word.startswith("-Wl,-rpath,"):
            paths.extend(word[len("-Wl,-rpath,"):].split(":"))
    return paths
