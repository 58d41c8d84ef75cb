"""Big daemon answers through the real program: the probe page gets each one whole, UTF-8 repair
included, while a tray host's reads keep being answered, and the memory goes back afterwards; an
answer held until the engine has let its message's script context go arrives too; answers landing
together each reach their own call; answers landing for a page that has gone are not kept; the
program outlives kills of its web process with answers of every kind in flight."""
import os
import signal
import sys
import unittest

from apptest import AppTestCase, Desktop, wait_for
from big_reply import (BigReplyDaemon, TrayReader, answers_noted, errors_noted, last_kept, memory_kib, start_probe,
                       wait_for_context_let_go)

VALID = b'{"day":"2026-01-01","note":"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \\"q\\"\\n","n":12},\r\n\t'
NEEDS_REPAIR = b'{"note":"caf\xe9 \xff\xe2\x80 \xed\xa0\x80 \xf0\x9f\x98","n":12}\x00\n'
SIZE = 30_000_000
HELD = b'{"held":"caf\xc3\xa9"}'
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
                    print(f"{label}: {reader.reads} tray reads, the slowest {reader.slowest * 1000:.0f} ms",
                          file=sys.stderr)
                    self.assertEqual(reader.failures, [])
                    self.assertGreater(reader.reads, 0)
            # Nothing of the answers stays: the process comes back to within a fifth of its size.
            wait_for(lambda: memory_kib(app.pid)[0] <= before * 1.2,
                     message=f"the UI process to shrink back from {memory_kib(app.pid)[0]} KiB to near {before} KiB")

    def test_the_memory_of_many_big_answers_at_once_goes_back(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            app, _ = start_probe(desk, daemon, self.tmp)
            before = memory_kib(app.pid)[0]
            daemon.prepare_burst(BURST_UNIT, BURST_COUNT, BURST)
            self.assertIs(daemon.pass_answer().get("whole"), True)
            wait_for(lambda: memory_kib(app.pid)[0] <= before * 1.2,
                     message=f"the UI process to shrink back from {memory_kib(app.pid)[0]} KiB to near {before} KiB")

    def test_an_answer_held_after_a_big_one_arrives_once_its_script_context_is_gone(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            # After a big answer in pieces the page's next call is held, with nothing else sent.
            app, _ = start_probe(desk, daemon, self.tmp)
            wait_for_context_let_go(app)
            daemon.prepare(HELD, 3)
            try:
                verdict = daemon.pass_answer()
            except AssertionError:
                self.fail(f"no verdict, the program {'runs' if app.running() else 'ended'}:\n{app.stderr()}")
            self.assertEqual(verdict, {"status": 200, "length": js_length(HELD.decode()) * 3, "whole": True})
            self.assertTrue(app.running())
            # The engine did let the first context go: the probe ends the program when a value of ours
            # is made in a context after that, or an answer of ours needs a new one.
            self.assertGreaterEqual(app.stderr().count("reply probe: the engine made a script context\n"), 2)

    def test_answers_landing_together_each_reach_their_own_call_whole(self):
        with BigReplyDaemon() as daemon, Desktop() as desk:
            start_probe(desk, daemon, self.tmp)
            daemon.prepare_answers(MIXED, held=True)
            first_unit, first_count = MIXED[0]
            verdict = daemon.pass_answer()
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
            wait_for(lambda: daemon.next_calls > asked, message="the page loaded after the crash")
            daemon.release.set()
            wait_for(lambda: answers_noted(app) >= noted + len(MIXED),
                     message="the answers for the gone page to land")
            # Every answer kept so far, and the one carrying this job, which the page has taken.
            daemon.prepare_peek(last_kept(app) + 1)
            self.assertEqual(daemon.pass_answer(), {"kept": []})
            self.assertTrue(app.running())

    def test_the_program_outlives_kills_of_its_web_process_with_answers_of_every_kind_in_flight(self):
        # What is in flight at each kill. An answer landing after its message was handled is kept for
        # the page to take in pieces, so every round has late ones. The fourth kill within a minute
        # waits for the reload limit, with held answers landing while no page is shown.
        rounds = ["waiting", "held", "pieces", "held", "answered past the context release",
                  "waiting past the context release", "pieces", "held"]
        with BigReplyDaemon() as daemon, Desktop() as desk:
            app, _ = start_probe(desk, daemon, self.tmp)
            kills = KillLoop(self, app, daemon)
            for number, kind in enumerate(rounds):
                kills.round(number, kind)
            for number in range(len(rounds), len(rounds) + 8):
                if kills.delayed:
                    break
                kills.round(number, "held")
            self.assertTrue(kills.delayed, "no reload waited for the reload limit")
            self.assertTrue(app.running(), app.stderr()[-2000:])


class KillLoop:
    """Kills the probe program's web process with one kind of answer in flight at a time; after
    each kill the new page finds no answer kept for it and gets a new one whole."""

    def __init__(self, test, app, daemon):
        self.test, self.app, self.daemon = test, app, daemon
        self.delayed = 0

    def notices(self):
        return [line for line in self.app.stderr().splitlines() if "the dashboard's web process crashed" in line]

    def kill(self):
        """Kills the web process; gives whether its reload waits for the reload limit."""
        notices = len(self.notices())
        [web] = wait_for(self.app.web_processes, message="the web process")
        os.kill(web, signal.SIGKILL)
        wait_for(lambda: len(self.notices()) > notices or not self.app.running(),
                 message="the notice of the crash")
        self.test.assertTrue(self.app.running(), self.app.stderr()[-2000:])
        return self.notices()[-1].endswith(" s")

    def waiting(self, calls, message):
        wait_for(lambda: self.daemon.waiting >= calls or not self.app.running(), message=message)
        self.test.assertTrue(self.app.running(), self.app.stderr()[-2000:])

    def round(self, number, kind):
        daemon, app = self.daemon, self.app
        with self.test.subTest(round=number, kind=kind):
            if kind.endswith("past the context release"):
                wait_for_context_let_go(app)
            if kind == "answered past the context release":
                daemon.prepare(HELD, 3)
                self.test.assertEqual(daemon.pass_answer()["whole"], True)
            self.waiting(1, "the page to ask for its next job")
            if kind == "held":
                # Answers from the pool, held until the page has gone.
                daemon.prepare_answers(MIXED, held=True)
                daemon.send_job()
                daemon.wait_for_held()
                noted = answers_noted(app)
                if self.kill():
                    self.delayed += 1
                    daemon.release.set()
                    wait_for(lambda: answers_noted(app) >= noted + len(MIXED),
                             message="the answers to land")
                    self.test.assertEqual(errors_noted(app)[noted:noted + len(MIXED)],
                                          ["the page that asked has gone"] * len(MIXED))
                self.waiting(1, "the page loaded after the crash")
                daemon.release.set()
            elif kind == "pieces":
                # A big answer kept for the page, which is taking it in pieces.
                kept = last_kept(app)
                daemon.prepare(VALID, SIZE // len(VALID))
                daemon.send_job()
                # First the call carrying the job is kept, then the big answer.
                wait_for(lambda: last_kept(app) > kept + 1, message="the big answer to be kept")
                self.delayed += self.kill()
                self.waiting(1, "the page loaded after the crash")
            else:
                # The page's call for its next job, answered from the pool, in flight.
                self.delayed += self.kill()
                self.waiting(2, "the page loaded after the crash")
                # The gone page's call takes the first job: the daemon serves waiting calls in turn.
                daemon.prepare_peek(1)
                daemon.send_job()
                wait_for(lambda: daemon.waiting == 1, message="the gone page's call to be answered")
            while not daemon.verdicts.empty():
                daemon.verdicts.get()
            daemon.prepare_peek(last_kept(app) + 1)
            self.test.assertEqual(daemon.pass_answer(), {"kept": []})
            daemon.prepare(HELD, 3)
            self.test.assertEqual(daemon.pass_answer(),
                                  {"status": 200, "length": js_length(HELD.decode()) * 3, "whole": True},
                                  app.stderr()[-2000:])


if __name__ == "__main__":
    unittest.main()
