"""Starts tools/devd, the substitute daemon, on 127.0.0.1:6684 with a control port, for app tests."""
import json
import os
import socket
import subprocess
import urllib.request

from apptest import GUARD, assert_port_free, wait_for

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
        # A devd that never answered is ended, or it would hold its port for every test after.
        try:
            wait_for(lambda: self.proc.poll() is not None or self.answering(), message="devd to start")
        except AssertionError:
            self.__exit__()
            raise
        if self.proc.poll() is not None:
            assert_port_free(self.port)
            raise RuntimeError(f"devd did not start: it ended with {self.proc.returncode}")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def answering(self):
        """Whether devd is up: it opens its control port after its main one, so both answer. Raises
        while the control port is not open yet."""
        return "token" in self.control("state")

    def control(self, what, body=None):
        url = f"http://127.0.0.1:{self.control_port}/__devd/{what}"
        data = None if body is None else json.dumps(body).encode()
        with urllib.request.urlopen(urllib.request.Request(url, data=data, method="POST" if data else "GET"),
                                    timeout=GUARD) as r:
            return json.loads(r.read())

    def log(self):
        return self.control("log")["entries"]

    def token(self):
        return self.control("state")["token"]
