"""Start-up time (launch until the page script's first daemon request) and memory (UI and web
processes) of zolt-tray next to a bare WebKitGTK window, their launches taking turns in the same
run. Prints figures only."""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import procs  # noqa: E402
from apptest import APP, Desktop, RecordingDaemon, port_is_free, write_config  # noqa: E402

BARE = os.path.join(os.path.dirname(APP), "bench", "bare_webview")
RUNS = 6


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(desk, daemon, binary, data_dir):
    daemon.requests.clear()
    started = time.monotonic()
    app = desk.start_app(binary=binary, data_dir=data_dir)
    deadline = started + 30
    while not daemon.requests and time.monotonic() < deadline:
        time.sleep(0.005)
    took = time.monotonic() - started
    time.sleep(3)
    memory = sum(pss_kib(p) for p in [app.pid, *procs.descendants(root=app.pid)])
    app.stop()
    time.sleep(0.5)
    return took, memory


def main():
    if not port_is_free(6684):
        print("port 6684 is busy: stop the daemon (or devd) to measure")
        return
    data_dir = tempfile.mkdtemp(prefix="zolt-bench-")
    write_config(data_dir, daemon_token="bench-token")
    pair = (("bare WebKitGTK window", BARE), ("zolt-tray", APP))
    runs = {name: [] for name, _ in pair}
    with Desktop() as desk, RecordingDaemon(answers={"/status": (200, {"ok": True})}) as daemon:
        for run in range(RUNS):
            for name, binary in pair[::-1] if run % 2 else pair:
                runs[name].append(measure(desk, daemon, binary, data_dir))
    results = {name: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
               for name, rs in runs.items()}
    (bare_t, bare_m), (app_t, app_m) = results["bare WebKitGTK window"], results["zolt-tray"]
    print(f"{'':24}{'start-up ms':>14}{'memory MiB (PSS)':>20}")
    for name, (t, m) in results.items():
        print(f"{name:24}{t * 1000:14.0f}{m / 1024:20.1f}")
    print(f"{'ratio':24}{app_t / bare_t:13.2f}x{app_m / bare_m:19.2f}x")
    print("goal: start-up and memory within 1.15x of the bare window")


if __name__ == "__main__":
    main()
