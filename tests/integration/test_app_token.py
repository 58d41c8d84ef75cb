"""A token the daemon rotates under the running program: the open report panel repairs it silently
and paints the new facts, read over the accessibility bus."""
import json
import os
import time
import unittest

from apptest import AppTestCase, Desktop, wait_for
from devd import Devd

A11Y = os.path.join(os.path.dirname(__file__), "..", "support", "a11y.py")


class AppTokenTest(AppTestCase):
    def texts(self):
        out = self.desk.run(["/usr/bin/python3", A11Y, "texts"])
        return json.loads(out.stdout) if out.returncode == 0 else []

    def has_text(self, part):
        return any(part in text for _, _, text in self.texts())

    def test_a_rotated_token_is_repaired_by_the_next_poll_without_a_click(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            desk.start_app(data_dir=data)
            old = devd.token()
            wait_for(lambda: any(e["path"] == "/view" and e["query"].get("token") == old for e in devd.log()),
                     message="the today panel's read")
            wait_for(lambda: self.has_text("daemon up"), interval=0.5, message="the first status poll")

            # Right after a poll, the daemon restarts with a new token in config.json and new facts.
            devd.control("record", {"project": "zolt-tray", "subject": "landed under a new token"})
            seq = devd.log()[-1]["seq"]
            wait_for(lambda: any(e["seq"] > seq and e["path"] == "/status" for e in devd.log()),
                     message="a status poll")
            time.sleep(2)  # the reads that poll may start end long before the next one, 15 s later
            after = devd.log()[-1]["seq"]
            fresh = devd.control("token", {})["token"]
            devd.control("finish-ingest")

            wait_for(lambda: self.has_text("landed under a new token"), interval=0.5,
                     message="the new facts painted by the next poll")
            seen = [(e["method"], e["path"], e["query"].get("token"), e["body"]) for e in devd.log() if e["seq"] > after]
            # Whichever read met the new token first (the report's or the tray's), it was rejected,
            # the token from config.json verified, and the reads went on with it.
            rejected = [i for i, (method, _, token, _) in enumerate(seen) if method == "GET" and token == old]
            self.assertTrue(rejected, seen)
            self.assertIn(("POST", "/config", fresh, "{}"), seen[rejected[0]:], "the new token from config.json is verified")
            self.assertIn(("GET", "/view", fresh, ""), seen, "the report read with the new token")
            for gate in ["Reconnect to continue", "Welcome to zoltmarigold", "The zolt daemon isn't running"]:
                self.assertFalse(self.has_text(gate), gate)


if __name__ == "__main__":
    unittest.main()
