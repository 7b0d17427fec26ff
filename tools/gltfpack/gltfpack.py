#!/usr/bin/env python3
"""Packs a glTF 1.0 model of separate files into one binary glTF container.

The container holds a 20-byte header ("glTF", version 1, total length, JSON length, format 0),
the JSON content and the binary body. Every buffer of the model is read (a file beside the
.gltf, or a base64 data URI) and appended to the body, 4-byte aligned; the body becomes the one
buffer "binary_glTF" and every buffer view is pointed at it, its offset moved by where its old
buffer now starts. Images and shaders keep their references.

Usage: gltfpack.py <model.gltf> <output.glb>
"""

import base64
import json
import os
import struct
import sys
import urllib.parse

BINARY_BUFFER = "binary_glTF"
EXTENSION = "KHR_binary_glTF"
HEADER_SIZE = 20
ALIGNMENT = 4


def read_buffer(buffer_id, buffer, folder):
    uri = buffer.get("uri")
    if uri is None:
        raise ValueError(f"buffer {buffer_id!r} has no uri")
    if uri.startswith("data:"):
        header, _, payload = uri.partition(",")
        if not header.endswith(";base64"):
            raise ValueError(f"buffer {buffer_id!r}: only base64 data URIs are supported")
        data = base64.b64decode(payload)
    else:
        with open(os.path.join(folder, urllib.parse.unquote(uri)), "rb") as file:
            data = file.read()
    declared = buffer.get("byteLength")
    if declared is not None and declared > len(data):
        raise ValueError(
            f"buffer {buffer_id!r} declares {declared} bytes, its data holds {len(data)}")
    return data


def pad(data, fill):
    return data + fill * (-len(data) % ALIGNMENT)


def check_version(model):
    """Refuses anything but a glTF 1.0 document: later versions keep their objects in lists and
    their binary containers in chunks, which this packer's output cannot hold."""
    if not isinstance(model, dict):
        raise ValueError("not a glTF document (the top level is not an object)")
    asset = model.get("asset", {})
    version = asset.get("version", "1.0") if isinstance(asset, dict) else None
    if isinstance(version, (int, float)) and not isinstance(version, bool) and version == 1:
        return
    if not isinstance(version, str) or not (version == "1" or version.startswith("1.")):
        raise ValueError(f"glTF version {version!r} is not supported: only glTF 1.0 is packed")
    for key in ("buffers", "bufferViews"):
        if not isinstance(model.get(key, {}), dict):
            raise ValueError(f"{key!r} is not an object of ids, as glTF 1.0 has it")


def pack(model_path):
    with open(model_path, "rb") as file:
        model = json.loads(file.read().decode("utf-8"))
    check_version(model)
    folder = os.path.dirname(os.path.abspath(model_path))

    body = b""
    starts = {}
    for buffer_id, buffer in model.get("buffers", {}).items():
        body = pad(body, b"\0")
        starts[buffer_id] = len(body)
        body += read_buffer(buffer_id, buffer, folder)

    for view_id, view in model.get("bufferViews", {}).items():
        buffer_id = view.get("buffer")
        if buffer_id not in starts:
            raise ValueError(f"buffer view {view_id!r} names unknown buffer {buffer_id!r}")
        view["buffer"] = BINARY_BUFFER
        view["byteOffset"] = view.get("byteOffset", 0) + starts[buffer_id]

    model["buffers"] = {
        BINARY_BUFFER: {"byteLength": len(body), "type": "arraybuffer", "uri": "data:,"}
    }
    used = model.setdefault("extensionsUsed", [])
    if EXTENSION not in used:
        used.append(EXTENSION)

    content = pad(json.dumps(model, separators=(",", ":")).encode("utf-8"), b" ")
    length = HEADER_SIZE + len(content) + len(body)
    header = struct.pack("<4sIIII", b"glTF", 1, length, len(content), 0)
    return header + content + body


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        packed = pack(argv[1])
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as error:
        sys.stderr.write(f"gltfpack: {argv[1]}: {error}\n")
        return 1
    temporary = argv[2] + ".tmp"
    with open(temporary, "wb") as file:
        file.write(packed)
    os.replace(temporary, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
