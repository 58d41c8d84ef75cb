"""Runs the real zolt-tray under a private X server and session bus and watches it from outside.

    with Desktop(window_manager=True) as desk:
        app = desk.start_app(args=["--hidden"], data_dir=tmp)
        desk.wait_for(lambda: desk.visible_windows("zoltmarigold"))
        app.stop()
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import procs

procs.become_subreaper()

APP = os.environ.get("ZOLT_TRAY_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "zolt-tray"))

# How long any wait on the program, a page, the engine or a stand-in may take before it counts as
# hung; only a hang reaches it. At a load of 60 a first panel has come after more than 30 s and a
# start-up after more than a minute, and at 10 a core each step may take far longer.
GUARD = 600.0


def not_up_yet(error):
    """Whether an error says only that a peer does not answer yet: a port not open yet, a connection
    refused or cut while it starts."""
    if isinstance(error, urllib.error.URLError):
        error = error.reason
    return isinstance(error, (ConnectionRefusedError, ConnectionResetError))


def wait_for(condition, interval=0.05, message="condition"):
    """Polls until condition() is truthy; returns its value or fails the test once the guard has run
    out. A condition that finds its peer not up yet (not_up_yet) is asked again."""
    deadline = time.monotonic() + GUARD
    while True:
        refused = None
        try:
            value = condition()
        except OSError as error:
            if not not_up_yet(error):
                raise
            value, refused = None, error
        if value:
            return value
        if time.monotonic() > deadline:
            if refused is not None:
                raise AssertionError(f"timed out after {GUARD:.0f}s waiting for {message}; "
                                     f"its last try failed with {refused!r}") from refused
            raise AssertionError(f"timed out after {GUARD:.0f}s waiting for {message}")
        time.sleep(interval)


class AppProcess:
    def __init__(self, proc, stderr_path):
        self.proc = proc
        self.stderr_path = stderr_path

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait(self):
        """The program's exit code, once it has ended."""
        return self.proc.wait(timeout=GUARD)

    def running(self):
        return self.proc.poll() is None

    def web_processes(self):
        """The pids of the program's web content processes."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)
                comm, ppid = fields[0].split("(", 1)[1], int(fields[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if ppid == self.pid and comm.startswith("WebKitWebProces"):
                found.append(int(entry))
        return found

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Desktop:
    """An Xvfb display, a private session bus, optionally openbox and the accessibility bus (through
    which a test reads and presses the page's elements, see a11y.py), torn down on exit."""

    def __init__(self, window_manager=False, screen="1280x800x24", accessibility=False):
        self.window_manager = window_manager
        self.accessibility = accessibility
        self.screen = screen
        self.tmp = tempfile.mkdtemp(prefix="zolt-desk-")
        self._procs = []
        self._apps = []

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        # Each look is an X client of its own; without -noreset the end of the only client starts the
        # server afresh, and a client that connects meanwhile (a look, the program) may never be served.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten", "tcp",
                                 "-noreset"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        self._procs.append(xvfb)
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "ZOLT_TRAY_HIDDEN", "ZOLT_DATA_DIR", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        self.env.update({
            "DISPLAY": ":" + display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": self.tmp,
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        })
        if not self.accessibility:
            self.env.update({"NO_AT_BRIDGE": "1", "GTK_A11Y": "none"})
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self._procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        if self.accessibility:
            self._procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            owner = ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"]
            wait_for(lambda: "true" in self.run(owner).stdout, message="the accessibility bus")
        if self.window_manager:
            wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._procs.append(wm)
            # A window mapped before the window manager manages the screen is placed and focused by nobody.
            wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout,
                     interval=0.1, message="the window manager")
        return self

    def __exit__(self, *exc):
        for app in self._apps:
            app.stop()
        for proc in reversed(self._procs):
            if proc.stdout:
                proc.stdout.close()
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start_app(self, args=(), env=None, data_dir=None, cwd=None, binary=None):
        run_env = dict(self.env)
        if data_dir is not None:
            run_env["ZOLT_DATA_DIR"] = data_dir
        run_env.update(env or {})
        run_env = {k: v for k, v in run_env.items() if v is not None}
        stderr_path = os.path.join(self.tmp, f"app-{len(self._apps)}.stderr")
        proc = subprocess.Popen([binary or APP, *args], env=run_env, cwd=cwd or self.tmp,
                                stdout=subprocess.DEVNULL, stderr=open(stderr_path, "wb"))
        app = AppProcess(proc, stderr_path)
        self._apps.append(app)
        return app

    def run(self, argv, env=None, **kw):
        """Runs a command on this desktop; returns the CompletedProcess."""
        run_env = dict(self.env)
        run_env.update(env or {})
        run_env = {k: v for k, v in run_env.items() if v is not None}
        return subprocess.run(argv, env=run_env, capture_output=True, text=True, timeout=GUARD, **kw)

    def windows(self, name, visible_only=False):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", f"^{name}$"]
        out = self.run(argv).stdout.split()
        return [int(w) for w in out]

    def visible_windows(self, name="zoltmarigold"):
        return self.windows(name, visible_only=True)

    def geometry(self, window):
        out = self.run(["xwininfo", "-id", str(window)]).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return int(values["Width"]), int(values["Height"])

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"]).stdout.strip()
        return int(out) if out.isdigit() else None

    def close_window(self, window):
        """Asks the window to close the way a title-bar button does (WM_DELETE_WINDOW)."""
        subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "wm_delete.py"), str(window)],
                       env=self.env, check=True, timeout=GUARD)

    def wait_for(self, condition, message="condition"):
        # Each look is a new X client: a slower pace leaves the busy machine to the program.
        try:
            return wait_for(condition, interval=0.25, message=message)
        except AssertionError as timed_out:
            raise AssertionError(f"{timed_out}; {self.programs()}") from None

    def programs(self):
        """Whether each program started here still runs, and how an ended one ended."""
        states = []
        for app in self._apps:
            code = app.proc.poll()
            if code is None:
                states.append(f"pid {app.pid} running")
            else:
                states.append(f"pid {app.pid} ended with {code}, its stderr: {app.stderr()[-2000:]!r}")
        return "; ".join(states) or "no program started"


class RecordingDaemon:
    """A stand-in daemon on 127.0.0.1:6684 that records each request and answers from a table."""

    def __init__(self, port=6684, answers=None):
        self.port = port
        self.requests = []
        self.answers = answers or {}
        daemon = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def _answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
                daemon.requests.append({"method": self.command, "path": self.path,
                                        "headers": list(self.headers.items()), "body": body})
                route = self.path.split("?")[0]
                status, payload = daemon.answers.get(route, (200, {"ok": True}))
                data = (payload if isinstance(payload, str) else json.dumps(payload)).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = _answer
            do_POST = _answer

        self.server = procs.listen(lambda: ThreadingHTTPServer(("127.0.0.1", port), Handler), port)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()

    def paths(self):
        return [r["path"] for r in self.requests]


def port_is_free(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) != 0


def assert_port_free(port):
    """Fails naming the process that holds port, so that a leak is named by the first test it meets."""
    if not port_is_free(port):
        raise AssertionError(procs.port_taken_message(port))


def write_config(data_dir, **members):
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "config.json"), "w") as f:
        json.dump(members, f)


class AppTestCase(unittest.TestCase):
    """Gives each test a scratch folder (self.tmp), and ends every process the test caused when it ends."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zolt-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        procs.end_at_cleanup(self.addCleanup)
