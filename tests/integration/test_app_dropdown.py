"""The drop-down the program draws for a page's list, in its window, read over the accessibility bus
and from the screen: rows that cannot be chosen are passed over; the rows go when their list leaves
the page, when the page goes, when the panel changes and when the window hides; the frame is drawn in
the page's border colour."""
import json
import os
import unittest

import sni
from apptest import AppTestCase, Desktop
from devd import Devd

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "support")
A11Y = os.path.join(SUPPORT, "a11y.py")
SCREEN = os.path.join(SUPPORT, "screen.py")
PROBE = os.environ.get("ZOLT_LIST_PROBE")
# The page's strong border (inputs, buttons, selects) and its inset ground, which the drop-down is drawn on.
BORDER_STRONG, INSET = (59, 47, 28), (18, 14, 8)


def near(colour, other):
    return all(abs(a - b) <= 12 for a, b in zip(colour, other))


class AppDropdownTest(AppTestCase):
    def start(self, devd, binary=None):
        self.desk = self.enterContext(Desktop(window_manager=True, accessibility=True))
        self.app = self.desk.start_app(data_dir=devd.data_dir, binary=binary)
        return self.app

    def layout(self):
        out = self.desk.run(["/usr/bin/python3", A11Y, "layout"])
        return json.loads(out.stdout) if out.returncode == 0 else []

    def rows(self, elements=None):
        """The open drop-down's rows by name; the page's own options carry their tag."""
        return {e["name"]: e["box"] for e in (self.layout() if elements is None else elements)
                if e["role"] == "menu item" and not e["tag"]}

    def text(self, element_id):
        return next((e["text"] for e in self.layout() if e["id"] == element_id), None)

    def press(self, role, name):
        """Focuses the element through the accessibility bus and presses Return on it."""
        self.desk.wait_for(lambda: self.desk.run(["/usr/bin/python3", A11Y, "focus", role, name]).returncode == 0,
                           message=f"the {role} {name!r} to take the focus")
        self.desk.run(["xdotool", "key", "Return"])

    def start_settings(self, devd):
        """The real program on its Settings panel."""
        self.start(devd)
        self.press("push button", "Dismiss the shortcuts hint")
        self.press("page tab", "Settings")

    def open_list(self, name, row):
        """Focuses the list through the accessibility bus, opens it with Return and waits for its rows."""
        self.press("combo box", name)
        return self.desk.wait_for(lambda: row in self.rows() and self.rows(), message=f"the rows of {name!r}")

    def wait_rows_gone(self, what):
        self.desk.wait_for(lambda: not self.rows(), message=f"the drop-down's rows to go {what}")

    def test_keys_pass_over_a_disabled_option_and_group_labels(self):
        """From the chosen Alpha, Down passes over the disabled Beta and the group label Far to Gamma."""
        with Devd(os.path.join(self.tmp, "data")) as devd:
            self.start(devd, PROBE)
            self.open_list("Grouped list", "Gamma")
            self.desk.run(["xdotool", "key", "Down", "Return"])
            self.wait_rows_gone("after a row was taken")
            chosen = self.desk.wait_for(lambda: (self.text("chosen") or "chosen Alpha") != "chosen Alpha" and
                                        self.text("chosen"), message="the page to take a choice")
            self.assertEqual(chosen, "chosen Gamma")

    def test_the_rows_go_when_their_list_or_its_page_goes(self):
        """Each list leaves the page (removed, replaced, its page left) once devd answers the request its
        focus started, held while the list is open."""
        with Devd(os.path.join(self.tmp, "data")) as devd:
            cases = [("Removed list", "removed"), ("Replaced list", "replaced"), ("Left list", "left")]
            for _, path in cases:
                devd.control("force", {"path": f"/probe/{path}", "hold": True, "times": 1})
            self.start(devd, PROBE)
            for name, path in cases:
                with self.subTest(list=name):
                    self.open_list(name, "Two")
                    self.desk.wait_for(lambda: any(e["path"] == f"/probe/{path}" for e in devd.log()),
                                       message=f"the request of {name!r}")
                    devd.control("release", {"path": f"/probe/{path}"})
                    self.wait_rows_gone(f"with {name!r}")

    def test_the_rows_go_when_the_window_hides(self):
        """The page hides the window while the list is open."""
        with Devd(os.path.join(self.tmp, "data")) as devd:
            devd.control("force", {"path": "/probe/hiding", "hold": True, "times": 1})
            self.start(devd, PROBE)
            self.open_list("Hiding list", "Two")
            self.desk.wait_for(lambda: any(e["path"] == "/probe/hiding" for e in devd.log()),
                               message="the request of the list")
            devd.control("release", {"path": "/probe/hiding"})
            self.desk.wait_for(lambda: not self.desk.visible_windows(), message="the window to hide")
            self.wait_rows_gone("with the window")

    def test_the_rows_go_when_the_panel_changes(self):
        """The tray's Friends while Settings' Delivery channel is open."""
        with Devd(os.path.join(self.tmp, "data")) as devd:
            self.start_settings(devd)
            self.open_list("Delivery channel", "telegram")
            bus = sni.session_bus(self.desk.env["DBUS_SESSION_BUS_ADDRESS"])
            self.addCleanup(bus.close_sync, None)
            name = self.desk.wait_for(lambda: sni.item_names(bus), message="the tray item")[0]
            sni.click(bus, name, sni.row_id(bus, name, "Friends"))
            self.desk.wait_for(lambda: not any(e["name"] == "Delivery channel" for e in self.layout()),
                               message="the Friends panel in place of the settings")
            self.wait_rows_gone("with the panel")

    def test_the_frame_is_drawn_in_the_page_border_colour(self):
        """On each side, the first pixel past the rows that is not the drop-down's ground is its frame."""
        with Devd(os.path.join(self.tmp, "data")) as devd:
            self.start_settings(devd)
            rows = self.open_list("Delivery channel", "telegram")
            shot = os.path.join(self.tmp, "open.png")
            self.desk.run(["/usr/bin/python3", SCREEN, "save", shot])
            left, top = min(b[0] for b in rows.values()), min(b[1] for b in rows.values())
            right, bottom = max(b[0] + b[2] for b in rows.values()), max(b[1] + b[3] for b in rows.values())
            # through a row that is not the chosen one, whose ground is tinted
            middle = rows["slack"][1] + rows["slack"][3] // 2
            centre = (left + right) // 2
            # the rows' boxes take in the side frames, not the padding above and below them
            outward = {"left": (left - 6, middle, 8, 1, True), "right": (right - 2, middle, 8, 1, False),
                       "top": (centre, top - 8, 1, 8, True), "bottom": (centre, bottom, 1, 8, False)}
            for side, (x, y, w, h, backwards) in outward.items():
                pixels = json.loads(self.desk.run(["/usr/bin/python3", SCREEN, "pixels", shot, *map(str, (x, y, w, h))]).stdout)
                line = pixels[::-1] if backwards else pixels
                edge = next((p for p in line if not near(p, INSET)), None)
                with self.subTest(side=side):
                    self.assertTrue(edge and near(edge, BORDER_STRONG),
                                    f"the {side} edge of the drop-down at {left},{top}–{right},{bottom}, outward: {line}")


if __name__ == "__main__":
    unittest.main()
