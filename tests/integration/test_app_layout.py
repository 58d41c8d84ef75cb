"""The dashboard at the window's first size and at its smallest, as the program's own web view lays it
out with devd's sample data: figures, time stamps and chips keep to one line and to their column,
field rows wrap into the fields' column; the résumé's shimmers hold the places of what they stand for;
the lists are drawn in the page's colours, closed and open. Read over the accessibility bus (element
boxes and text lines) and from the screen."""
import json
import os
import re
import time
import unittest

import sni
from apptest import AppTestCase, Desktop, wait_for
from devd import Devd

# The proxy's read time-out: an answer held longer reaches nobody, and the page lets its résumé card
# go, its ↻ with it.
PROXY_READ_LIMIT = 330

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "support")
A11Y = os.path.join(SUPPORT, "a11y.py")
SCREEN = os.path.join(SUPPORT, "screen.py")
SIZES = [(1080, 720), (800, 560)]
TEXT, TEXT_FAINT = (236, 226, 205), (107, 95, 71)
LINES = re.compile(r"^\+[0-9.k]+/−[0-9.k]+$")
# Results whose chips differ in width; every text begins with the same letter.
RESULTS = [{"kind": "prompt", "ref": ref, "content": "the prompt of " + ref, "ts": "2026-03-09T08:00:00Z"}
           for ref in ("ai:1", "claude:2", "a-much-longer-tool:3")] + \
          [{"kind": "commit", "ref": ref, "content": "the subject of " + ref, "ts": "2026-03-09T08:00:00Z"}
           for ref in ("~/src/a@1111111", "~/src/marigold-web@abcdef0", "~/src/ledger-cli@0000000")]


class AppLayoutTest(AppTestCase):
    def layout(self):
        out = self.desk.run(["/usr/bin/python3", A11Y, "layout"])
        return json.loads(out.stdout) if out.returncode == 0 else []

    def settled(self, ready, what):
        """The page's elements once ready(elements) holds and two readings in a row agree (fades ended)."""
        last = []

        def same_twice():
            nonlocal last
            now = self.layout()
            agreed = ready(now) and now == last
            last = now
            return agreed and now
        return wait_for(same_twice, interval=0.3, message=what)

    def element(self, elements, role, name):
        return next((e for e in elements if e["role"] == role and e["name"] == name), None)

    def shot(self, name):
        path = os.path.join(self.tmp, name)
        self.desk.run(["/usr/bin/python3", SCREEN, "save", path])
        return path

    def screen(self, *args):
        return self.desk.run(["/usr/bin/python3", SCREEN, *map(str, args)]).stdout.split()

    def press(self, role, name):
        """Focuses the element through the accessibility bus and presses Return on it."""
        wait_for(lambda: self.desk.run(["/usr/bin/python3", A11Y, "focus", role, name]).returncode == 0,
                 interval=0.5, message=f"the {role} {name!r} to take the focus")
        self.desk.run(["xdotool", "key", "Return"])

    def press_summary_refresh(self, size):
        wait_for(lambda: self.desk.run(["/usr/bin/python3", A11Y, "focus-id", "summary-refresh"]).returncode == 0,
                 interval=0.5, message=f"the résumé's ↻ to take the focus at {size}")
        self.desk.run(["xdotool", "key", "Return"])

    def show_today_report(self):
        """The tray's "Today report": the panel drawn anew, its résumé asked for again."""
        bus = sni.session_bus(self.desk.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            name = wait_for(lambda: sni.item_names(bus), message="the tray item")[0]
            sni.click(bus, name, sni.row_id(bus, name, "Today report"))
        finally:
            bus.close_sync(None)

    def column(self, elements):
        """The content column's left and right edge: the main area's box less its 40 px sides."""
        x, _, w, _ = next(e for e in elements if e["id"] == "main")["box"]
        return x + 40, x + w - 40

    def assert_whole(self, elements, boxes, what):
        """Each box's text takes one line and lies inside the column."""
        left, right = self.column(elements)
        for e in boxes:
            with self.subTest(what=what, text=e["text"]):
                self.assertEqual(e["lines"], 1, f"{what}: {e['text']!r} takes {e['lines']} lines, {e['box']}")
                x, _, w, _ = e["box"]
                # boxes come in whole pixels
                self.assertTrue(left - 1 <= x and x + w <= right + 1, f"{what}: {e['text']!r} at {e['box']} leaves {left}–{right}")

    def test_figures_stamps_chips_and_fields_keep_their_line_and_column(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            devd.control("force", {"path": "/search", "status": 200, "body": {"degraded": False, "rows": RESULTS}})
            desk.start_app(data_dir=data)
            self.press("push button", "Dismiss the shortcuts hint")
            [window] = wait_for(desk.visible_windows, message="the panel window")
            for width, height in SIZES:
                size = f"{width}×{height}"
                desk.run(["xdotool", "windowsize", str(window), str(width), str(height)])
                wait_for(lambda: desk.geometry(window) == (width, height), message=f"the window at {size}")
                for tab in ("Week", "Month"):
                    self.press("page tab", tab)
                    elements = self.settled(lambda es: any(LINES.match(e["text"]) for e in es) and
                                            any(e["text"] == "LINES" for e in es), f"the {tab} report at {size}")
                    figure = next(e for e in elements if LINES.match(e["text"]))
                    self.assert_whole(elements, [figure], f"{tab} at {size}")
                    # the engine gives no character boxes here: a figure on two lines is taller than the
                    # sessions figure beside it, which has one line of larger type
                    sessions = next(e for e in elements if e["tag"] == "div" and e["text"].isdigit() and
                                    e["box"][1] == figure["box"][1])
                    self.assertLessEqual(figure["box"][3], sessions["box"][3], f"{tab} at {size}: the figure {figure['box']} "
                                         f"is taller than the sessions figure {sessions['box']}")
                    # the figure keeps to its tile: the tile's label "LINES" starts where the figure does
                    label = next(e for e in elements if e["text"] == "LINES")
                    self.assertLessEqual(figure["box"][0] + figure["box"][2], label["box"][0] + label["box"][2],
                                         f"{tab} at {size}: the figure {figure['box']} runs past its tile {label['box']}")

                self.press("page tab", "Privacy")
                elements = self.settled(lambda es: any(e["role"] == "table cell" and "(supabase)" in e["text"] for e in es),
                                        f"the ledger at {size}")
                self.assert_whole(elements, [e for e in elements if e["role"] in ("table cell", "column header")],
                                  f"the ledger at {size}")

                self.press("page tab", "Settings")
                elements = self.settled(lambda es: self.element(es, "password text", "Telegram chat id"), f"the settings at {size}")
                fields = [next(e for e in elements if e["id"] == i)["box"] for i in ("wh-discord", "wh-slack", "wh-tg-token")]
                chat = self.element(elements, "password text", "Telegram chat id")["box"]
                self.assertEqual({x for x, _, _, _ in fields}, {fields[0][0]}, f"the webhook fields at {size}")
                # on the bot token's line, or at the start of the next one under the fields
                token = fields[2]
                beside = chat[1] == token[1] and chat[0] > token[0] + token[2]
                self.assertTrue(beside or chat[0] == token[0], f"the chat id field at {chat} at {size}, the fields at x {token[0]}")

                self.press("page tab", "Search")
                self.settled(lambda es: any(e["id"] == "search-input" for e in es), f"the search field at {size}")
                desk.run(["xdotool", "type", f"w{width}"])
                elements = self.settled(lambda es: sum(e["role"] == "push button" and e["tag"] == "div" for e in es) == len(RESULTS),
                                        f"the search results at {size}")
                self.check_results(elements, size)

    def check_results(self, elements, size):
        """In each group the texts start at one x, whatever the width of the chips before them. The texts
        all begin with the same letter, drawn in the page's brightest text colour: where the first bright
        pixel of a row lies is where its text starts."""
        shot = os.path.join(self.tmp, "results.png")
        self.desk.run(["/usr/bin/python3", SCREEN, "save", shot])
        rows = [e for e in elements if e["role"] == "push button" and e["tag"] == "div"]
        for kind in ("prompt", "commit"):
            starts = []
            for row in rows:
                if row["name"].split()[0] in {searchable_label(r) for r in RESULTS if r["kind"] == kind}:
                    x, y, w, h = row["box"]
                    out = self.desk.run(["/usr/bin/python3", SCREEN, "bright", shot, str(x), str(y), str(w), str(h)])
                    starts.append(int(out.stdout))
            with self.subTest(kind=kind, size=size):
                self.assertEqual(len(starts), 3, f"the {kind} rows at {size}")
                self.assertLessEqual(max(starts) - min(starts), 1, f"the {kind} texts at {size} start at {starts}")

    def test_the_drop_down_list_gtk_opens_for_the_page_is_dark(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data), Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            desk.start_app(data_dir=data)
            self.press("push button", "Dismiss the shortcuts hint")
            self.press("page tab", "Settings")
            self.settled(lambda es: self.element(es, "combo box", "Delivery channel"), "the settings")
            before, after = (os.path.join(self.tmp, name) for name in ("before.png", "after.png"))
            desk.run(["/usr/bin/python3", SCREEN, "save", before])
            self.press("combo box", "Delivery channel")

            def opened():
                desk.run(["/usr/bin/python3", SCREEN, "save", after])
                out = json.loads(desk.run(["/usr/bin/python3", SCREEN, "changed", before, after]).stdout)
                # five rows of a menu are well over 5,000 pixels
                return out if out["changed"] > 5000 else None
            change = wait_for(opened, interval=0.5, message="the list's menu on screen")
            self.assertLess(change["light"], 0.3, f"the menu is drawn light: {change}")


    def test_the_resume_shimmers_keep_the_rows_below_in_place(self):
        """↻ on the résumé, at the window's first size and at its smallest, where the résumé's first line
        wraps: its card and every note become shimmers of their own height, so the cards' commit lists
        stay where they were, and a note's shimmer shows on its card."""
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            desk.start_app(data_dir=data)
            self.press("push button", "Dismiss the shortcuts hint")
            [window] = wait_for(desk.visible_windows, message="the panel window")

            def lists(elements):
                return [e["box"][1] for e in elements if e["tag"] == "ul"][:2]
            lede = lambda es: any(e["tag"] == "strong" and e["text"].startswith("Today went") for e in es)
            for width, height in SIZES:
                size = f"{width}×{height}"
                desk.run(["xdotool", "windowsize", str(window), str(width), str(height)])
                wait_for(lambda: desk.geometry(window) == (width, height), message=f"the window at {size}")
                shown = self.settled(lambda es: lede(es) and len(lists(es)) == 2, f"the résumé and its notes at {size}")
                note = next(e for e in shown if e["tag"] == "div" and e["box"][1] < lists(shown)[0] and
                            e["text"] == "fix broken link to releases")["box"]
                devd.control("force", {"path": "/summary", "hold": True, "times": 1})
                seq = devd.log()[-1]["seq"]
                self.press_summary_refresh(size)
                pressed = time.monotonic()
                pending = self.settled(lambda es: not lede(es) and len(lists(es)) == 2, f"the résumé's shimmers at {size}")
                picture = self.shot(f"pending-{width}.png")
                # The shimmers show at the key; the request they stand for may reach devd later.
                wait_for(lambda: any(e["seq"] > seq and e["path"] == "/summary" for e in devd.log()),
                         message=f"the résumé's regeneration held at {size}")
                self.assertEqual(devd.control("release", {"path": "/summary"})["released"], 1)
                # Only a machine this busy looks that long; the résumé is then asked for once more, not held.
                if time.monotonic() - pressed > PROXY_READ_LIMIT - 30:
                    self.show_today_report()
                again = self.settled(lambda es: lede(es) and len(lists(es)) == 2, f"the résumé again at {size}")
                (first, second), (first_pending, second_pending) = lists(shown), lists(pending)
                with self.subTest(size=size):
                    # the first list lies below the résumé card and a note, the second below one more note
                    self.assertLessEqual(abs((second_pending - first_pending) - (second - first)), 1,
                                         f"at {size} a note's shimmer is {(second - first) - (second_pending - first_pending)} "
                                         "px shorter than its note")
                    self.assertLessEqual(abs(first_pending - first), 1, f"at {size} the résumé card's and a note's "
                                         f"shimmers together are {first - first_pending} px shorter")
                    self.assertEqual(lists(again), lists(shown), f"the lists after the résumé came again at {size}")
                    # the note's own shimmer line, beside the card's ground in its left padding
                    x, y, w, h = note
                    card = self.screen("pixel", picture, x - 8, y + h // 2)
                    unlike = float(self.screen("unlike", picture, x + 10, y, w - 20, h, *card)[0])
                    self.assertGreater(unlike, 0.3, f"the note's shimmer at {note} at {size} is drawn in the card's colour {card}")

    def test_the_lists_are_drawn_in_the_page_colours_closed_and_open(self):
        """The provider menu on the inset ground, closed; open, on that ground too, its chosen row not in
        the theme's blue, each row in its option's text colour (a provider not installed faint); a row
        taken with the keyboard or a click is the page's choice, Escape keeps it."""
        data = os.path.join(self.tmp, "data")
        with Devd(data), Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            app = desk.start_app(data_dir=data)
            self.press("push button", "Dismiss the shortcuts hint")
            self.press("page tab", "Settings")
            menu = lambda es: self.element(es, "combo box", "Résumé model provider")
            closed = self.settled(lambda es: menu(es) and menu(es)["box"][1] + menu(es)["box"][3] < 800, "the settings")
            x, y, w, h = menu(closed)["box"]
            # within its border; the text and the arrow are a small part of it
            unlike = float(self.screen("unlike", self.shot("closed.png"), x + 2, y + 2, w - 4, h - 4, 18, 14, 8)[0])
            self.assertLess(unlike, 0.5, f"the closed menu at {menu(closed)['box']}: {unlike:.0%} of it is not the inset ground")
            # the open list's rows, whatever draws them; the page's own options carry their tag
            rows = lambda es: {e["name"]: e["box"] for e in es if e["role"] in ("menu item", "table cell") and not e["tag"]}
            hint = lambda es: next((e["text"] for e in es if e["id"] == "ai-hint"), None)
            self.press("combo box", "Résumé model provider")
            opened = self.settled(lambda es: "Anthropic API" in rows(es), "the open menu")
            picture = self.shot("open.png")
            boxes = rows(opened).values()
            left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
            window = (left, top, max(b[0] + b[2] for b in boxes) - left, max(b[1] + b[3] for b in boxes) - top)
            self.assertEqual(int(self.screen("bluish", picture, *window)[0]), 0, f"the open menu at {window} has blue in it")
            for name, colour in (("Codex CLI — not installed", TEXT_FAINT), ("Anthropic API", TEXT)):
                ink = [int(v) for v in self.screen("ink", picture, *rows(opened)[name])]
                self.assertTrue(all(abs(a - b) <= 12 for a, b in zip(ink, colour)),
                                f"the row {name!r} is drawn in {ink}, not in {list(colour)}")
            # the list opens on the chosen row: the next one down is the provider not installed
            self.desk.run(["xdotool", "key", "Down", "Return"])
            self.settled(lambda es: not rows(es) and hint(es) == "Uses the codex command.", "the row taken with the keyboard")
            self.press("combo box", "Résumé model provider")
            self.settled(lambda es: "Anthropic API" in rows(es), "the menu open again")
            self.desk.run(["xdotool", "key", "Down", "Escape"])
            self.settled(lambda es: not rows(es), "the menu left with Escape")
            self.assertEqual(hint(self.layout()), "Uses the codex command.", "leaving the menu with Escape changed the choice")
            self.press("combo box", "Résumé model provider")
            opened = self.settled(lambda es: "Anthropic API" in rows(es), "the menu open again")
            x, y, w, h = rows(opened)["Anthropic API"]
            self.desk.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])
            self.settled(lambda es: not rows(es) and hint(es) == "Your own API key.", "the row taken with a click")
            self.assertNotIn("Gtk-", app.stderr())


def searchable_label(row):
    """The first word of a row's source chip, as the page names it."""
    return row["ref"].split("@")[0].rstrip("/").split("/")[-1] if row["kind"] == "commit" else row["ref"].split(":")[0]


if __name__ == "__main__":
    unittest.main()
