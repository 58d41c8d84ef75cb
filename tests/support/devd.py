"""Starts tools/devd, the substitute daemon, on 127.0.0.1:6684 with a control port, for app tests."""
import json
import os
import socket
import subprocess
import time
import urllib.request

from apptest import assert_port_free

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Devd:
    def __init__(self, data_dir, port=6684, extra=()):
        self.data_dir = data_dir
        self.port = port
        self.control_port = free_port()
        self.argv = ["node", os.path.join(ROOT, "tools", "devd", "devd.js"), "--port", str(port),
                     "--control-port", str(self.control_port), "--data-dir", data_dir, "--quiet", *extra]
        self.proc = None

    def __enter__(self):
        assert_port_free(self.port)
        self.proc = subprocess.Popen(self.argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A guard against a hang only; a devd that never answered is ended, or it would hold its port
        # for every test after.
        deadline = time.monotonic() + 60
        while True:
            try:
                self.control("state")
                return self
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.__exit__()
                    assert_port_free(self.port)
                    raise RuntimeError("devd did not start")
                time.sleep(0.05)

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def control(self, what, body=None):
        url = f"http://127.0.0.1:{self.control_port}/__devd/{what}"
        data = None if body is None else json.dumps(body).encode()
        with urllib.request.urlopen(urllib.request.Request(url, data=data, method="POST" if data else "GET"),
                                    timeout=30) as r:
            return json.loads(r.read())

    def log(self):
        return self.control("log")["entries"]

    def token(self):
        return self.control("state")["token"]
