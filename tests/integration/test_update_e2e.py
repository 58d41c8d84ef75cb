"""The self-update of the real program: a build pointed at a loopback HTTPS release server and a
test key finds a newer release, installs it over its own program file and restarts hidden into it;
a download cut short leaves nothing beside the program. The release program, told by its environment
to use that server and key, keeps its own.

The program is the build tree's updater-e2e/zolt-tray: the release program's objects with the
updater's settings compiled again, and the keys and certificates it was built with beside it in
updater-e2e/fixture (the server certificate is renewed in place on every run). The release program
is the build's zolt-tray."""
import base64
import fcntl
import json
import os
import re
import shutil
import signal
import stat
import time
import unittest

import sni
import update_server
from apptest import APP, AppTestCase, Desktop, port_is_free, wait_for
from update_e2e_fixture import ENDPOINT, PORT

BUILD = os.path.join(os.environ.get("ZOLT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build")),
                     "updater-e2e")
FIXTURE = os.path.join(BUILD, "fixture")

# The "new release": records how it was started, so the test can see the restart went into it,
# and which descriptors it was handed.
NEW_RELEASE = b"""#!/bin/sh
(ls -l /proc/$$/fd) > "$ZOLT_E2E_MARKER.fds"
{ echo "ZOLT_TRAY_HIDDEN=${ZOLT_TRAY_HIDDEN-unset}"; for a in "$@"; do echo "arg $a"; done; } > "$ZOLT_E2E_MARKER"
"""


class SelfUpdateTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        if not port_is_free(PORT):
            raise unittest.SkipTest(f"port {PORT} is taken")
        update_server.make_certificates(FIXTURE)
        cls.binary = os.path.join(BUILD, "zolt-tray")

    def setUp(self):
        super().setUp()
        self.program = os.path.join(self.tmp, "app", "zolt-tray")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy2(self.binary, self.program)
        with open(self.program, "rb") as f:
            self.original = f.read()
        self.package = os.path.join(self.tmp, "zolt-tray-0.3.0")
        with open(self.package, "wb") as f:
            f.write(NEW_RELEASE)
        self.marker = os.path.join(self.tmp, "restarted")

    def serve(self, routes):
        server = update_server.UpdateServer(os.path.join(FIXTURE, "server.pem"), os.path.join(FIXTURE, "server.key"),
                                            routes, PORT).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return server

    def serve_release(self, key="release", **package_route):
        signature = update_server.sign(FIXTURE, key, self.package, update_server.release_comment("0.3.0"))
        manifest = {"version": "0.3.0", "notes": "test release", "platforms": {
            "linux-x86_64": {"url": f"https://127.0.0.1:{PORT}/download/zolt-tray-0.3.0", "signature": signature}}}
        return self.serve({"/releases/latest/latest.json": {"status": 200, "body": json.dumps(manifest)},
                           "/download/zolt-tray-0.3.0": {"status": 200, "file": self.package, **package_route}})

    def program_bytes(self):
        with open(self.program, "rb") as f:
            return f.read()

    def restart_record(self):
        if not os.path.exists(self.marker):
            return None
        with open(self.marker) as f:
            text = f.read()
        return text.splitlines() if text.endswith("\n") else None

    def inherited_descriptors(self):
        """The descriptors above 2 the restarted program got, but the one its shell reads it from."""
        with open(self.marker + ".fds") as f:
            links = [line.split()[-3:] for line in f if " -> " in line]
        return [(int(fd), target) for fd, _, target in links if int(fd) > 2 and target != self.program]

    def start(self, desk, args):
        return desk.start_app(args=args, binary=self.program, data_dir=self.tmp,
                              env={"ZOLT_E2E_MARKER": self.marker})

    def test_hidden_start_installs_and_restarts_hidden_into_the_update(self):
        server = self.serve_release()
        with Desktop() as desk:
            app = self.start(desk, ["--hidden", "two words"])
            record = wait_for(self.restart_record, message="the restart into the new release")
            self.assertEqual(record, ["ZOLT_TRAY_HIDDEN=1", "arg --hidden", "arg two words"])
            self.assertEqual(self.inherited_descriptors(), [])
            self.assertEqual(app.wait(), 0)
            self.assertEqual(app.stderr(), "zolt updater: installing 0.3.0\n")
        self.assertEqual(self.program_bytes(), NEW_RELEASE)
        self.assertTrue(os.stat(self.program).st_mode & stat.S_IXUSR)
        self.assertEqual(os.listdir(os.path.dirname(self.program)), ["zolt-tray"])
        self.assertEqual([(r["path"], r["accept"]) for r in server.requests],
                         [("/releases/latest/latest.json", "application/json"),
                          ("/download/zolt-tray-0.3.0", "application/octet-stream")])

    def test_with_the_panel_shown_the_restart_waits_for_the_next_hide(self):
        self.serve_release()
        with Desktop(window_manager=True) as desk:
            app = self.start(desk, [])
            [window] = desk.wait_for(desk.visible_windows, message="the panel to show")
            wait_for(lambda: self.program_bytes() == NEW_RELEASE, message="the update to be installed")
            time.sleep(1.0)
            self.assertTrue(app.running())
            self.assertIsNone(self.restart_record())
            desk.close_window(window)
            record = wait_for(self.restart_record, message="the restart on hiding")
            self.assertEqual(record, ["ZOLT_TRAY_HIDDEN=1"])
            self.assertEqual(app.wait(), 0)
            self.assertEqual(app.stderr(), "zolt updater: installing 0.3.0\n"
                                           "zolt updater: window hidden — restarting into the downloaded update\n")

    def test_a_package_signed_with_another_key_is_not_installed(self):
        self.serve_release(key="stranger")
        with Desktop() as desk:
            app = self.start(desk, ["--hidden"])
            wait_for(lambda: "install failed" in app.stderr(), message="the install to fail")
            time.sleep(0.5)
            self.assertTrue(app.running())
            self.assertRegex(app.stderr(), r"\Azolt updater: installing 0.3.0\n"
                                           r"zolt updater: install failed: the package was signed with key [0-9A-F]{16}, "
                                           r"not with the configured key [0-9A-F]{16}\n\Z")
        self.assertEqual(self.program_bytes(), self.original)
        self.assertEqual(os.listdir(os.path.dirname(self.program)), ["zolt-tray"])
        self.assertIsNone(self.restart_record())

    def test_the_release_program_keeps_its_address_and_key_whatever_its_environment_says(self):
        server = self.serve_release()
        with open(os.path.join(FIXTURE, "release.pub"), "rb") as f:
            test_key = base64.b64encode(f.read()).decode()
        ca = os.path.join(FIXTURE, "ca.pem")
        environments = {
            # Taken, these would install the loopback server's release.
            "the test release server": {"ZOLT_UPDATER_ENDPOINT": ENDPOINT, "ZOLT_UPDATER_PUBKEY": test_key,
                                        "ZOLT_UPDATER_CA_FILE": ca, "CURL_CA_BUNDLE": ca, "SSL_CERT_FILE": ca},
            # Taken, either of these would stop the updater before its check.
            "values it would refuse": {"ZOLT_UPDATER_ENDPOINT": ENDPOINT.replace("https:", "http:"),
                                       "ZOLT_UPDATER_PUBKEY": "not a key"},
        }
        for n, (what, env) in enumerate(environments.items()):
            # A copy: what it installed would replace the build's program.
            program = os.path.join(self.tmp, f"release-{n}", "zolt-tray")
            os.makedirs(os.path.dirname(program))
            shutil.copy2(APP, program)
            with self.subTest(what), Desktop() as desk:
                app = desk.start_app(args=["--hidden"], binary=program, data_dir=self.tmp, env=env)
                wait_for(lambda: re.search(r"^zolt updater: .*\n", app.stderr(), re.M),
                         message="the update check at start")
                lines = [line for line in app.stderr().splitlines() if line.startswith("zolt updater: ")]
                # This network has no way to the release host: the check fails there, by its name.
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r"^zolt updater: check failed: .*\breleases\.zoltmarigold\.dev\b")
        self.assertEqual(server.requests, [])

    def partial_download(self):
        """The file beside the program that holds the first 16 bytes of the package."""
        folder = os.path.dirname(self.program)
        return [name for name in os.listdir(folder)
                if name.startswith(".zolt-tray.update-") and os.path.getsize(os.path.join(folder, name)) == 16]

    def test_an_end_during_the_download_leaves_no_partial_file(self):
        self.serve_release(hold_after=16, until=os.path.join(self.tmp, "never"))
        for end in ("quit from the tray", "SIGTERM"):
            with self.subTest(end=end), Desktop() as desk:
                app = self.start(desk, ["--hidden"])
                wait_for(self.partial_download, message="the first bytes of the package")
                if end == "SIGTERM":
                    app.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(app.wait(), -signal.SIGTERM)
                else:
                    bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
                    try:
                        name = wait_for(lambda: sni.item_names(bus), message="the tray item")[0]
                        sni.click(bus, name, sni.row_id(bus, name, "Quit zolt"))
                        self.assertEqual(app.wait(), 0)
                    finally:
                        bus.close_sync(None)
                self.assertEqual(os.listdir(os.path.dirname(self.program)), ["zolt-tray"])
                self.assertEqual(self.program_bytes(), self.original)

    def test_a_start_removes_what_a_cut_download_left_and_nothing_else(self):
        folder = os.path.dirname(self.program)
        left = [".zolt-tray.update-a1B2c3", ".zolt-tray.update-ZZZZZZ"]
        kept = [".zolt-tray.update-a1B2c", ".zolt-tray.update-a1B2c3d", ".zolt-tray.update-a1B2_3",
                ".other.update-a1B2c3", "zolt-tray.update-a1B2c3", ".zolt-tray.update-locked"]
        for name in left + kept:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"partial")
        # Another instance's download in progress holds its file locked.
        locked = open(os.path.join(folder, ".zolt-tray.update-locked"), "rb")
        self.addCleanup(locked.close)
        fcntl.flock(locked, fcntl.LOCK_EX)
        elsewhere = os.path.join(self.tmp, "elsewhere")
        with open(elsewhere, "wb") as f:
            f.write(b"not ours")
        os.symlink(elsewhere, os.path.join(folder, ".zolt-tray.update-link00"))
        kept.append(".zolt-tray.update-link00")
        server = self.serve({"/releases/latest/latest.json": {"status": 204}})
        with Desktop() as desk:
            app = self.start(desk, ["--hidden"])
            wait_for(lambda: server.requests, message="the update check")
            self.assertTrue(app.running())
            self.assertEqual(sorted(os.listdir(folder)), sorted(["zolt-tray"] + kept))
        self.assertTrue(os.path.exists(elsewhere))


if __name__ == "__main__":
    unittest.main()
