"""What a test starts ends with it: a daemon that left the test's process tree (started under setsid by
a process that then exited, as a service manager's stand-in does) is gone before the next test begins,
and a port some other process holds is reported with that process."""
import subprocess
import sys
import unittest

import procs
from apptest import AppTestCase, assert_port_free, port_is_free, wait_for

PORT = 6684
# Reuses the address as daemons do: a connection of an earlier test in TIME_WAIT must not stop the bind.
LISTEN = (f"import socket, time; s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
          f"s.bind(('127.0.0.1', {PORT})); s.listen(); time.sleep(600)")


class ProcessEndTest(AppTestCase):
    # Named so that they run in this order.
    def test_leak_1_a_detached_daemon_is_left_running(self):
        assert_port_free(PORT)
        subprocess.run(["sh", "-c", f'setsid {sys.executable} -c "{LISTEN}" >/dev/null 2>&1 &'], check=True)
        wait_for(lambda: not port_is_free(PORT), message="the detached daemon to listen")

    def test_leak_2_nothing_of_the_test_before_is_alive(self):
        assert_port_free(PORT)
        self.assertEqual([procs.describe(p) for p in procs.descendants()], [])

    def test_port_holder_is_named(self):
        with subprocess.Popen([sys.executable, "-c", LISTEN]) as holder:
            try:
                wait_for(lambda: not port_is_free(PORT), message="the holder to listen")
                with self.assertRaises(AssertionError) as taken:
                    assert_port_free(PORT)
                self.assertIn(f"127.0.0.1:{PORT} is taken by pid {holder.pid} ", str(taken.exception))
                self.assertIn("s.bind(('127.0.0.1', 6684))", str(taken.exception))
            finally:
                holder.kill()


if __name__ == "__main__":
    unittest.main()
