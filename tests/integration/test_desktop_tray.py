"""The tray icon as a tray host sees it over D-Bus: its menu, its tooltip and its clicks."""
import os
import select
import subprocess
import sys
import time
import unittest

from gi.repository import GLib

import sni
from sni import tray_lines
from apptest import GUARD, AppTestCase, Desktop, RecordingDaemon, wait_for

SUPPORT = os.path.dirname(sni.__file__)
START_MENU = [
    ("standard", "Today — …", False),
    ("separator", "", True),
    ("standard", "Open dashboard", True),
    ("standard", "Today report", True),
    ("standard", "Friends", True),
    ("standard", "Send now", True),
    ("separator", "", True),
    ("standard", "Quit zolt", True),
]


def start_watcher(desk, export_delay=0.0):
    # Unbuffered: a read takes one line and leaves the next in the pipe, where select sees it. A buffered
    # read of "ready" could take the registration right behind it too, and select would wait in vain.
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py"), str(export_delay)],
                               env=desk.env, stdout=subprocess.PIPE, bufsize=0)
    try:
        assert watcher_line(watcher, "ready") == "ready"
    except BaseException:
        stop(watcher)
        raise
    return watcher


def watcher_line(watcher, what):
    """The watcher's next line, or a failure when none comes in time."""
    if not select.select([watcher.stdout], [], [], GUARD)[0]:
        raise AssertionError(f"no {what} within {GUARD:.0f}s")
    return watcher.stdout.readline().decode().strip()


def next_registration(watcher):
    """The next "registered <service>" of the watcher."""
    return watcher_line(watcher, "registration").split()[:2]


def stop(proc):
    proc.kill()
    proc.wait()
    if proc.stdout:
        proc.stdout.close()


class TrayTest(AppTestCase):
    def setUp(self):
        super().setUp()
        self.desk = self.enterContext(Desktop(window_manager=True))
        self.bus = sni.session_bus(self.desk.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(self.bus.close_sync, None)

    def start(self, args=("--hidden",)):
        app = self.desk.start_app(args=list(args), data_dir=self.tmp)
        name = wait_for(lambda: sni.item_names(self.bus), message="the tray item on the bus")[0]
        # The item's name is on the bus a moment before its menu is; a host reads it only once registered.
        wait_for(lambda: self.menu_served(name), message="the tray item's menu")
        return app, name

    def menu_served(self, name):
        try:
            return bool(sni.menu_rows(self.bus, name))
        except GLib.Error:
            return False

    def test_item_registers_with_the_watcher_and_reads_as_at_start(self):
        watcher = start_watcher(self.desk)
        self.addCleanup(stop, watcher)
        app, name = self.start()
        self.assertEqual(next_registration(watcher), ["registered", name])
        self.assertRegex(name, rf"^org\.kde\.StatusNotifierItem-{app.pid}-1$")
        rows = sni.menu_rows(self.bus, name)
        self.assertEqual([r[1:] for r in rows], START_MENU)
        self.assertEqual(len({r[0] for r in rows}), len(rows), "each row has its own id")
        icon_name, pixmaps, title, body = sni.prop(self.bus, name, "ToolTip")
        self.assertEqual((icon_name, title, body), ("", "zoltmarigold", ""))
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(32, 32)])
        for prop, value in [("Category", "ApplicationStatus"), ("Id", "zolt-tray"), ("Title", "zoltmarigold"),
                            ("Status", "Active"), ("ItemIsMenu", True)]:
            self.assertEqual(sni.prop(self.bus, name, prop), value, prop)
        (width, height, argb), = sni.prop(self.bus, name, "IconPixmap")
        self.assertEqual((width, height, len(argb)), (32, 32, 32 * 32 * 4))
        pixels = [bytes(argb[i:i + 4]) for i in range(0, len(argb), 4)]
        self.assertTrue(all(p[1:] == b"\xff\xff\xff" for p in pixels), "every pixel is white")
        self.assertEqual(pixels[0][0], 0, "the corner is transparent")
        self.assertTrue(any(p[0] == 255 for p in pixels))
        self.assertEqual(tray_lines(app), [])

    def test_watcher_that_comes_later_gets_the_item(self):
        _, name = self.start()
        watcher = start_watcher(self.desk)
        self.addCleanup(stop, watcher)
        self.assertEqual(next_registration(watcher), ["registered", name])

    def test_watcher_that_serves_its_object_late_still_gets_the_item(self):
        _, name = self.start()
        watcher = start_watcher(self.desk, export_delay=0.3)
        self.addCleanup(stop, watcher)
        self.assertEqual(next_registration(watcher), ["registered", name])

    def test_a_watcher_that_comes_back_gets_the_item_again(self):
        _, name = self.start()
        for _ in range(2):
            watcher = start_watcher(self.desk)
            self.addCleanup(stop, watcher)
            self.assertEqual(next_registration(watcher), ["registered", name])
            stop(watcher)

    def test_friends_shows_the_hidden_panel(self):
        _, name = self.start()
        self.assertEqual(self.desk.visible_windows(), [])
        sni.click(self.bus, name, sni.row_id(self.bus, name, "Friends"))
        self.desk.wait_for(self.desk.visible_windows, message="the panel to show")

    def test_disabled_summary_row_does_nothing(self):
        app, name = self.start()
        sni.click(self.bus, name, sni.row_id(self.bus, name, "Today — …"))
        # A click that does act is answered after the ones before it.
        sni.click(self.bus, name, sni.row_id(self.bus, name, "Open dashboard"))
        self.desk.wait_for(self.desk.visible_windows, message="the panel to show")
        self.assertTrue(app.running())

    def test_a_days_report_answered_503_leaves_the_tray_as_it_started(self):
        # Bodies that read as the day's report: taken for one, the tray would say 3 commits.
        report = {"range": {"from": "2026-01-05T00:00:00Z", "to": "2026-01-06T00:00:00Z"},
                  "totals": {"sessions": 1, "active_minutes": 65, "commits": 3}, "projects": []}
        answers = {"/view": (503, {"facts": report, "ai": "off"}), "/report": (503, report)}
        with RecordingDaemon(answers=answers) as daemon:
            _, name = self.start()

            def routes():
                return [path.split("?")[0] for path in daemon.paths()]

            # A start asks for the status twice (the boot, the first poll); the third is the check
            # the page makes once it has handled the failed report.
            wait_for(lambda: sni.menu_rows(self.bus, name)[0][2] != "Today — …" or routes().count("/status") >= 3,
                     message="the page to handle the day's report")
            self.assertEqual([r[1:] for r in sni.menu_rows(self.bus, name)], START_MENU)
            self.assertEqual(sni.prop(self.bus, name, "ToolTip")[2:], ("zoltmarigold", ""))
            self.assertIn("/view", routes())

    def quit_promptly(self, app, name):
        """Quit from the menu: window and item gone, the process ended with 0, nothing left waiting.

        How soon is a figure, printed, not a limit: a loaded machine takes its time for each."""
        quit_row = sni.row_id(self.bus, name, "Quit zolt")
        # The click is answered before it acts: the time counts from the answer.
        sni.click(self.bus, name, quit_row)
        clicked = time.monotonic()
        seen = {}
        while len(seen) < 3 and time.monotonic() - clicked < GUARD:
            for what, done in (("unmapped", lambda: not self.desk.visible_windows()),
                               ("item gone", lambda: not sni.item_names(self.bus)),
                               ("exited", lambda: not app.running())):
                if what not in seen and done():
                    seen[what] = time.monotonic() - clicked
            time.sleep(0.02)
        print(f"quit: {', '.join(f'{what} after {at * 1000:.0f} ms' for what, at in seen.items())}", file=sys.stderr)
        self.assertEqual(sorted(seen), ["exited", "item gone", "unmapped"], seen)
        self.assertEqual(app.proc.returncode, 0)

    def test_quit_right_after_start_up_ends_at_once_with_0(self):
        for args in (["--hidden"], []):
            with self.subTest(args=args):
                app, name = self.start(args)
                if not args:
                    self.desk.wait_for(self.desk.visible_windows, message="the panel to show")
                self.quit_promptly(app, name)

    def test_quit_right_after_a_daemon_request_ends_at_once_with_0(self):
        with RecordingDaemon() as daemon:
            app, name = self.start([])
            self.desk.wait_for(self.desk.visible_windows, message="the panel to show")
            wait_for(lambda: daemon.requests, message="the pages' first daemon request")
            self.quit_promptly(app, name)


class NoSessionBusTest(AppTestCase):
    def test_the_start_stops_with_101(self):
        with Desktop() as desk:
            app = desk.start_app(args=["--hidden"], data_dir=self.tmp,
                                 env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.tmp, "none")})
            self.assertEqual(app.wait(), 101)
            self.assertRegex(app.stderr(), r"^Failed to setup app: error encountered during setup hook: .+\n$")


if __name__ == "__main__":
    unittest.main()
