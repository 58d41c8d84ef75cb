"""In-place repaints in the program's own web view: the report's and the résumé card's "↻" on the
real pages, watched state by state from inside the page (support/repaint_watch.js), with devd's
answers held so the state in between stays on screen until it is read."""
import json
import os
import unittest
import urllib.request
from urllib.parse import urlencode

from apptest import GUARD, AppTestCase, Desktop, wait_for
from devd import Devd

PROBE = os.path.join(os.environ.get("ZOLT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build")),
                     "tests", "repaint_probe")


class AppRepaintTest(AppTestCase):
    def ask(self, step):
        """One step of the page's driver; answers what the page posted back."""
        seq = self.devd.log()[-1]["seq"] if self.devd.log() else 0
        self.devd.control("force", {"path": "/probe/step", "status": 200, "body": {"step": step}, "times": 1})
        entry = wait_for(lambda: next((e for e in self.devd.log() if e["seq"] > seq and e["path"] == f"/probe/{step}"), None),
                         message=f"the page's answer to {step}")
        return json.loads(entry["body"])

    def state_until(self, condition, message):
        return wait_for(lambda: (lambda s: condition(s) and s)(self.ask("state")), interval=0.2, message=message)

    def view(self):
        url = f"http://127.0.0.1:6684/view?{urlencode({'range': 'day', 'token': self.devd.token()})}"
        with urllib.request.urlopen(url, timeout=GUARD) as r:
            return json.loads(r.read())

    def requested(self, seq, path, **query):
        return any(e["seq"] > seq and e["path"] == path and all(e["query"].get(k) == v for k, v in query.items())
                   for e in self.devd.log())

    def assert_steady(self, record, what, cards, summaries, steady_text):
        for i, s in enumerate(record["states"] + [record["now"]]):
            where = f"{what}, state {i}: {s}"
            self.assertFalse(s["empty"], where + " (empty body)")
            self.assertFalse(s["placeholder"], where + " (loading placeholder)")
            self.assertTrue(s["samePanel"], where + " (panel drawn again)")
            self.assertEqual(s["cards"], cards, where + " (cards)")
            self.assertIn(s["summary"], summaries, where + " (résumé box)")
            self.assertEqual((s["shares"], s["sameShare"]), (1, True), where + " (the share card, as it was)")
            if steady_text:
                self.assertEqual(s["hidden"], [], where + " (faded out)")
        self.assertEqual(record["fades"], [], what + ": the panel's fade started again")
        self.assertEqual(record["running"], 0, what + ": the panel's fade runs")

    def test_both_refresh_buttons_repaint_in_place(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data, extra=["--ingest-ms", "50"]) as devd, Desktop(window_manager=True) as desk:
            self.devd = devd
            desk.start_app(data_dir=data, binary=PROBE)
            start = self.state_until(lambda s: s["settled"] and s["summary"] == "summary-card in" and s["share"],
                                     "the report with its résumé and share card, its fades ended")
            cards = len(self.view()["facts"]["projects"])
            self.ask("watch")

            # New facts with the same résumé: the ingest is held, the view after it answered by the test.
            changed = self.view()
            changed["facts"]["totals"]["commits"] += 1
            devd.control("force", {"path": "/view", "status": 200, "body": changed, "times": 1})
            devd.control("force", {"path": "/ingest", "hold": True, "times": 1})
            seq = devd.log()[-1]["seq"]
            self.ask("report")
            wait_for(lambda: self.requested(seq, "/ingest"), message="the ingest")
            self.assert_steady(self.ask("record"), "while the ingest runs", cards, ["summary-card in"], True)
            devd.control("release", {"path": "/ingest"})
            self.state_until(lambda s: s["settled"] and s["hero"] != start["hero"], "the new facts on screen")
            self.assert_steady(self.ask("record"), "the report's refresh", cards, ["summary-card in"], True)

            # The résumé's regeneration, held: its placeholder in the slot, the cards held open.
            self.ask("watch")
            devd.control("force", {"path": "/summary", "hold": True, "times": 1})
            seq = devd.log()[-1]["seq"]
            self.ask("resume")
            wait_for(lambda: self.requested(seq, "/summary", refresh="1"), message="the regeneration")
            held = self.ask("record")
            self.assertEqual(held["now"]["summary"], "summary-card pending")
            both = ["summary-card in", "summary-card pending"]
            self.assert_steady(held, "while the résumé is regenerated", cards, both, False)
            devd.control("release", {"path": "/summary"})
            self.state_until(lambda s: s["settled"] and s["summary"] == "summary-card in", "the regenerated résumé")
            self.assert_steady(self.ask("record"), "the résumé's regeneration", cards, both, False)


if __name__ == "__main__":
    unittest.main()
