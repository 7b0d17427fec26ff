#!/usr/bin/env python3
"""Writes the engine's canonical face mesh as C++ tables.

The mesh is a disc in texture space: a centre vertex, five rings and a border ring of 32
vertices (357 vertices, 680 triangles: index set 0), and an outer ring of 96 vertices that only
the second pair of index sets reaches; those leave out the centre and the first ring instead
(413 vertices, 664 triangles). Sets 1 and 3 are sets 0 and 2 wound the other way. Every vertex
of set 0 has a u of its own, so the texture-space lookup grid has one strip per vertex.
Positions lie on a unit sphere cap scaled to a face, normals are the sphere's.
"""

import argparse
import math
import struct

INNER_RINGS = [39, 66, 73, 73, 73]  # with the centre: 325 interior vertices
BORDER = 32
OUTER = 96
RADII = [0.12, 0.28, 0.45, 0.62, 0.79, 0.93, 1.0]  # the five rings, the border, the outer ring
FACE_SCALE = 0.1


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def ring_points(count, radius, phase):
    return [(radius * math.cos(phase + 2 * math.pi * i / count),
             radius * math.sin(phase + 2 * math.pi * i / count)) for i in range(count)]


def signed_area(a, b, c):
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]))


def counter_clockwise(points, triangle):
    a, b, c = triangle
    return (a, b, c) if signed_area(points[a], points[b], points[c]) > 0 else (a, c, b)


def angle_of(point):
    return math.atan2(point[1], point[0])


def zipper(points, inner, outer):
    """Triangles of the band between two concentric rings of vertex indices, CCW."""
    base = angle_of(points[inner[0]])
    n, m = len(inner), len(outer)
    inner_angles = [2 * math.pi * i / n for i in range(n + 1)]
    relative = {v: (angle_of(points[v]) - base) % (2 * math.pi) for v in outer}
    ordered = sorted(outer, key=lambda v: relative[v])
    last = ordered[-1]
    outer_seq = [last] + ordered
    outer_angles = [relative[last] - 2 * math.pi] + [relative[v] for v in ordered]
    triangles = []
    i = j = 0
    while i < n or j < m:
        if j == m or (i < n and inner_angles[i + 1] < outer_angles[j + 1]):
            triangles.append((inner[i % n], inner[(i + 1) % n], outer_seq[j]))
            i += 1
        else:
            triangles.append((inner[i % n], outer_seq[j + 1], outer_seq[j]))
            j += 1
    return [counter_clockwise(points, t) for t in triangles]


def build():
    points = [(0.0, 0.0)]
    rings = []
    counts = INNER_RINGS + [BORDER, OUTER]
    for k, (count, radius) in enumerate(zip(counts, RADII)):
        first = len(points)
        points += ring_points(count, radius, 0.1 + 0.37 * k)
        rings.append(list(range(first, first + count)))
    centre_fan = [counter_clockwise(points, (0, rings[0][i], rings[0][(i + 1) % len(rings[0])]))
                  for i in range(len(rings[0]))]
    bands = [zipper(points, rings[k], rings[k + 1]) for k in range(len(rings) - 1)]
    set0 = centre_fan + [t for band in bands[:-1] for t in band]
    set2 = [t for band in bands[1:] for t in band]
    return points, set0, set2


def check(points, set0, set2):
    assert len(points) == 453, len(points)
    assert len(set0) == 680 and len(set2) == 664, (len(set0), len(set2))
    for triangle in set0 + set2:
        assert signed_area(*(points[v] for v in triangle)) > 0, triangle
    border = [points[v] for v in range(325, 357)]
    disc = sum(signed_area((0, 0), border[i], border[(i + 1) % 32]) for i in range(32))
    covered = sum(signed_area(*(points[v] for v in t)) for t in set0)
    assert abs(disc - covered) < 1e-9, (disc, covered)
    used = sorted({v for t in set0 for v in t})
    assert used == list(range(357))
    assert len({f32(0.5 + 0.48 * points[v][0]) for v in used}) == 357
    assert len({v for t in set2 for v in t}) == 413


def float_literal(value):
    text = "%.9g" % value
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def floats(values):
    return ",\n".join("    " + ", ".join(float_literal(v) for v in values[i:i + 6])
                      for i in range(0, len(values), 6))


def indices(values):
    return ",\n".join("    " + ", ".join(str(v) for v in values[i:i + 12])
                      for i in range(0, len(values), 12))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpp", required=True)
    args = parser.parse_args()
    points, set0, set2 = build()
    check(points, set0, set2)
    positions, uvs, normals = [], [], []
    for x, y in points:
        z = math.sqrt(max(0.0, 1.0 - x * x - y * y))
        positions += [FACE_SCALE * x, FACE_SCALE * y, FACE_SCALE * z]
        length = math.sqrt(x * x + y * y + z * z)
        normals += [x / length, y / length, z / length]
        uvs += [0.5 + 0.48 * x, 0.5 + 0.48 * y]
    flat = lambda tris: [v for t in tris for v in t]
    reverse = lambda tris: [(a, c, b) for a, b, c in tris]
    tables = [
        ("float", "kFaceMeshPositions", floats(positions), len(positions)),
        ("float", "kFaceMeshTexCoords", floats(uvs), len(uvs)),
        ("float", "kFaceMeshNormals", floats(normals), len(normals)),
        ("uint16_t", "kFaceMeshIndices0", indices(flat(set0)), 3 * len(set0)),
        ("uint16_t", "kFaceMeshIndices1", indices(flat(reverse(set0))), 3 * len(set0)),
        ("uint16_t", "kFaceMeshIndices2", indices(flat(set2)), 3 * len(set2)),
        ("uint16_t", "kFaceMeshIndices3", indices(flat(reverse(set2))), 3 * len(set2)),
    ]
    with open(args.cpp, "w") as out:
        out.write("// Generated by tools/facemesh/generate_face_mesh.py; do not edit.\n")
        out.write('#include "effects-framework/scene/face/FaceMeshTables.h"\n\n')
        out.write("namespace plimo::fx::facemesh {\n\n")
        for kind, name, body, count in tables:
            out.write("const %s %s[%d] = {\n%s};\n\n" % (kind, name, count, body))
        out.write("}  // namespace plimo::fx::facemesh\n")


if __name__ == "__main__":
    main()
