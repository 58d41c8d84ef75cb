"""The drop-down the program draws for a page's list, in its window, read over the accessibility bus:
rows that cannot be chosen are passed over."""
import json
import os
import unittest

from apptest import DESKTOP_GUARD, AppTestCase, Desktop
from devd import Devd

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "support")
A11Y = os.path.join(SUPPORT, "a11y.py")
PROBE = os.environ.get("ZOLT_LIST_PROBE")


class AppDropdownTest(AppTestCase):
    def start(self, devd, binary=None):
        self.desk = self.enterContext(Desktop(window_manager=True, accessibility=True))
        self.app = self.desk.start_app(data_dir=devd.data_dir, binary=binary)
        return self.app

    def layout(self):
        out = self.desk.run(["/usr/bin/python3", A11Y, "layout"], timeout=DESKTOP_GUARD)
        return json.loads(out.stdout) if out.returncode == 0 else []

    def rows(self, elements=None):
        """The open drop-down's rows by name; the page's own options carry their tag."""
        return {e["name"]: e["box"] for e in (self.layout() if elements is None else elements)
                if e["role"] == "menu item" and not e["tag"]}

    def text(self, element_id):
        return next((e["text"] for e in self.layout() if e["id"] == element_id), None)

    def press(self, role, name):
        """Focuses the element through the accessibility bus and presses Return on it."""
        self.desk.wait_for(lambda: self.desk.run(["/usr/bin/python3", A11Y, "focus", role, name],
                                                 timeout=DESKTOP_GUARD).returncode == 0,
                           message=f"the {role} {name!r} to take the focus")
        self.desk.run(["xdotool", "key", "Return"])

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



if __name__ == "__main__":
    unittest.main()
