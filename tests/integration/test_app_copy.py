"""The copy buttons in the real program, pressed with the pointer as a user does, the X clipboard
read by another client afterwards. The engine lets a page write the clipboard only from a click,
while "Copy as markdown" has its text only when the daemon answers."""
import datetime
import json
import os
import unittest
import urllib.request
from urllib.parse import urlencode

from apptest import GUARD, AppTestCase, Desktop, wait_for
from devd import Devd

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "support")
A11Y = os.path.join(SUPPORT, "a11y.py")
CLIPBOARD = os.path.join(SUPPORT, "clipboard.py")


def with_summary(markdown, summary):
    """The daemon's markdown with the résumé's lede and brief under its heading."""
    if not summary or not summary.get("short"):
        return markdown
    heading, _, rest = markdown.partition("\n")
    brief = (summary.get("brief") or "").strip()
    return heading + "\n\n" + summary["short"] + "\n" + ("\n" + brief + "\n" if brief else "") + "\n" + rest.lstrip("\n")


class AppCopyTest(AppTestCase):
    def daemon(self, path, **query):
        query["token"] = self.devd.token()
        with urllib.request.urlopen(f"http://127.0.0.1:6684{path}?{urlencode(query)}", timeout=GUARD) as r:
            return r.read().decode("utf-8")

    def texts(self):
        out = self.desk.run(["/usr/bin/python3", A11Y, "texts"])
        return [text for _, _, text in json.loads(out.stdout)] if out.returncode == 0 else []

    def find(self, role, name):
        """The screen position of an element on screen, once it stays in place."""
        def centre():
            look = ["/usr/bin/python3", A11Y, "centre", role, name]
            out = self.desk.run(look).stdout.split()
            return out if out and out == self.desk.run(look).stdout.split() else None
        return wait_for(centre, interval=0.5, message=f"the {role} {name!r} on screen")

    def click(self, role, name):
        x, y = self.find(role, name)
        self.desk.run(["xdotool", "mousemove", x, y, "click", "1"])

    def clipboard(self):
        return json.loads(self.desk.run(["/usr/bin/python3", CLIPBOARD, "read"]).stdout)

    def copy_requests_after(self, seq):
        return [e["query"] for e in self.devd.log() if e["seq"] > seq and e["query"].get("format") == "md"]

    def expected_copy(self, query):
        """The markdown the daemon gives for the copied period, with that period's résumé folded in."""
        period = {k: v for k, v in query.items() if k in ("range", "date")}
        markdown = self.daemon("/report", format="md", **period)
        return with_summary(markdown, json.loads(self.daemon("/view", **period))["summary"])

    def assert_copied(self, expected, what):
        try:
            wait_for(lambda: self.clipboard() == expected, interval=0.5, message=what)
        except AssertionError:
            notes = [t for t in self.texts() if t in ("copied", "copy failed", "could not fetch the report")]
            self.fail(f"{what}: it holds {self.clipboard()!r}, the note reads {notes!r}")

    def lede_on_screen(self, kind, date=None):
        period = {"range": kind, **({"date": date} if date else {})}
        lede = json.loads(self.daemon("/view", **period))["summary"]["short"]
        wait_for(lambda: any(lede in text for text in self.texts()), interval=0.5, message=f"the résumé of {period}")

    def test_copy_as_markdown_puts_each_period_with_its_résumé_on_the_clipboard(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.devd, self.desk = devd, desk
            desk.start_app(data_dir=data)
            wait_for(lambda: any(e["path"] == "/view" for e in devd.log()), message="the today panel's read")
            last_week = (datetime.date.today() - datetime.timedelta(days=7)).isoformat()
            for tab, kind, browse, date in [("Today", "day", False, None), ("Week", "week", False, None),
                                            ("Month", "month", False, None), ("Week", "week", True, last_week)]:
                with self.subTest(tab=tab, browsed=browse):
                    self.click("page tab", tab)
                    if browse:
                        self.lede_on_screen(kind)
                        self.click("push button", "‹")
                    self.lede_on_screen(kind, date)
                    desk.run(["/usr/bin/python3", CLIPBOARD, "take"])
                    seq = devd.log()[-1]["seq"]
                    self.click("push button", "Copy as markdown")
                    [query] = wait_for(lambda: self.copy_requests_after(seq), message="the markdown's read")
                    self.assertEqual((query["range"], query.get("date")), (kind, date))
                    self.assert_copied(self.expected_copy(query), f"the {kind} report on the clipboard")

            # The markdown lands after the user browsed on: the résumé is still the copied period's.
            self.click("page tab", "Today")
            self.lede_on_screen("day")
            desk.run(["/usr/bin/python3", CLIPBOARD, "take"])
            devd.control("force", {"path": "/report", "query": {"format": "md"}, "hold": True, "times": 1})
            seq = devd.log()[-1]["seq"]
            self.click("push button", "Copy as markdown")
            [query] = wait_for(lambda: self.copy_requests_after(seq), message="the markdown on its way")
            self.click("push button", "‹")
            yesterday = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
            self.lede_on_screen("day", yesterday)
            devd.control("release", {"path": "/report"})
            self.assert_copied(self.expected_copy(query), "today's report with today's résumé on the clipboard")

    def test_the_invite_link_a_search_result_and_the_install_prompt_reach_the_clipboard(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.devd, self.desk = devd, desk
            desk.start_app(data_dir=data)
            wait_for(lambda: any(e["path"] == "/view" for e in devd.log()), message="the today panel's read")
            invite = json.loads(self.daemon("/friends/invite"))["link"]
            devd.control("force", {"path": "/search", "status": 200, "body": {
                "degraded": False, "rows": [{"kind": "prompt", "ref": "claude:1", "content": "a prompt worth keeping"}]}})
            install = "Read https://zoltmarigold.dev/install/ and follow the coding-agent instructions exactly to set up Zolt for me."
            # Each panel's way to its copy button: wait for an element, focus it (scrolling it into
            # view), click it, or type into the focused field.
            for tab, steps, text in [
                    ("Friends", [("wait", "push button", "Share my day"), ("click", "push button", "Invite"),
                                 ("click", "push button", "Copy link")], invite),
                    ("Search", [("wait", "heading", "Search"), ("type", None, "prompt"),
                                ("click", "push button", "claude a prompt worth keeping")], "a prompt worth keeping"),
                    ("Settings", [("focus", "push button", "Copy prompt"), ("click", "push button", "Copy prompt")], install)]:
                with self.subTest(tab=tab):
                    desk.run(["/usr/bin/python3", CLIPBOARD, "take"])
                    self.click("page tab", tab)
                    for step, role, name in steps:
                        if step == "wait":
                            self.find(role, name)
                        elif step == "focus":
                            desk.run(["/usr/bin/python3", A11Y, "focus", role, name])
                        elif step == "click":
                            self.click(role, name)
                        else:
                            desk.run(["xdotool", "type", name])
                    self.assert_copied(text, f"the {tab} panel's copy on the clipboard")

if __name__ == "__main__":
    unittest.main()
