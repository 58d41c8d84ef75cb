"""The settings panel inside the real program, read and pressed over the accessibility bus."""
import json
import os
import unittest

from apptest import AppTestCase, Desktop, wait_for
from devd import Devd

A11Y = os.path.join(os.path.dirname(__file__), "..", "support", "a11y.py")


class AppSettingsTest(AppTestCase):
    def texts(self):
        out = self.desk.run(["/usr/bin/python3", A11Y, "texts"])
        return json.loads(out.stdout) if out.returncode == 0 else []

    def has_text(self, part):
        return any(part in text for _, _, text in self.texts())

    def press(self, role, name):
        """Focuses the element through the accessibility bus and presses Return on it, as a keyboard user would."""
        wait_for(lambda: self.desk.run(["/usr/bin/python3", A11Y, "focus", role, name]).returncode == 0,
                 interval=0.5, message=f"the {role} {name!r} to take the focus")
        self.desk.run(["xdotool", "key", "Return"])

    def test_about_line_and_re_sync_from_config_json(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True, accessibility=True) as desk:
            self.desk = desk
            devd.control("status", {"version": "1.4.2"})
            desk.start_app(data_dir=data)
            wait_for(lambda: any(f"token={devd.token()}" in e["url"] for e in devd.log()),
                     message="the dashboard to connect")
            # The About line is written once per rendering: open the panel after the first status poll.
            wait_for(lambda: self.has_text("daemon up"), interval=0.5, message="the first status poll")
            self.press("page tab", "Settings")
            wait_for(lambda: self.has_text("Zolt v0.2.1 · daemon v1.4.2"), interval=0.5,
                     message="the About line")

            fresh = devd.control("token", {})["token"]
            self.press("push button", "Re-sync from config.json")
            # The note stays up for 3 s only, shorter than a walk of the accessibility tree may take
            # on a loaded machine: the probe with the new token is what shows the re-sync.
            wait_for(lambda: {"url": f"/config?token={fresh}", "body": "{}"} in
                     [{"url": e["url"], "body": e["body"]} for e in devd.log() if e["method"] == "POST"],
                     interval=0.5, message="the probe with the token from config.json")

            # The panel drawn again reads the daemon's settings with the token now held.
            self.press("page tab", "Today")
            self.press("page tab", "Settings")
            wait_for(lambda: any(e["url"] == f"/config?token={fresh}" and e["method"] == "GET" for e in devd.log()),
                     message="GET /config with the token from config.json")


if __name__ == "__main__":
    unittest.main()
