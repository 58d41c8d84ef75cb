"""Big daemon answers through the real program: the probe page gets each one whole, UTF-8 repair
included, while a tray host's reads keep being answered, and the memory goes back afterwards."""
import unittest

from apptest import AppTestCase, Desktop, port_is_free, wait_for
from big_reply import BigReplyDaemon, TrayReader, memory_kib, start_probe

VALID = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \\"q\\"\\n","n":12},\r\n\t'
NEEDS_REPAIR = b'{"note":"caf\xe9 \xff\xe2\x80 \xed\xa0\x80 \xf0\x9f\x98","n":12}\x00\n'
SIZE = 30_000_000


def js_length(text):
    return len(text.encode("utf-16-le")) // 2


@unittest.skipUnless(port_is_free(6684), "something else listens on 127.0.0.1:6684")
class BigReplyTest(AppTestCase):
    def test_big_answers_arrive_whole_while_the_tray_keeps_answering(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            app, name = start_probe(desk, daemon, self.tmp)
            before = memory_kib(app.pid)[0]
            for label, unit in (("valid", VALID), ("needing repair", NEEDS_REPAIR)):
                with self.subTest(label):
                    count = SIZE // len(unit)
                    daemon.prepare(unit, count)
                    with TrayReader(desk.env["DBUS_SESSION_BUS_ADDRESS"], name) as reader:
                        verdict = daemon.pass_answer()
                    text = unit.decode("utf-8", "replace")
                    self.assertEqual(verdict, {"status": 200, "length": js_length(text) * count, "whole": True})
                    self.assertEqual(reader.failures, [])
                    self.assertGreater(reader.reads, 0)
            # Nothing of the answers stays: the process comes back to within a fifth of its size.
            wait_for(lambda: memory_kib(app.pid)[0] <= before * 1.2, timeout=30,
                     message=f"the UI process to shrink back from {memory_kib(app.pid)[0]} KiB to near {before} KiB")


if __name__ == "__main__":
    unittest.main()
