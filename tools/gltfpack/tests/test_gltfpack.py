"""The glTF packer on small models written here: layout of the container, buffer views moved onto
the one body, and refused models."""

import base64
import contextlib
import io
import json
import os
import re
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import gltfpack  # noqa: E402


class GltfPackTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write_model(self, model, files=None):
        for name, data in (files or {}).items():
            with open(os.path.join(self.folder.name, name), "wb") as file:
                file.write(data)
        path = os.path.join(self.folder.name, "model.gltf")
        with open(path, "w") as file:
            json.dump(model, file)
        return path

    def unpack(self, packed):
        magic, version, length, content_length, content_format = struct.unpack(
            "<4sIIII", packed[:20])
        self.assertEqual((magic, version, content_format), (b"glTF", 1, 0))
        self.assertEqual(length, len(packed))
        self.assertEqual(content_length % 4, 0)
        content = json.loads(packed[20:20 + content_length].decode("utf-8"))
        return content, packed[20 + content_length:]

    def test_buffers_are_appended_aligned_and_views_point_at_the_body(self):
        inline = "data:application/octet-stream;base64," + base64.b64encode(b"WXYZ").decode()
        path = self.write_model({
            "buffers": {"a": {"uri": "a%20b.bin", "byteLength": 6}, "b": {"uri": inline}},
            "bufferViews": {"va": {"buffer": "a", "byteOffset": 2, "byteLength": 4},
                            "vb": {"buffer": "b", "byteLength": 4}},
            "images": {"i": {"uri": "picture.png"}},
        }, {"a b.bin": b"abcdef"})
        content, body = self.unpack(gltfpack.pack(path))
        self.assertEqual(body, b"abcdef\0\0WXYZ")
        self.assertEqual(content["buffers"], {
            "binary_glTF": {"byteLength": 12, "type": "arraybuffer", "uri": "data:,"}})
        self.assertEqual(content["bufferViews"]["va"]["buffer"], "binary_glTF")
        self.assertEqual(content["bufferViews"]["va"]["byteOffset"], 2)
        self.assertEqual(content["bufferViews"]["vb"]["byteOffset"], 8)
        self.assertEqual(content["extensionsUsed"], ["KHR_binary_glTF"])
        self.assertEqual(content["images"]["i"]["uri"], "picture.png")

    def test_refused_models(self):
        cases = [
            ("missing file", {"buffers": {"a": {"uri": "absent.bin"}}}, OSError),
            ("short data", {"buffers": {"a": {"uri": "a.bin", "byteLength": 9}}}, ValueError),
            ("no uri", {"buffers": {"a": {"byteLength": 1}}}, ValueError),
            ("unknown buffer", {"buffers": {}, "bufferViews": {"v": {"buffer": "x"}}},
             ValueError),
            ("plain data uri", {"buffers": {"a": {"uri": "data:,abc"}}}, ValueError),
            ("version 2.0", {"asset": {"version": "2.0"}, "buffers": [{"uri": "a.bin"}]},
             ValueError),
            ("version 2.0 without buffers", {"asset": {"version": "2.0"}, "scenes": []},
             ValueError),
            ("version 2 as a number", {"asset": {"version": 2}}, ValueError),
            ("version as a flag", {"asset": {"version": True}}, ValueError),
            ("list of buffers", {"buffers": [{"uri": "a.bin"}]}, ValueError),
            ("not an object", [], ValueError),
        ]
        for what, model, error in cases:
            with self.subTest(what):
                path = self.write_model(model, {"a.bin": b"abc"})
                with self.assertRaises(error):
                    gltfpack.pack(path)

    def test_the_command_writes_the_container_or_reports(self):
        path = self.write_model({"buffers": {"a": {"uri": "a.bin"}}}, {"a.bin": b"abcd"})
        output = os.path.join(self.folder.name, "out.glb")
        self.assertEqual(gltfpack.main(["gltfpack", path, output]), 0)
        with open(output, "rb") as file:
            self.assertEqual(self.unpack(file.read())[1], b"abcd")
        self.assertEqual(gltfpack.main(["gltfpack", path + ".missing", output]), 1)
        self.assertEqual(gltfpack.main(["gltfpack"]), 2)

    def test_every_later_version_model_of_the_test_set_is_refused_with_a_line(self):
        folder = "/usr/share/assimp/models/glTF2"
        models = [os.path.join(root, name) for root, _, names in os.walk(folder)
                  for name in names if name.endswith(".gltf")]
        if not models:
            self.skipTest("no glTF 2.0 models in " + folder)
        output = os.path.join(self.folder.name, "out.glb")
        for model in models:
            with self.subTest(model):
                stderr = io.StringIO()
                with contextlib.redirect_stderr(stderr):
                    self.assertEqual(gltfpack.main(["gltfpack", model, output]), 1)
                self.assertRegex(stderr.getvalue(), "^gltfpack: " + re.escape(model) + ": .+\n$")
                self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    unittest.main()
