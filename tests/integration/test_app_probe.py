"""Join links and the tray summary, end to end: launches of the real program hand links to the
pages, whose probe script reports them through the real proxy; a D-Bus peer reads the tray."""
import json
import os
import signal
import time
import unittest
from urllib.parse import parse_qs, urlsplit

import sni
from apptest import AppTestCase, Desktop, RecordingDaemon, wait_for

PROBE = os.environ.get("ZOLT_APP_PROBE")


def reports(daemon):
    out = []
    for path in daemon.paths():
        parts = urlsplit(path)
        if parts.path.startswith("/probe/"):
            out.append((parts.path[len("/probe/"):], json.loads(parse_qs(parts.query)["v"][0])))
    return out


class AppProbeTest(AppTestCase):
    def setUp(self):
        super().setUp()
        self.daemon = self.enterContext(RecordingDaemon())
        self.desk = self.enterContext(Desktop())

    def start(self, *args):
        app = self.desk.start_app(args=list(args), data_dir=self.tmp, binary=PROBE)
        wait_for(lambda: ("summary", "set") in reports(self.daemon), message="the probe page to start")
        return app

    def launch_again(self, *args):
        second = self.desk.start_app(args=list(args), data_dir=self.tmp, binary=PROBE)
        self.assertEqual(second.wait(), 0)

    def test_a_first_launch_by_a_join_link_keeps_it_for_the_pages(self):
        self.start("ZOLT://join/AbC")
        self.assertIn(("taken", "zolt://join/AbC"), reports(self.daemon))

    def test_a_second_launch_by_a_join_link_reaches_the_running_pages(self):
        self.start("--hidden")
        self.assertIn(("taken", None), reports(self.daemon))
        self.daemon.requests.clear()
        self.launch_again("zolt://join/Inv ite")
        link = "zolt://join/Inv%20ite"
        wait_for(lambda: ("events", [["shown", None], ["join", link], ["shown", None]]) in reports(self.daemon),
                 message="shown, join and shown again, in that order")
        wait_for(lambda: ("kept", link) in reports(self.daemon), message="the link kept for the pages")

    def test_three_arguments_are_not_a_link(self):
        self.start("--hidden")
        self.daemon.requests.clear()
        self.launch_again("zolt://join/AbC", "extra")
        wait_for(lambda: reports(self.daemon), message="the panel to be shown")
        time.sleep(0.5)
        self.assertEqual(reports(self.daemon), [("events", [["shown", None]])])

    def test_glib_options_and_a_double_dash_are_plain_arguments(self):
        self.start("--gapplication-service")
        self.assertIn(("taken", None), reports(self.daemon))
        for launches, args in enumerate((("--", "zolt://join/x"), ("--gapplication-service",)), 1):
            with self.subTest(args=args):
                self.daemon.requests.clear()
                self.launch_again(*args)
                wait_for(lambda: reports(self.daemon), message="the panel to be shown")
                time.sleep(0.5)
                self.assertEqual(reports(self.daemon), [("events", [["shown", None]] * launches)])

    def test_a_double_dash_before_a_link_at_the_first_launch_is_no_join_link(self):
        self.start("--", "zolt://join/x")
        self.assertIn(("taken", None), reports(self.daemon))

    def test_a_crashed_web_process_brings_the_pages_back(self):
        app = self.start("--hidden")
        [web] = app.web_processes()
        self.daemon.requests.clear()
        os.kill(web, signal.SIGKILL)
        wait_for(lambda: ("summary", "set") in reports(self.daemon), message="the page's script to run again")
        self.assertTrue(app.running())
        lines = [line for line in app.stderr().splitlines() if line.startswith("zolt tray: ")]
        self.assertEqual(len(lines), 1, app.stderr())
        self.assertIn("web process", lines[0])

    def test_the_pages_summary_reaches_the_tray_menu_and_tooltip(self):
        self.start("--hidden")
        bus = sni.session_bus(self.desk.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(bus.close_sync, None)
        [name] = sni.item_names(bus)
        rows = [(kind, label, enabled) for _, kind, label, enabled in sni.menu_rows(bus, name)]
        self.assertEqual(rows[:3], [("standard", "Today — 3 commits · the__tray", False),
                                    ("standard", "next 18:00", False), ("separator", "", True)])
        self.assertEqual(rows[-1], ("standard", "Quit zolt", True))
        _, _, title, body = sni.prop(bus, name, "ToolTip")
        self.assertEqual((title, body), ("zoltmarigold — today: 3 commits · the_tray", "Shipped &lt;b&gt; &amp; more."))


if __name__ == "__main__":
    unittest.main()
