"""Round trip of a tray host reading zolt-tray's ToolTip over D-Bus, next to a bare GDBus
property read (a Python peer serving one string) on the same private bus. Prints figures only."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import sni  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402
from apptest import Desktop, wait_for  # noqa: E402

READS = 2000
BARE_PEER = r"""
from gi.repository import Gio, GLib
XML = '<node><interface name="bench.Bare"><property name="Text" type="s" access="read"/></interface></node>'
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/bench", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], None,
                    lambda *a: GLib.Variant("s", "zoltmarigold"), None)
Gio.bus_own_name_on_connection(bus, "bench.Bare", Gio.BusNameOwnerFlags.NONE, lambda *a: print("ready", flush=True), None)
GLib.MainLoop().run()
"""


def raw_get(bus, name, path, iface, prop):
    # The reply stays a GVariant: unpacking 4 KiB of pixels in Python would swamp the D-Bus time.
    return bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, prop)),
                         None, Gio.DBusCallFlags.NONE, 5000, None)


def timed(read):
    samples = []
    for _ in range(READS):
        start = time.perf_counter_ns()
        read()
        samples.append((time.perf_counter_ns() - start) / 1000)
    return samples


def report(label, samples):
    samples.sort()
    print(f"{label:<34} median {statistics.median(samples):7.1f} µs   p90 {samples[len(samples) * 9 // 10]:7.1f} µs")


def main():
    with tempfile.TemporaryDirectory() as data, Desktop() as desk:
        peer = subprocess.Popen(["/usr/bin/python3", "-c", BARE_PEER], env=desk.env, stdout=subprocess.PIPE, text=True)
        try:
            peer.stdout.readline()
            app = desk.start_app(args=["--hidden"], data_dir=data)
            bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
            name = wait_for(lambda: sni.item_names(bus), message="the tray item")[0]
            time.sleep(2)
            tooltip = timed(lambda: raw_get(bus, name, "/StatusNotifierItem", sni.ITEM_IFACE, "ToolTip"))
            bare = timed(lambda: raw_get(bus, "bench.Bare", "/bench", "bench.Bare", "Text"))
            bus.close_sync(None)
            app.stop()
        finally:
            peer.kill()
            peer.wait()
            peer.stdout.close()
    print(f"{READS} reads each, same private bus")
    report("zolt-tray ToolTip (with pixmap)", tooltip)
    report("bare GDBus string property", bare)


if __name__ == "__main__":
    main()
