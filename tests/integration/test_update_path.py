"""The self-update facility of the real shell installs over the program path taken at start, also
when another tool replaced the program file meanwhile (/proc/self/exe then ends in " (deleted)")."""
import json
import os
import shutil
import tempfile
import unittest

import procs
import update_server
from apptest import Desktop, wait_for

PROBE = os.path.join(os.environ.get("ZOLT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build")),
                     "tests", "update_probe")
PACKAGE = b"#!/bin/sh\necho 0.3.0\n"


class ReplacedProgramFileTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zolt-update-path-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        procs.end_at_cleanup(self.addCleanup)
        self.ca, cert, key = update_server.make_certificates(self.tmp)
        self.pubkey = update_server.make_minisign_key(self.tmp, "release")
        package = os.path.join(self.tmp, "zolt-tray-0.3.0")
        with open(package, "wb") as f:
            f.write(PACKAGE)
        signature = update_server.sign(self.tmp, "release", package, update_server.release_comment("0.3.0"))
        self.server = update_server.UpdateServer(cert, key, {}, 0).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        base = f"https://127.0.0.1:{self.server.port}"
        manifest = {"version": "0.3.0", "platforms": {
            "linux-x86_64": {"url": base + "/download/zolt-tray-0.3.0", "signature": signature}}}
        self.server.routes = lambda: {"/releases/latest/latest.json": {"status": 200, "body": json.dumps(manifest)},
                                      "/download/zolt-tray-0.3.0": {"status": 200, "file": package}}
        self.endpoint = base + "/releases/latest/latest.json"
        self.program = os.path.join(self.tmp, "app", "zolt-tray")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy2(PROBE, self.program)

    def test_the_update_replaces_the_path_taken_at_start(self):
        go = os.path.join(self.tmp, "go")
        with Desktop() as desk:
            app = desk.start_app(args=["--hidden"], binary=self.program, data_dir=self.tmp, env={
                "ZOLT_PROBE_ENDPOINT": self.endpoint, "ZOLT_PROBE_PUBKEY": self.pubkey, "ZOLT_PROBE_CA": self.ca,
                "ZOLT_PROBE_GO": go})
            wait_for(lambda: "waiting" in app.stderr(), message="the probe to start")
            # Another tool puts a new file in place, as a package manager does.
            shutil.copy2(PROBE, self.program + ".new")
            os.rename(self.program + ".new", self.program)
            self.assertTrue(os.readlink(f"/proc/{app.pid}/exe").endswith(" (deleted)"))
            open(go, "w").close()
            self.assertEqual(app.wait(), 0)
            self.assertEqual(app.stderr(), "zolt probe: waiting\nzolt probe: installed\n")
        with open(self.program, "rb") as f:
            self.assertEqual(f.read(), PACKAGE)
        self.assertEqual(os.listdir(os.path.dirname(self.program)), ["zolt-tray"])


if __name__ == "__main__":
    unittest.main()
