"""scripts/run as make run calls it: the program of the build tree BUILD names, beside devd with its
data folder in that tree, and devd gone again when the program ends."""
import json
import os
import stat
import subprocess
import textwrap
import unittest
import urllib.request

from apptest import GUARD, AppTestCase, assert_port_free, port_is_free
from devd import ROOT

# Stands in for the program: reports what it was started with and whether the daemon answers.
STAND_IN = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, os, sys, urllib.request
    data_dir = os.environ.get("ZOLT_DATA_DIR", "")
    with open(os.path.join(data_dir, "config.json")) as f:
        token = json.load(f).get("daemon_token")
    with urllib.request.urlopen("http://127.0.0.1:6684/status", timeout=@GUARD@) as r:
        status = r.status
    print(json.dumps({"argv": sys.argv[1:], "data_dir": data_dir, "token": token, "status": status}))
    sys.exit(7)
""").replace("@GUARD@", str(GUARD))


class RunScriptTest(AppTestCase):
    def test_the_program_and_the_daemon_data_follow_build(self):
        assert_port_free(6684)
        build = os.path.join(self.tmp, "other build")
        os.makedirs(build)
        program = os.path.join(build, "zolt-tray")
        with open(program, "w") as f:
            f.write(STAND_IN)
        os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)

        done = subprocess.run([os.path.join(ROOT, "scripts", "run"), "--hidden"], env=dict(os.environ, BUILD=build),
                              capture_output=True, text=True, timeout=GUARD)

        self.assertEqual(done.returncode, 7, done.stderr)
        seen = json.loads(done.stdout.strip().splitlines()[-1])
        self.assertEqual(seen["argv"], ["--hidden"])
        self.assertEqual(seen["data_dir"], os.path.join(os.path.realpath(build), "devd-data"))
        self.assertIsInstance(seen["token"], str)
        self.assertTrue(seen["token"])
        self.assertEqual(seen["status"], 200)
        self.assertTrue(port_is_free(6684), "devd outlived the program")

    def test_make_run_hands_its_build_tree_to_the_script(self):
        # The Makefile as it is, run where stand-ins take the place of its set-up, CMake and the script.
        work = os.path.join(self.tmp, "work")
        bin_dir = os.path.join(self.tmp, "bin")
        calls = os.path.join(self.tmp, "calls")
        for path, text in [
            (os.path.join(work, "scripts", "install-deps"), "#!/bin/sh\n"),
            (os.path.join(work, "scripts", "run"),
             f"#!/bin/sh\necho \"run BUILD=${{BUILD-unset}} args=$*\" >> '{calls}'\n"),
            (os.path.join(bin_dir, "cmake"), f"#!/bin/sh\necho \"cmake $*\" >> '{calls}'\n"),
        ]:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        env = {k: v for k, v in os.environ.items() if k not in ("BUILD", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        env["PATH"] = bin_dir + os.pathsep + env["PATH"]
        other = os.path.join(self.tmp, "other-build")
        for make_args, tree in [([], "build"), (["BUILD=" + other], other)]:
            with self.subTest(make_args=make_args):
                with open(calls, "w"):
                    pass
                done = subprocess.run(["make", "-s", "-C", work, "-f", os.path.join(ROOT, "Makefile"), "run"] + make_args,
                                      env=env, capture_output=True, text=True, timeout=GUARD)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(calls) as f:
                    seen = f.read().splitlines()
                self.assertTrue(any(line.startswith(f"cmake --build {tree} -j ") and line.endswith(" --target zolt-tray")
                                    for line in seen), seen)
                self.assertEqual(seen[-1], f"run BUILD={tree} args=")


if __name__ == "__main__":
    unittest.main()
