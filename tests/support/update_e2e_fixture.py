"""What the updater end-to-end program is built with: the release key and a stranger's key
(minisign), a CA and a server certificate for 127.0.0.1, and a header of the ZOLT_UPDATER_*
definitions that point the program at the loopback release server, the release key and the CA.

As a program:  update_e2e_fixture.py DIR HEADER
                 writes the keys and certificates into DIR, then HEADER (made by the build)."""

import base64
import os
import sys

import update_server

PORT = 47631
ENDPOINT = f"https://127.0.0.1:{PORT}/releases/latest/latest.json"


def make_fixture(folder, header):
    os.makedirs(folder, exist_ok=True)
    pubkey = update_server.make_minisign_key(folder, "release")
    update_server.make_minisign_key(folder, "stranger")
    ca, _, _ = update_server.make_certificates(folder)
    # Written last and whole, so a build cut short makes the fixture again.
    with open(header + ".tmp", "w") as f:
        for name, value in (("ENDPOINT", ENDPOINT), ("PUBKEY", pubkey), ("CA_FILE", os.path.abspath(ca))):
            f.write(f'#define ZOLT_UPDATER_{name} "{value}"\n')
    os.replace(header + ".tmp", header)


if __name__ == "__main__":
    make_fixture(sys.argv[1], sys.argv[2])
