"""How long the program's own drop-down takes to open for a list of 10 and of 10,000 options (the list
probe's Short list and Long list), and the longest a tray host then waits for an answer from the
program. Opened with the keyboard; open once its window is on the screen. Prints figures only."""
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import sni  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402
from apptest import Desktop, wait_for  # noqa: E402

PROBE = os.environ.get("ZOLT_LIST_PROBE",
                       os.path.join(os.path.dirname(__file__), "..", "build", "tests", "list_probe"))
OPENINGS = 3


def shown_windows(desk):
    """The screen's mapped top windows (the drop-down is one of them while it is open)."""
    return set(desk.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""]).stdout.split())


class TrayWatch:
    """Reads the tray item's tooltip over and over; keeps the longest wait for an answer."""

    def __init__(self, bus, name):
        self.bus, self.name = bus, name
        self.longest = 0.0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            start = time.monotonic()
            self.bus.call_sync(self.name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (sni.ITEM_IFACE, "ToolTip")), None, Gio.DBusCallFlags.NONE,
                               600000, None)
            self.longest = max(self.longest, time.monotonic() - start)

    def take(self):
        longest, self.longest = self.longest, 0.0
        return longest

    def stop(self):
        self.running = False
        self.thread.join()


def main():
    figures = {}
    with tempfile.TemporaryDirectory() as data, Desktop(window_manager=True) as desk:
        app = desk.start_app(data_dir=data, binary=PROBE)
        bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
        name = wait_for(lambda: sni.item_names(bus), message="the tray item")[0]
        wait_for(desk.visible_windows, message="the panel window")
        time.sleep(3)
        watch = TrayWatch(bus, name)
        # Tab goes to the short list first, then to the long one.
        for label in ("10 options", "10,000 options"):
            desk.run(["xdotool", "key", "Tab"])
            opens, stalls = [], []
            for _ in range(OPENINGS):
                before = shown_windows(desk)
                watch.take()
                start = time.monotonic()
                desk.run(["xdotool", "key", "Return"])
                wait_for(lambda: shown_windows(desk) - before, interval=0.01, message="the drop-down")
                opens.append(time.monotonic() - start)
                time.sleep(0.5)
                stalls.append(watch.take())
                desk.run(["xdotool", "key", "Escape"])
                wait_for(lambda: not shown_windows(desk) - before, message="the drop-down to close")
            figures[label] = (opens, stalls)
        watch.stop()
        bus.close_sync(None)
        app.stop()
    print(f"{OPENINGS} openings each, with the keyboard")
    for label, (opens, stalls) in figures.items():
        print(f"{label:<16} open median {statistics.median(opens):6.3f} s  max {max(opens):6.3f} s   "
              f"longest tray answer {max(stalls):6.3f} s")


if __name__ == "__main__":
    main()
