"""The test desktop's X server: every look a test takes is an X client of its own, so the server must
keep its state when the last one ends. An X server that starts afresh then leaves a client that
connects meanwhile waiting for ever, and a program started beside it may never get its window."""
import unittest

from apptest import AppTestCase, Desktop


class DesktopServerTest(AppTestCase):
    def test_the_server_keeps_its_state_when_its_only_client_ends(self):
        with Desktop() as desk:
            desk.run(["xprop", "-root", "-f", "ZOLT_MARK", "8s", "-set", "ZOLT_MARK", "kept"], check=True)
            for _ in range(3):
                out = desk.run(["xprop", "-root", "ZOLT_MARK"]).stdout
                self.assertEqual(out, 'ZOLT_MARK(STRING) = "kept"\n')


if __name__ == "__main__":
    unittest.main()
