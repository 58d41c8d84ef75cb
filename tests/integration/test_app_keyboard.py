"""The dashboard by keyboard in the program's own web view, where the engine draws its own focus ring
unless the page draws one: every kind of control that Tab reaches shows the page's gold outline, and a
press that redraws the control leaves the focus on the control that stands in its place. Keys go in
through xdotool; what has the focus is read over the accessibility bus, the outline from the screen."""
import datetime
import json
import os
import unittest

from apptest import AppTestCase, Desktop, wait_for
from devd import Devd

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "support")
A11Y = os.path.join(SUPPORT, "a11y.py")
SCREEN = os.path.join(SUPPORT, "screen.py")
RESULTS = [{"kind": "prompt", "ref": f"ai:{n}", "content": f"the prompt of ai:{n}", "ts": "2026-03-09T08:00:00Z"}
           for n in (1, 2)]


class AppKeyboardTest(AppTestCase):
    def a11y(self, *args):
        return self.desk.run(["/usr/bin/python3", A11Y, *args])

    def focused(self):
        out = self.a11y("focused")
        return json.loads(out.stdout) if out.returncode == 0 else None

    def focus(self, *how):
        """Gives the focus over the accessibility bus: ("id", ID) or (ROLE, NAME)."""
        args = ["focus-id", how[1]] if how[0] == "id" else ["focus", *how]
        wait_for(lambda: self.a11y(*args).returncode == 0, interval=0.5, message=f"{how} to take the focus")

    def key(self, *keys):
        self.desk.run(["xdotool", "key", *keys])

    def has_focus(self, test, what):
        return wait_for(lambda: (lambda f: f if f and test(f) else None)(self.focused()), interval=0.2,
                        message=f"the focus on {what}")

    def shot(self):
        self.shots = getattr(self, "shots", 0) + 1
        path = os.path.join(self.tmp, f"shot-{self.shots}.png")
        self.desk.run(["/usr/bin/python3", SCREEN, "save", path])
        return path

    def ring(self, before, after, box):
        return json.loads(self.desk.run(["/usr/bin/python3", SCREEN, "ring", before, after, *map(str, box)]).stdout)

    def settled_shot(self, box):
        """A picture of the screen once the box and its surroundings have stopped changing."""
        last = [self.shot()]

        def same():
            now = self.shot()
            unchanged = self.ring(last[0], now, box)["changed"] == 0
            last[0] = now
            return unchanged and now
        return wait_for(same, interval=0.2, message=f"the screen around {box} to settle")

    def assert_gold_ring(self, what, key, test):
        """Presses key; the element then focused passes test and is drawn with the page's gold outline
        around it, where the picture before the press had none."""
        x, y, w, h = self.has_focus(lambda f: True, f"the control before {what}")["box"]
        before = self.settled_shot([x - 100, y - 100, w + 200, h + 200])
        self.key(key)
        box = self.has_focus(test, what)["box"]
        after = self.settled_shot(box)
        ring = self.ring(before, after, box)
        with self.subTest(control=what):
            self.assertEqual(ring["blue"], 0, f"{what} at {box} has a blue ring: {ring}")
            # a 1 px outline all round, less the rounded corners
            self.assertGreaterEqual(ring["gold"], box[2] + box[3], f"{what} at {box} has no gold ring: {ring}")

    def tab_back_to(self, what, how):
        """Focuses the element (ROLE, NAME), goes back one control and Tab returns to it."""
        self.focus(*how)
        self.key("shift+Tab")
        self.has_focus(lambda f: f["name"] != how[1], f"the control before {what}")
        self.assert_gold_ring(what, "Tab", lambda f: f["role"] == how[0] and f["name"] == how[1])

    def layout(self):
        out = self.a11y("layout")
        return json.loads(out.stdout) if out.returncode == 0 else []

    def open_tab(self, name):
        self.focus("page tab", name)
        self.key("Return")

    def test_every_kind_of_control_shows_the_gold_outline_when_tab_reaches_it(self):
        """The gate's disclosure and button, a tab, a commit toggle, the range buttons of Team and
        Friends, a search result row and a link, each reached by Tab or Shift+Tab."""
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            devd.control("force", {"path": "/search", "status": 200, "body": {"degraded": False, "rows": RESULTS}})
            # config.json keeps a token the daemon no longer takes: the connect gate comes up
            devd.control("token", {"write": False})
            desk.start_app(data_dir=data)
            self.has_focus(lambda f: f["id"] == "gate-connect", "the gate's Connect button")
            self.assert_gold_ring("the gate's \"Paste the token manually\"", "Tab", lambda f: f["tag"] == "summary")
            self.assert_gold_ring("the gate's Connect button", "shift+Tab", lambda f: f["id"] == "gate-connect")
            devd.control("token", {"token": devd.token()})
            self.key("Return")
            self.focus("push button", "Dismiss the shortcuts hint")
            self.key("Return")

            self.focus("page tab", "Today")
            self.key("Tab")
            self.has_focus(lambda f: f["id"] == "main", "the panel")
            self.assert_gold_ring("the tab Today", "shift+Tab", lambda f: f["role"] == "page tab" and f["name"] == "Today")

            self.open_tab("Week")
            toggle = wait_for(lambda: next((e["name"] for e in self.layout() if e["role"] == "push button" and
                                            e["name"].startswith("…and ")), None), message="the week's commit toggle")
            self.tab_back_to("the \"…and N more commits\" toggle", ("push button", toggle))

            for tab, ranges in (("Team", ("Day", "Week")), ("Friends", ("Today", "Week"))):
                self.open_tab(tab)
                self.focus("push button", ranges[0])
                self.assert_gold_ring(f"the {tab} range button {ranges[1]}", "Tab",
                                      lambda f: f["role"] == "push button" and f["name"] == ranges[1])

            self.open_tab("Search")
            self.has_focus(lambda f: f["id"] == "search-input", "the search field")
            self.key("w")
            rows = wait_for(lambda: [e for e in self.layout() if e["role"] == "push button" and e["tag"] == "div"],
                            message="the search results")
            self.focus("push button", rows[0]["name"])
            self.assert_gold_ring("a search result row", "Tab", lambda f: f["name"] == rows[1]["name"])

            self.open_tab("Settings")
            self.tab_back_to("the About \"what's new\" link", ("link", "what's new"))

    def test_a_press_that_redraws_its_control_leaves_the_focus_on_the_one_in_its_place(self):
        """Presses in a row, Return and Space, on the report's ‹, both ↻, the range buttons of Team and
        Friends and Invite: each acts, the focus is then on the control in the pressed one's place, and
        Tab goes on from there, not from the range group's first."""
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            desk.start_app(data_dir=data)
            self.focus("push button", "Dismiss the shortcuts hint")
            self.key("Return")

            def asked(path, **query):
                return [e for e in devd.log() if e["path"] == path and all(e["query"].get(k) == v for k, v in query.items())]

            def press_on(what, key, test, done):
                self.key(key)
                wait_for(done, message=f"{key} on {what} to act")
                self.has_focus(test, f"{what} after {key}")

            today = datetime.date.today()
            days_back = [(today - datetime.timedelta(days=n)).isoformat() for n in (1, 2, 3)]
            with self.subTest(control="‹"):
                self.focus("id", "report-prev")
                for key, day in zip(("Return", "Return", "space"), days_back):
                    press_on(f"‹ towards {day}", key, lambda f: f["id"] == "report-prev",
                             lambda: asked("/view", range="day", date=day))

            with self.subTest(control="the report's ↻"):
                self.focus("id", "refresh-now")
                for n in (1, 2):
                    press_on(f"the report's ↻, press {n}", "Return", lambda f: f["id"] == "refresh-now",
                             lambda: len(asked("/ingest")) == n)

            with self.subTest(control="the résumé's ↻"):
                self.open_tab("Today")
                self.focus("id", "summary-refresh")
                for n in (1, 2):
                    press_on(f"the résumé's ↻, press {n}", "Return", lambda f: f["id"] == "summary-refresh",
                             lambda: len(asked("/summary", refresh="1")) == n)

            for tab, path, name, ranges in (("Team", "/team/report", "range", (("Week", "week"), ("Month", "month"))),
                                            ("Friends", "/friends", "days", (("Week", "7"), ("Month", "30")))):
                with self.subTest(control=f"the {tab} range buttons"):
                    self.open_tab(tab)
                    self.focus("push button", ranges[0][0])
                    for (label, value), key in zip(ranges, ("Return", "space")):
                        press_on(f"the {tab} range button {label}", key,
                                 lambda f: f["role"] == "push button" and f["name"] == label,
                                 lambda: asked(path, **{name: value}))
                        if label == "Week":
                            # on from the pressed button, not from the group's first
                            self.key("Tab")
                            self.has_focus(lambda f: f["name"] == "Month", f"the {tab} range button after Week")

            with self.subTest(control="Invite"):
                invite = lambda f: f["role"] == "push button" and f["name"] == "Invite"
                card = lambda: any(e["name"] == "Copy link" for e in self.layout())
                self.focus("push button", "Invite")
                press_on("Invite", "Return", invite, card)
                press_on("Invite once more", "Return", invite, lambda: not card())


if __name__ == "__main__":
    unittest.main()
