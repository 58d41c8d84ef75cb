"""The tray icon as a tray host sees it over D-Bus: its menu, its tooltip and its clicks."""
import os
import subprocess
import unittest

import sni
from sni import tray_lines
from apptest import AppTestCase, Desktop, wait_for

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


def start_watcher(desk):
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py")], env=desk.env,
                               stdout=subprocess.PIPE, text=True)
    assert watcher.stdout.readline().strip() == "ready"
    return watcher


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
        name = wait_for(lambda: sni.item_names(self.bus), timeout=20, message="the tray item on the bus")[0]
        return app, name

    def test_item_registers_with_the_watcher_and_reads_as_at_start(self):
        watcher = start_watcher(self.desk)
        self.addCleanup(stop, watcher)
        app, name = self.start()
        self.assertEqual(watcher.stdout.readline().split()[:2], ["registered", name])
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
        self.assertEqual(watcher.stdout.readline().split()[:2], ["registered", name])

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

    def test_quit_ends_the_process_with_0_hidden_or_shown(self):
        for args in (["--hidden"], []):
            with self.subTest(args=args):
                app, name = self.start(args)
                if not args:
                    self.desk.wait_for(self.desk.visible_windows, message="the panel to show")
                sni.click(self.bus, name, sni.row_id(self.bus, name, "Quit zolt"))
                self.assertEqual(app.wait(10), 0)
                wait_for(lambda: not sni.item_names(self.bus), message="the item to leave the bus")


class NoSessionBusTest(AppTestCase):
    def test_the_start_stops_with_101(self):
        with Desktop() as desk:
            app = desk.start_app(args=["--hidden"], data_dir=self.tmp,
                                 env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.tmp, "none")})
            self.assertEqual(app.wait(20), 101)
            self.assertRegex(app.stderr(), r"^Failed to setup app: error encountered during setup hook: .+\n$")


if __name__ == "__main__":
    unittest.main()
