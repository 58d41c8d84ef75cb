"""Many late 5 MiB daemon answers through the real program: the UI process's resident size before,
at the peak and 30 s after, once when the page takes them all whole and once when its web process
ends while they are on their way, so they land for the page loaded after it. Prints figures only."""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from apptest import Desktop, port_is_free, wait_for  # noqa: E402
from big_reply import BigReplyDaemon, answers_noted, memory_kib, reset_peak, start_probe  # noqa: E402

ANSWERS = 50
UNIT = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 shipped \\"it\\"","minutes":125},\n'
COUNT = 5 * 1024 * 1024 // len(UNIT)
AFTER = 30


def delivered_whole(_app, daemon):
    daemon.prepare_burst(UNIT, COUNT, ANSWERS)
    verdict = daemon.pass_answer()
    return verdict.get("whole") is True


def landed_after_reload(app, daemon):
    daemon.prepare_burst(UNIT, COUNT, ANSWERS)
    daemon.send_job()
    daemon.wait_for_held()
    asked, noted = daemon.next_calls, answers_noted(app)
    for pid in app.web_processes():
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: daemon.next_calls > asked, message="the reloaded page")
    daemon.release.set()
    wait_for(lambda: answers_noted(app) >= noted + ANSWERS, message="the answers to land")
    return app.running()


def measure(case):
    with tempfile.TemporaryDirectory() as data, BigReplyDaemon() as daemon, Desktop() as desk:
        app, _ = start_probe(desk, daemon, data)
        time.sleep(3)
        before = memory_kib(app.pid)[0]
        reset_peak(app.pid)
        done = case(app, daemon)
        peak = memory_kib(app.pid)[1]
        time.sleep(AFTER)
        after = memory_kib(app.pid)[0]
        app.stop()
    return done, before, peak, after


def main():
    if not port_is_free(6684):
        print("something else listens on 127.0.0.1:6684; skipped")
        return
    cases = [(f"{ANSWERS} late 5 MiB answers taken whole", delivered_whole),
             (f"{ANSWERS} 5 MiB answers landing after a reload", landed_after_reload)]
    print(f"{'case':<44} {'before':>8} {'peak':>8} {f'{AFTER} s after':>10} {'after/before':>13}")
    for label, case in cases:
        done, before, peak, after = measure(case)
        print(f"{label:<44} {before / 1024:>4.0f} MiB {peak / 1024:>4.0f} MiB {after / 1024:>6.0f} MiB "
              f"{after / before:>8.2f} (goal: at most 1.2){'' if done else ' FAILED'}")


if __name__ == "__main__":
    main()
