"""The panel window's page serving and script object in the app's own WebKitGTK, with probe pages."""
import json
import os
import unittest

import procs
from apptest import Desktop


class ShellProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        procs.end_at_cleanup(cls.addClassCleanup)
        with Desktop() as desk:
            out = desk.run([os.environ["ZOLT_SHELL_PROBE"]])
        cls.calls = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
        cls.by_name = {c["command"]: c for c in cls.calls}

    def value(self, name):
        self.assertIn(name, self.by_name, f"the page never reported {name}: {self.calls}")
        return self.by_name[name]["payload"]["value"]

    def test_policy_runs_the_script_and_refuses_inline_script(self):
        self.assertEqual(self.value("script_ran"), "probe")
        self.assertNotIn("inline_ran", self.by_name)

    def test_built_in_operations_and_their_refusals(self):
        self.assertEqual(self.value("version"), {"ok": "0.2.1"})
        self.assertEqual(self.value("visible"), {"ok": True})
        self.assertEqual(self.value("acl_show"), {"err": "Command plugin:window|show not allowed by ACL"})
        self.assertEqual(self.value("acl_updater"), {"err": "Command plugin:updater|check not allowed by ACL"})
        self.assertEqual(self.value("unknown"), {"err": "Command no_such_command not found"})

    def test_commands_answer_json_or_plain_error_text(self):
        echoes = [c for c in self.calls if c["command"] == "echo"]
        self.assertEqual(echoes, [{"command": "echo", "payload": {"a": [1, "é"]}},
                                  {"command": "echo", "bytes": [1, 2, 255]}])
        self.assertEqual(self.value("echoed"), {"ok": {"a": [1, "é"]}})
        self.assertEqual(self.value("failed"), {"err": 'it failed: "quoted"'})

    def test_events_reach_listeners_only(self):
        events = [c for c in self.calls if c["command"] == "event"]
        self.assertEqual([e["payload"]["value"] for e in events], [{"n": 1}])


if __name__ == "__main__":
    unittest.main()
