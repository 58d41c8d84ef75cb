"""A loopback HTTPS server for the updater's tests, with the certificates and minisign
fixtures it needs, all made at test time.

As a program:  update_server.py certs DIR
                 writes DIR/ca.pem, DIR/server.pem, DIR/server.key (SAN IP:127.0.0.1)
               update_server.py serve ROUTES CERT KEY [PORT]
                 prints the port, serves until stdin closes; ROUTES is re-read on every request:
                 {"/path": {"status": 200, "body": "text" | "file": "/abs", "headers": {...},
                            "drip": seconds between single bytes of the body,
                            "hold_after": N, "until": "/abs": the first N bytes, then the rest
                            once the file "until" exists}}
                 each request is appended to ROUTES.log as one JSON line."""

import base64
import http.server
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

from apptest import GUARD


def make_certificates(folder):
    """A throw-away CA and a server certificate for 127.0.0.1 signed by it."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, cert = os.path.join(folder, "server.key"), os.path.join(folder, "server.pem")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-subj", "/CN=zolt test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"], **quiet)
    subprocess.run(["openssl", "req", "-x509", *ec, "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
                    "-CA", ca, "-CAkey", ca_key, "-addext", "subjectAltName=IP:127.0.0.1",
                    "-addext", "basicConstraints=critical,CA:FALSE"], **quiet)
    return ca, cert, key


def make_minisign_key(folder, name):
    """Writes NAME.pub and NAME.key; returns the public key as the updater takes it."""
    pub, sec = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", sec], check=True, stdout=subprocess.DEVNULL)
    with open(pub, "rb") as f:
        return base64.b64encode(f.read()).decode()


def release_comment(version, platform="linux-x86_64"):
    """The trusted comment that binds a signed package to its release."""
    return f"zolt-tray version:{version} platform:{platform}"


def sign(folder, key_name, path, comment="zolt test release"):
    """The manifest form of a signature: base64 of the whole .minisig text."""
    sig = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", os.path.join(folder, key_name + ".key"), "-m", path, "-x", sig,
                    "-t", comment], check=True, stdout=subprocess.DEVNULL)
    with open(sig, "rb") as f:
        return base64.b64encode(f.read()).decode()


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        server = self.server
        server.requests.append({"path": self.path, "accept": self.headers.get("Accept"),
                                "user_agent": self.headers.get("User-Agent")})
        if server.log_path:
            with open(server.log_path, "a") as log:
                log.write(json.dumps(server.requests[-1]) + "\n")
        route = server.routes().get(self.path, {"status": 404, "body": "not found"})
        if "file" in route:
            body = open(route["file"], "rb")
        else:
            body = io.BytesIO(route.get("body", "").encode())
        with body:
            size = body.seek(0, io.SEEK_END)
            body.seek(0)
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if route.get("status", 200) != 204:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            if route.get("status", 200) != 204:
                self._send_body(route, body)

    def _send_body(self, route, body):
        if "hold_after" in route:
            self.wfile.write(body.read(route["hold_after"]))
            deadline = time.monotonic() + GUARD
            while not os.path.exists(route["until"]) and time.monotonic() < deadline:
                time.sleep(0.05)
        if "drip" in route:
            while byte := body.read(1):
                self.wfile.write(byte)
                time.sleep(route["drip"])
        else:
            shutil.copyfileobj(body, self.wfile, 1 << 20)

    def log_message(self, *args):
        pass


class UpdateServer(http.server.ThreadingHTTPServer):
    """HTTPS on 127.0.0.1; routes is a dict or a function returning one."""

    daemon_threads = True

    def __init__(self, cert, key, routes, port=0, log_path=None):
        super().__init__(("127.0.0.1", port), _Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        self.routes = routes if callable(routes) else (lambda: routes)
        self.requests = []
        self.log_path = log_path

    @property
    def port(self):
        return self.server_address[1]

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate are expected


def _read_routes(path):
    with open(path) as f:
        return json.load(f)


def main(argv):
    if argv[1] == "certs":
        make_certificates(argv[2])
        return
    routes, cert, key = argv[2], argv[3], argv[4]
    port = int(argv[5]) if len(argv) > 5 else 0
    server = UpdateServer(cert, key, lambda: _read_routes(routes), port, routes + ".log").start()
    print(server.port, flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main(sys.argv)
