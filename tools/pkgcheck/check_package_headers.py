#!/usr/bin/env python3
"""Checks that every component of the installed lensfamily package brings what its headers need.

For each component X it walks the headers X installs and, transitively, every #include of them
that resolves inside the installed include folder (a quoted one relative to the including header
first). A reached header must be one the consumer can compile and link by naming lensfamily::X
alone: header-only code, or code of a library that X brings (X and the closure of
INTERFACE_LINK_LIBRARIES in the exported targets file). An include the installed tree does not
hold but the build does (a project header left out of the install) is a fault too; one neither
holds is an outside header and is not read.

Whose code a header declares comes from the manifest cmake/Install.cmake writes at configure
time: which install rule copies it (a library's folder, an outside layer's include folder), and
every target's folder, sources and links. The target that lists the header, or a source of the
same name beside it, owns it; else the targets of the nearest enclosing folder, and of several
there the one whose export macro header it includes. Static and object code counts for the shared
libraries that hold it; an interface target's headers need no library, nor the export headers.

With --probe <folder> it also writes a CMake project of one object library per component, whose
one source includes every header the component installs, linked to lensfamily::<component> only:
building it shows that the exported targets bring the include folders and outside headers too.

Usage: check_package_headers.py <manifest> <install prefix> [--probe <folder>]
"""

import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
HEADER = re.compile(r"\.(h|hh|hpp|inc)$")
EXPORTER = re.compile(r"#\s*ifdef\s+(\w+)_EXPORTS\b")
CODE = (".cpp", ".cc", ".c", ".cxx", ".mm")
# What a shared library's code takes in with the targets it links.
EMBEDDED = ("STATIC_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY")
PROPERTIES = re.compile(r"set_target_properties\(lensfamily::(\S+) PROPERTIES\n(.*?)\n\)", re.S)
LINKS = re.compile(r'INTERFACE_LINK_LIBRARIES "([^"]*)"')


def exported_links(targets_file):
    """The project targets each exported target hands its users: name -> [name]."""
    with open(targets_file) as source:
        text = source.read()
    links = {}
    for name, body in PROPERTIES.findall(text):
        found = LINKS.search(body)
        named = []
        for link in found.group(1).split(";") if found else []:
            link = re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", link)
            if link.startswith("lensfamily::"):
                named.append(link[len("lensfamily::"):])
        links.setdefault(name, []).extend(named)
    for name in re.findall(r"add_library\(lensfamily::(\S+) ", text):
        links.setdefault(name, [])
    return links


def closure(component, links):
    seen = set()
    queue = [component]
    while queue:
        name = queue.pop()
        if name not in seen:
            seen.add(name)
            queue.extend(links.get(name, []))
    return seen


def under(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


class Ownership:
    """Whose code a header of the build declares, and which shared libraries hold that code."""

    def __init__(self, manifest):
        self.targets = manifest["targets"]
        self.listed = {}
        self.stems = {}
        for name, target in self.targets.items():
            for source in target["sources"]:
                source = os.path.normpath(source)
                self.listed.setdefault(source, set()).add(name)
                stem, extension = os.path.splitext(source)
                if extension in CODE:
                    self.stems.setdefault(stem, set()).add(name)
        self.holders_of = {name: self._holders(name) for name in self.targets}
        self._exporters = {}
        self._owners = {}

    def _holders(self, name):
        kind = self.targets[name]["type"]
        if kind == "SHARED_LIBRARY":
            return {name}
        if kind not in ("STATIC_LIBRARY", "OBJECT_LIBRARY"):
            return set()
        holders = set()
        for shared, target in self.targets.items():
            if target["type"] == "SHARED_LIBRARY" and self._embeds(shared, name):
                holders.add(shared)
        return holders

    def _embeds(self, shared, name):
        """Whether `shared` links `name` through static, object and interface targets only."""
        seen = set()
        queue = list(self.targets[shared]["links"])
        while queue:
            link = queue.pop()
            if link == name:
                return True
            if link in seen or link not in self.targets:
                continue
            seen.add(link)
            if self.targets[link]["type"] in EMBEDDED:
                queue.extend(self.targets[link]["links"])
        return False

    def exporter(self, path):
        """The target whose export macro the header at `path` defines, if it is an export header."""
        if path not in self._exporters:
            with open(path, errors="replace") as source:
                found = EXPORTER.search(source.read())
            self._exporters[path] = found.group(1) if found else None
        return self._exporters[path]

    def owners(self, path, included=()):
        """The targets that own the header at `path` (a build path) including the build files
        `included`; empty when none does."""
        key = (path, tuple(included))
        if key not in self._owners:
            self._owners[key] = self._find_owners(os.path.normpath(path), included)
        return self._owners[key]

    def _find_owners(self, path, included):
        if path in self.listed:
            return self.listed[path]
        stem = os.path.splitext(path)[0]
        if stem in self.stems:
            return self.stems[stem]
        best = -1
        found = set()
        for name, target in self.targets.items():
            if under(path, target["dir"]) and target["type"] != "EXECUTABLE":
                length = len(target["dir"])
                if length > best:
                    best, found = length, set()
                if length == best:
                    found.add(name)
        if len(found) > 1:
            marked = {self.exporter(header) for header in included} & found
            if marked:
                return marked
        return found

    def verdict(self, path, brought, included=(), user="it"):
        """None when `user`, which links `brought`, may include the header; else why not."""
        owners = self.owners(path, included)
        if not owners:
            return None
        holders = set()
        for name in owners:
            if self.targets[name]["type"] == "INTERFACE_LIBRARY":
                return None
            holders |= self.holders_of[name]
        if holders & brought:
            return None
        names = ", ".join(sorted(owners))
        if holders:
            return "a header of %s (%s), which linking %s does not bring" % (
                names, " or ".join("lib%s" % name for name in sorted(holders)), user)
        return "a header of %s, whose code no installed library holds" % names


class InstalledTree:
    """The installed include folder, each header mapped to the build file it was copied from."""

    def __init__(self, manifest, prefix):
        self.include = os.path.join(prefix, "include")
        self.installs = manifest["installs"]
        self.headers = {}
        for folder, _, files in os.walk(self.include):
            for name in files:
                if HEADER.search(name):
                    path = os.path.relpath(os.path.join(folder, name), self.include)
                    self.headers[path] = self._source_of(path)
        roots = [manifest["source_root"], os.path.join(manifest["binary_root"], "exports")]
        for target in manifest["targets"].values():
            for include in target["includes"]:
                if any(under(include, manifest[root]) for root in ("source_root", "binary_root")):
                    roots.append(include)
        self.build_roots = list(dict.fromkeys(roots))
        self._includes = {}

    def _source_of(self, path):
        """The build file and the owners of the install rules that copy `path`, nearest first."""
        best = None
        for install in self.installs:
            destination = install["destination"]
            if destination and not under(path, destination):
                continue
            rest = path[len(destination):].lstrip("/")
            source = os.path.join(install["source"], rest)
            if os.path.isfile(source):
                depth = len(install["source"])
                if best is None or depth > best[0]:
                    best = (depth, source, {install["owner"]})
                elif depth == best[0]:
                    best[2].add(install["owner"])
        return (best[1], best[2] - {""}) if best else (None, set())

    def includes(self, path):
        """(written include, installed header or None, build file when only the build has it)."""
        if path not in self._includes:
            found = []
            with open(os.path.join(self.include, path), errors="replace") as source:
                for line in source:
                    match = INCLUDE.match(line)
                    if match:
                        found.append(self._resolve(path, match.group(1), match.group(2)))
            self._includes[path] = found
        return self._includes[path]

    def build_includes(self, path):
        """The build files of the installed headers that `path` includes."""
        return [self.headers[header][0] for _, header, _ in self.includes(path)
                if header and self.headers[header][0]]

    def read(self):
        return len(self._includes)

    def _resolve(self, path, quoted, angled):
        written = quoted or angled
        candidates = [written]
        if quoted:
            candidates.insert(0, os.path.normpath(os.path.join(os.path.dirname(path), quoted)))
        for candidate in candidates:
            if candidate in self.headers:
                return ('"%s"' % written if quoted else "<%s>" % written), candidate, None
        build_path = self.headers[path][0]
        roots = list(self.build_roots)
        if quoted and build_path:
            roots.insert(0, os.path.dirname(build_path))
        for root in roots:
            candidate = os.path.join(root, written)
            if os.path.isfile(candidate):
                return ('"%s"' % written if quoted else "<%s>" % written), None, candidate
        return None, None, None


def component_headers(tree, ownership, component):
    """The headers `component` installs: its code's headers, and header-only ones its rules copy."""
    headers = []
    for path, (build_path, installers) in sorted(tree.headers.items()):
        if build_path is None:
            continue
        included = tree.build_includes(path)
        owners = ownership.owners(build_path, included)
        holders = set().union(*(ownership.holders_of[name] for name in owners)) if owners else set()
        if component in holders:
            headers.append(path)
        elif ownership.verdict(build_path, set(), included) is None and component in installers:
            headers.append(path)
    return headers


def check_component(tree, ownership, component, brought):
    """The faults of one component: (including header, written include, what is wrong, chain)."""
    starts = component_headers(tree, ownership, component)
    reached = {path: None for path in starts}
    queue = list(starts)
    faults = {}
    while queue:
        path = queue.pop(0)
        for written, header, build_only in tree.includes(path):
            if written is None:
                continue
            if header is None:
                faults.setdefault((path, written), ("not installed (the build has %s)" % build_only,
                                                    chain(reached, path)))
                continue
            build_path = tree.headers[header][0]
            why = None
            if build_path:
                why = ownership.verdict(build_path, brought, tree.build_includes(header),
                                        "lensfamily::" + component)
            if why:
                faults.setdefault((path, written), (why, chain(reached, path)))
            elif header not in reached:
                reached[header] = path
                queue.append(header)
    return starts, [(path, written, why, route)
                    for (path, written), (why, route) in sorted(faults.items())]


def chain(reached, path):
    route = [path]
    while reached[route[-1]] is not None:
        route.append(reached[route[-1]])
    return list(reversed(route))


def write_probe(folder, headers_of):
    """A CMake project that compiles each component's headers against its exported target alone."""
    os.makedirs(folder, exist_ok=True)
    lines = [
        "cmake_minimum_required(VERSION 3.25)",
        "project(lensfamily_header_probe LANGUAGES C CXX)",
        "set(CMAKE_CXX_STANDARD 17)",
        "set(CMAKE_CXX_STANDARD_REQUIRED ON)",
        "find_package(lensfamily 2.0 CONFIG REQUIRED COMPONENTS %s)" % " ".join(sorted(headers_of)),
    ]
    for component, headers in sorted(headers_of.items()):
        source = "%s.cpp" % component
        text = "".join('#include "%s"\n' % path for path in headers if not path.endswith(".inc"))
        path = os.path.join(folder, source)
        if not os.path.exists(path) or open(path).read() != text:
            with open(path, "w") as out:
                out.write(text)
        lines.append("add_library(probe_%s OBJECT %s)" % (component, source))
        lines.append("target_link_libraries(probe_%s PRIVATE lensfamily::%s)" % (component,
                                                                                   component))
    text = "\n".join(lines) + "\n"
    path = os.path.join(folder, "CMakeLists.txt")
    if not os.path.exists(path) or open(path).read() != text:
        with open(path, "w") as out:
            out.write(text)


def main(argv):
    args = argv[1:]
    probe = None
    if "--probe" in args:
        at = args.index("--probe")
        probe = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(args[0]) as source:
        manifest = json.load(source)
    prefix = args[1]
    links = exported_links(os.path.join(prefix, "lib", "cmake", "lensfamily",
                                        "lensfamilyTargets.cmake"))
    ownership = Ownership(manifest)
    tree = InstalledTree(manifest, prefix)
    failed = False
    headers_of = {}
    for component in manifest["components"]:
        if component not in links:
            print("lensfamily::%s: not in the exported targets" % component)
            failed = True
            continue
        headers, faults = check_component(tree, ownership, component, closure(component, links))
        headers_of[component] = headers
        for path, written, why, route in faults:
            failed = True
            print("lensfamily::%s: %s includes %s, %s" % (component, path, written, why))
            if len(route) > 1:
                print("    reached through %s" % " -> ".join(route))
    if probe:
        write_probe(probe, headers_of)
    count = sum(len(headers) for headers in headers_of.values())
    print("%d components, %d headers they install, %d installed headers read" % (
        len(headers_of), count, tree.read()))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
