"""A join link from a second launch, end to end: the real program with devd brings the friends
panel forward with the join card pre-filled, and only the user's key joins."""
import json
import os
import time
import unittest

from apptest import APP, AppTestCase, Desktop, wait_for
from devd import Devd

INVITE = "AbC123xyz"


class AppJoinTest(AppTestCase):
    def test_second_launch_with_a_join_link_prefills_the_join_card_and_waits_for_the_user(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data) as devd, Desktop(window_manager=True) as desk:
            desk.start_app(args=["--hidden"], data_dir=data)
            token = devd.token()
            wait_for(lambda: any(f"token={token}" in e["url"] for e in devd.log()),
                     message="the dashboard to connect")
            self.assertEqual(desk.visible_windows(), [])
            seen = devd.log()[-1]["seq"]

            done = desk.run([APP, f"zolt://join/{INVITE}"], env={"ZOLT_DATA_DIR": data})
            self.assertEqual(done.returncode, 0, done.stderr)
            desk.wait_for(desk.visible_windows, message="the panel to come forward")

            def since():
                return [e for e in devd.log() if e["seq"] > seen]

            wait_for(lambda: any(e["path"] == "/friends/state" for e in since()),
                     message="the join card to read the friends state")
            feed = [e for e in since() if e["path"] == "/friends"]
            self.assertEqual([(e["query"]["days"], e["query"]["refresh"]) for e in feed], [("2", "0")])
            time.sleep(1.5)
            self.assertEqual([e for e in since() if e["method"] == "POST"], [], "nothing is sent before the user's key")

            # A letter lands in whichever field holds the focus; on the Join button it does nothing.
            desk.run(["xdotool", "key", "x"])
            time.sleep(0.3)
            self.assertEqual([e for e in since() if e["method"] == "POST"], [])
            desk.run(["xdotool", "key", "Return"])
            wait_for(lambda: any(e["path"] == "/friends/join" for e in since()),
                     message="POST /friends/join after Enter")
            joins = [e for e in since() if e["path"] == "/friends/join"]
            self.assertEqual(len(joins), 1)
            self.assertEqual(joins[0]["method"], "POST")
            self.assertEqual(joins[0]["query"]["token"], token)
            self.assertEqual(json.loads(joins[0]["body"]), {"invite": INVITE, "handle": "robin"})


if __name__ == "__main__":
    unittest.main()
