"""The request generator: what it writes for a class, and the definition faults it refuses."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "fenwelapigen.py")


def generate(definition):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "api.def")
        with open(path, "w") as out:
            out.write(definition)
        result = subprocess.run([sys.executable, GENERATOR, "--def", path, "--out", folder],
                                capture_output=True, text=True)
        files = {}
        if result.returncode == 0:
            for name in ("fenwel_api.h", "fenwel_api.cpp"):
                with open(os.path.join(folder, name)) as source:
                    files[name] = source.read()
        return result, files


class GeneratorTest(unittest.TestCase):
    def test_parameters_are_written_in_name_order_with_the_shared_five(self):
        result, files = generate(
            "request FilesGetRequest files NewGet GET files/{fileId} none zeta:bool alpha:int64=7\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        source = files["fenwel_api.cpp"]
        order = [source.index('query.Add("%s"' % name) for name in
                 ("alpha", "errorRecovery", "mutationPrecondition", "openFenwel", "reason",
                  "syncType", "zeta")]
        self.assertEqual(order, sorted(order))
        self.assertIn("int64_t alpha_ = 7;", files["fenwel_api.h"])
        self.assertIn('if (name == "fileId")', source)

    def test_definition_faults_are_refused_with_their_line(self):
        cases = {
            "request A r NewGet GET a none x:float\n": "unknown type",
            "request A r NewGet GET a/{b}/{c} none\n": "more than one path variable",
            "request A r NewGet GET a none reason:string\n": "repeated parameter",
            "request A r NewGet GET a blob\n": "unknown body",
            "thing A\n": "unknown line kind",
        }
        for definition, reason in cases.items():
            result, _ = generate(definition)
            self.assertNotEqual(result.returncode, 0, definition)
            self.assertIn(":1: " + reason, result.stderr)

    def test_the_shipped_definition_has_seventeen_requests(self):
        shipped = os.path.join(HERE, "..", "..", "..", "client", "fenwel_api", "fenwel_api.def")
        with open(shipped) as source:
            result, files = generate(source.read())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files["fenwel_api.h"].count(" : public FenwelApiRequest {"), 17)


if __name__ == "__main__":
    unittest.main()
