"""The report panels in the real program against devd: the day's numbers in the tray as a tray host
reads them over D-Bus, "Send now" from the tray menu, and the today panel's refresh button."""
import json
import os
import time
import unittest
import urllib.request

import sni
from apptest import GUARD, AppTestCase, Desktop, wait_for
from devd import Devd


def day_totals(devd):
    url = f"http://127.0.0.1:6684/report?range=day&token={devd.token()}"
    with urllib.request.urlopen(url, timeout=GUARD) as r:
        return json.loads(r.read())["totals"]


def summary_of(t):
    def count(n, word):
        return f"{n} {word}" + ("" if n == 1 else "s")
    minutes = t["active_minutes"]
    time_text = f"{minutes}m" if minutes < 60 else f"{minutes // 60}h{minutes % 60:02d}"
    return f"{count(t['commits'], 'commit')} · {time_text} · {count(t['sessions'], 'session')}"


def requests_after(devd, seq):
    """The program's requests after the given one (the test's own reads of the facts left out)."""
    return [f"{e['method']} {e['url']}" for e in devd.log()
            if e["seq"] > seq and not e["headers"].get("user-agent", "").startswith("Python-urllib")]


class AppReportsTest(AppTestCase):
    def test_tray_texts_send_now_and_the_refresh_button(self):
        data = os.path.join(self.tmp, "data")
        with Devd(data, extra=["--ingest-ms", "300"]) as devd, Desktop(window_manager=True) as desk:
            bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                self.check_reports(devd, desk, bus)
            finally:
                bus.close_sync(None)

    def check_reports(self, devd, desk, bus):
        desk.start_app(args=["--hidden"], data_dir=devd.data_dir)
        name = wait_for(lambda: sni.item_names(bus), message="the tray item")[0]
        summary = summary_of(day_totals(devd))
        wait_for(lambda: sni.prop(bus, name, "ToolTip")[2] == f"zoltmarigold — today: {summary}",
                 message="the day's summary in the tooltip")
        wait_for(lambda: sni.prop(bus, name, "ToolTip")[3] != "", message="the résumé's lede in the tooltip")
        lede = sni.prop(bus, name, "ToolTip")[3]
        self.assertRegex(lede, r"^Today went mostly into ")
        # The boot's report can reach the tray before the first status answer: the schedule line
        # follows with the next push.
        head = [(f"Today — {summary}", False), ("Next report 18:00 → discord", False)]
        wait_for(lambda: [(label, enabled) for _, _, label, enabled in sni.menu_rows(bus, name)][:2] == head,
                 message="the day's line and the schedule line in the menu")

        sni.click(bus, name, sni.row_id(bus, name, "Send now"))
        wait_for(lambda: devd.control("deliveries")["entries"], message="the delivery in devd's log")
        self.assertEqual([e["sent"] for e in devd.control("deliveries")["entries"]], [["discord"]])
        desk.wait_for(desk.visible_windows, message="the panel shown by Send now")

        # New work waits in devd for the next ingest; the refresh button asks for it.
        devd.control("record", {"project": "zolt-tray", "subject": "landed by the refresh"})
        seq = devd.log()[-1]["seq"]
        desk.wait_for(lambda: desk.active_window() in desk.visible_windows(), message="the panel to have the focus")
        # From the page's start the tab stops are the selected tab, the main area, "‹" and "↻".
        for key in ["Tab", "Tab", "Tab", "Tab", "Return"]:
            desk.run(["xdotool", "key", key])
            time.sleep(0.2)
        wait_for(lambda: "POST /ingest" in " ".join(requests_after(devd, seq)), message="the ingest")
        after = wait_for(lambda: summary_of(day_totals(devd)) != summary and summary_of(day_totals(devd)),
                         message="the recorded work to land with the ingest")
        wait_for(lambda: sni.prop(bus, name, "ToolTip")[2] == f"zoltmarigold — today: {after}",
                 message="the refreshed summary in the tooltip")
        seen = [r.split("?")[0] for r in requests_after(devd, seq)]
        ingest = seen.index("POST /ingest")
        self.assertIn("GET /view", seen[ingest:], "the report is fetched again after the ingest")
        self.assertNotIn("GET /report", seen[ingest:], "the in-place repaint carried the tray's totals")
        self.assertFalse([r for r in requests_after(devd, seq) if "date=" in r or "/deliver/" in r or "format=md" in r],
                         "only the refresh button was pressed")


if __name__ == "__main__":
    unittest.main()
