"""The dashboard inside the real app reaches the daemon only through the native proxy."""
import json
import os
import shlex
import signal
import unittest
from urllib.parse import urlsplit

import sni
from apptest import AppTestCase, Desktop, assert_port_free, wait_for
from devd import Devd

A11Y = os.path.join(os.path.dirname(__file__), "..", "support", "a11y.py")


def proxy_headers(body_bytes):
    return ["Host", "127.0.0.1", "Connection", "close", "Content-Type", "application/json",
            "Content-Length", str(body_bytes)]


class AppPagesTest(AppTestCase):
    def test_dashboard_connects_with_the_config_token_through_the_proxy(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop() as desk:
            desk.start_app(data_dir=data)
            token = devd.token()
            wait_for(lambda: any(f"token={token}" in e["url"] for e in devd.log()),
                     message="a request carrying the token from config.json")
            entries = devd.log()
            self.assertEqual(entries[0]["url"], "/status")
            for entry in entries:
                with self.subTest(url=entry["url"]):
                    self.assertEqual(entry["httpVersion"], "1.0")
                    self.assertEqual(entry["rawHeaders"], proxy_headers(len(entry["body"].encode())))
                    if entry["url"].startswith("/status"):
                        self.assertNotIn("token=", entry["url"])

    def test_setup_gate_starts_the_daemon_through_the_service_manager(self):
        assert_port_free(6684)
        data = os.path.join(self.tmp, "data")
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        calls = os.path.join(self.tmp, "systemctl.calls")
        devd = Devd(data)
        # The stand-in service manager knows the unit and starts devd in its place, detached from the
        # program as a service is; like a real one it starts a unit that is already started no second
        # time. The daemon outlives the program and is ended with the rest of the test's processes.
        with open(os.path.join(bin_dir, "systemctl"), "w") as f:
            f.write("#!/bin/sh\n"
                    f"echo \"$*\" >> {calls}\n"
                    "[ \"$2\" = cat ] && { echo '[Unit]'; exit 0; }\n"
                    f"[ \"$2\" = start ] && {{ if mkdir {os.path.join(self.tmp, 'started')} 2>/dev/null; then "
                    f"setsid {shlex.join(devd.argv)} >/dev/null 2>&1 & fi; exit 0; }}\n"
                    "exit 1\n")
        os.chmod(os.path.join(bin_dir, "systemctl"), 0o755)
        env = {"PATH": bin_dir + ":" + os.environ["PATH"]}
        with Desktop(window_manager=True, accessibility=True) as desk:
            desk.start_app(data_dir=data, env=env)
            wait_for(lambda: self.has_text(desk, "The zolt daemon isn't running"), interval=0.5,
                     message="the setup gate")
            focus = ["/usr/bin/python3", A11Y, "focus", "push button", "Start daemon"]
            wait_for(lambda: desk.run(focus).returncode == 0, interval=0.5,
                     message="the gate's button to take the focus")
            desk.run(["xdotool", "key", "Return"])
            wait_for(lambda: os.path.exists(calls) and "start" in open(calls).read(),
                     message="the service manager's start step")
            with open(calls) as f:
                self.assertEqual(f.read().splitlines()[:2], ["--user cat zoltmarigold-daemon.service",
                                                             "--user start zoltmarigold-daemon.service"])
            wait_for(devd.answering, message="the daemon to come up")
            wait_for(lambda: any("token=" in e["url"] for e in devd.log()),
                     message="the dashboard to connect once the daemon is up")

    @staticmethod
    def has_text(desk, part):
        out = desk.run(["/usr/bin/python3", A11Y, "texts"])
        return out.returncode == 0 and any(part in text for _, _, text in json.loads(out.stdout))

    def test_a_crashed_web_process_comes_back_on_the_panel_it_showed(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop() as desk:
            bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                self.check_crash_reload(devd, desk, bus)
            finally:
                bus.close_sync(None)

    def check_crash_reload(self, devd, desk, bus):
        app = desk.start_app(args=["--hidden"], data_dir=devd.data_dir)
        name = wait_for(lambda: sni.item_names(bus), message="the tray item")[0]

        def panel_reads_after_boot(seq):
            """The today and friends panels' reads after the first boot of a page past seq."""
            after = [e for e in devd.log() if e["seq"] > seq]
            boots = [i for i, e in enumerate(after) if e["method"] == "POST" and e["url"].startswith("/config?")]
            reads = [urlsplit(e["url"]).path for e in after[boots[0]:]] if boots else []
            return [p for p in reads if p in ("/view", "/friends")]

        wait_for(lambda: panel_reads_after_boot(-1), message="the first panel")
        self.assertEqual(panel_reads_after_boot(-1)[0], "/view", "the page starts on today")
        sni.click(bus, name, sni.row_id(bus, name, "Friends"))
        # The page names its panel in its address before it reads, and the program hears of both in that
        # order: once the read is here, a reload comes back on the friends panel.
        wait_for(lambda: "/friends" in panel_reads_after_boot(-1), message="the friends panel")
        seq = devd.log()[-1]["seq"]
        [web] = app.web_processes()
        os.kill(web, signal.SIGKILL)
        reads = wait_for(lambda: panel_reads_after_boot(seq),
                         message="the page's boot after the crash")
        self.assertEqual(reads[0], "/friends")
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
