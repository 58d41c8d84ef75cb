"""Big daemon answers through the real program: the probe page gets each one whole, UTF-8 repair
included, while a tray host's reads keep being answered, and the memory goes back afterwards; an
answer held until the engine has let its message's script context go arrives too; answers landing
together each reach their own call; answers landing for a page that has gone are not kept."""
import os
import queue
import signal
import time
import unittest

from apptest import AppTestCase, Desktop, wait_for
from big_reply import BigReplyDaemon, TrayReader, answers_noted, memory_kib, start_probe

VALID = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \\"q\\"\\n","n":12},\r\n\t'
NEEDS_REPAIR = b'{"note":"caf\xe9 \xff\xe2\x80 \xed\xa0\x80 \xf0\x9f\x98","n":12}\x00\n'
SIZE = 30_000_000
HELD = b'{"held":"caf\xc3\xa9"}'
# The engine lets a script context it has not used for 10 to 20 seconds go.
PAST_CONTEXT_RELEASE = 22
# Big and small answers, each of its own text, asked for at once and let go together.
MIXED = [(b'{"a":"caf\xc3\xa9"},', 300_000), (b'{"b":1}', 1), (b'{"c":"\xe2\x80\x94"},', 250_000), (b'[2]', 3),
         (b'{"d":"\xf0\x9f\x98\x80"},', 200_000), (b'"e"', 1), (b'{"f":"\\n"},', 350_000), (b'{"g":null}', 2)]
# Many big answers at once, each made and freed by a thread of its own.
BURST = 50
BURST_UNIT = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 shipped \\"it\\"","minutes":125},\n'
BURST_COUNT = 5 * 1024 * 1024 // len(BURST_UNIT)


def js_length(text):
    return len(text.encode("utf-16-le")) // 2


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

    def test_the_memory_of_many_big_answers_at_once_goes_back(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            app, _ = start_probe(desk, daemon, self.tmp)
            before = memory_kib(app.pid)[0]
            daemon.prepare_burst(BURST_UNIT, BURST_COUNT, BURST)
            self.assertIs(daemon.pass_answer().get("whole"), True)
            wait_for(lambda: memory_kib(app.pid)[0] <= before * 1.2, timeout=60,
                     message=f"the UI process to shrink back from {memory_kib(app.pid)[0]} KiB to near {before} KiB")

    def test_an_answer_held_after_a_big_one_arrives_once_its_script_context_is_gone(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            # After a big answer in pieces the page's next call is held, with nothing else sent.
            app, _ = start_probe(desk, daemon, self.tmp)
            time.sleep(PAST_CONTEXT_RELEASE)
            daemon.prepare(HELD, 3)
            try:
                verdict = daemon.pass_answer(timeout=20)
            except queue.Empty:
                self.fail(f"no verdict, the program {'runs' if app.running() else 'ended'}:\n{app.stderr()}")
            self.assertEqual(verdict, {"status": 200, "length": js_length(HELD.decode()) * 3, "whole": True})
            self.assertTrue(app.running())
            # The probe notes it when the engine had to make a new context for an answer.
            self.assertIn("reply probe: a number answered a message whose script context had gone", app.stderr())

    def test_answers_landing_together_each_reach_their_own_call_whole(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            start_probe(desk, daemon, self.tmp)
            daemon.prepare_answers(MIXED, held=True)
            first_unit, first_count = MIXED[0]
            verdict = daemon.pass_answer(timeout=120)
            self.assertEqual(verdict, {"status": 200, "length": js_length(first_unit.decode()) * first_count,
                                       "whole": True})

    def test_answers_landing_after_their_page_has_gone_are_not_kept_for_the_next(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            app, _ = start_probe(desk, daemon, self.tmp)
            daemon.prepare_answers(MIXED, held=True)
            daemon.send_job()
            daemon.wait_for_held()
            asked, noted = daemon.next_calls, answers_noted(app)
            [web] = app.web_processes()
            os.kill(web, signal.SIGKILL)
            wait_for(lambda: daemon.next_calls > asked, timeout=60, message="the page loaded after the crash")
            daemon.release.set()
            wait_for(lambda: answers_noted(app) >= noted + len(MIXED), timeout=60,
                     message="the answers for the gone page to land")
            # Every number answered so far, and the one carrying this job, which the page has taken.
            numbers = app.stderr().count("reply probe: a number answered a message\n") + 1
            daemon.prepare_peek(numbers)
            self.assertEqual(daemon.pass_answer(timeout=60), {"kept": []})
            self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
