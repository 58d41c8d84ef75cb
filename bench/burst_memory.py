"""A burst of 1,000 page requests at once through the real program: the UI process's threads and
resident size before, at the peak and once the burst's idle threads have ended. Prints figures only."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from apptest import Desktop, port_is_free  # noqa: E402
from big_reply import BigReplyDaemon, memory_kib, reset_peak, start_probe  # noqa: E402

BURST = 1000
UNIT = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 shipped \\"it\\"","minutes":125},\n'
COUNT = 60  # about 4 KB an answer


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def settled_threads(pid, floor, timeout=60):
    """Waits until the process is back to its floor of threads; gives the seconds that took."""
    start = time.monotonic()
    while thread_count(pid) > floor and time.monotonic() - start < timeout:
        time.sleep(0.1)
    return time.monotonic() - start


def steady_threads(pid, quiet=15, timeout=90):
    """Waits until the thread count has not changed for quiet seconds; gives it."""
    deadline = time.monotonic() + timeout
    count, since = thread_count(pid), time.monotonic()
    while time.monotonic() - since < quiet and time.monotonic() < deadline:
        time.sleep(0.2)
        if thread_count(pid) != count:
            count, since = thread_count(pid), time.monotonic()
    return count


def main():
    if not port_is_free(6684):
        print("something else listens on 127.0.0.1:6684; skipped")
        return
    with tempfile.TemporaryDirectory() as data, BigReplyDaemon() as daemon, Desktop() as desk:
        app, _ = start_probe(desk, daemon, data)
        # What a first small burst leaves behind is part of the size before.
        daemon.prepare_burst(UNIT, COUNT, 10)
        daemon.pass_answer()
        floor = steady_threads(app.pid)
        before = memory_kib(app.pid)[0]
        reset_peak(app.pid)
        daemon.prepare_burst(UNIT, COUNT, BURST)
        started = time.monotonic()
        verdict = daemon.pass_answer()
        took = time.monotonic() - started
        peak_threads = thread_count(app.pid)
        peak = memory_kib(app.pid)[1]
        settle = settled_threads(app.pid, floor)
        time.sleep(1)
        after = memory_kib(app.pid)[0]
        after_threads = thread_count(app.pid)
        app.stop()
    whole = verdict.get("whole") is True and verdict.get("status") == 200
    print(f"burst of {BURST} concurrent page requests ({len(UNIT) * COUNT} B each): "
          f"{'all whole' if whole else 'FAILED: ' + str(verdict)}, {took:.1f} s")
    print(f"{'':10}{'threads':>9}{'RSS MiB':>9}")
    print(f"{'before':10}{floor:>9}{before / 1024:>9.1f}")
    print(f"{'peak':10}{'':>9}{peak / 1024:>9.1f}   (threads at the burst's end: {peak_threads})")
    print(f"{'after':10}{after_threads:>9}{after / 1024:>9.1f}   (threads back {settle:.1f} s after the burst)")
    print(f"after / before: {after / before:.2f} (goal: at most 1.2)")


if __name__ == "__main__":
    main()
