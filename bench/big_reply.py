"""Big daemon answers passing through the real program to a page: the longest main-thread stall
while each passes (the slowest read of the tray's ToolTip by a D-Bus peer meanwhile), next to the
bare socket read of the same answer, and the UI process's peak and after-size. Prints figures only."""
import os
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from apptest import Desktop, port_is_free  # noqa: E402
from big_reply import BigReplyDaemon, TrayReader, memory_kib, reset_peak, start_probe  # noqa: E402

VALID = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 shipped \\"it\\"","minutes":125},\n'
NEEDS_REPAIR = b'{"day":"2026-01-01","note":"caf\xe9 \xff\xe2\x80 shipped","minutes":125},\n'
RUNS = [("1 MB", VALID, 1), ("10 MB", VALID, 10), ("100 MB", VALID, 100), ("100 MB, repaired", NEEDS_REPAIR, 100)]


def bare_read_seconds():
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", 6684)) as s:
        s.sendall(b"GET /answer/0 HTTP/1.0\r\n\r\n")
        received = bytearray()
        while chunk := s.recv(1 << 16):
            received += chunk
    return time.perf_counter() - start


def main():
    if not port_is_free(6684):
        print("something else listens on 127.0.0.1:6684; skipped")
        return
    rows = []
    with tempfile.TemporaryDirectory() as data, BigReplyDaemon() as daemon, Desktop() as desk:
        app, name = start_probe(desk, daemon, data)
        time.sleep(1)
        with TrayReader(desk.env["DBUS_SESSION_BUS_ADDRESS"], name) as idle:
            time.sleep(3)
        for label, unit, megabytes in RUNS:
            daemon.prepare(unit, megabytes * 1_000_000 // len(unit))
            bare = min(bare_read_seconds() for _ in range(3))
            before = memory_kib(app.pid)[0]
            reset_peak(app.pid)
            start = time.perf_counter()
            with TrayReader(desk.env["DBUS_SESSION_BUS_ADDRESS"], name) as reader:
                verdict = daemon.pass_answer()
            passed = time.perf_counter() - start
            peak = memory_kib(app.pid)[1]
            time.sleep(2)
            after = memory_kib(app.pid)[0]
            rows.append((label, verdict.get("whole") is True, reader.slowest, reader.reads, bare, passed, before, peak,
                         after))
        app.stop()
    print(f"slowest tray read with nothing passing: {idle.slowest * 1000:.1f} ms ({idle.reads} reads)")
    print(f"{'answer':<18} {'whole':<6} {'stall':>9} {'reads':>6} {'bare read':>10} {'passage':>9} "
          f"{'before':>8} {'peak':>8} {'after':>8}")
    for label, whole, stall, reads, bare, passed, before, peak, after in rows:
        print(f"{label:<18} {'yes' if whole else 'NO':<6} {stall * 1000:>6.0f} ms {reads:>6} {bare * 1000:>7.0f} ms "
              f"{passed:>7.1f} s {before / 1024:>5.0f} MiB {peak / 1024:>4.0f} MiB {after / 1024:>4.0f} MiB")
    by_label = {row[0]: row for row in rows}
    print(f"stall at 10 MB: {by_label['10 MB'][2] * 1000:.0f} ms (goal: at most 50 ms)")
    print(f"stall at 100 MB / bare socket read: {by_label['100 MB'][2] / by_label['100 MB'][4]:.2f}x (goal: at most 5x)")
    print("after-size / size before, 100 MB: "
          f"{by_label['100 MB'][8] / by_label['100 MB'][6]:.2f} (goal: at most 1.2)")


if __name__ == "__main__":
    main()
