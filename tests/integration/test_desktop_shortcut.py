"""The global shortcut pressed with xdotool under a window manager, and its three notices."""
import os
import subprocess
import time
import unittest

from gi.repository import GLib

import apptest
import sni
from sni import tray_lines
from apptest import AppTestCase, Desktop, write_config

SUPPORT = os.path.dirname(apptest.__file__)


class ShortcutTest(AppTestCase):
    def setUp(self):
        super().setUp()
        self.desk = self.enterContext(Desktop(window_manager=True))

    def start(self, shortcut=None):
        if shortcut is not None:
            write_config(self.tmp, tray_shortcut=shortcut, daemon_token="t")
        app = self.desk.start_app(args=["--hidden"], data_dir=self.tmp)
        # The set-up hook grabs the shortcut after the window and the tray item exist, so neither says a
        # press would be taken. The item's menu is served only once the main loop runs: the hook is done.
        bus = sni.session_bus(self.desk.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(bus.close_sync, None)
        self.desk.wait_for(lambda: self.menu_served(bus), message="the tray item's menu")
        return app

    @staticmethod
    def menu_served(bus):
        try:
            return any(sni.menu_rows(bus, name) for name in sni.item_names(bus))
        except GLib.Error:
            return False

    def press(self, keys):
        self.desk.run(["xdotool", "key", keys])

    def wait_visible(self, visible):
        self.desk.wait_for(lambda: bool(self.desk.visible_windows()) == visible,
                           message="the panel to be " + ("shown" if visible else "hidden"))

    def test_default_shortcut_shows_then_hides_the_focused_panel(self):
        app = self.start()
        self.press("ctrl+shift+n")
        self.wait_visible(True)
        self.desk.wait_for(lambda: self.desk.active_window() in self.desk.visible_windows(),
                           message="the panel to have the focus")
        self.press("ctrl+shift+n")
        self.wait_visible(False)
        self.press("ctrl+shift+n")
        self.wait_visible(True)
        self.assertEqual(tray_lines(app), [])

    def test_held_keys_toggle_once_and_the_release_does_nothing(self):
        self.start()
        self.desk.run(["xdotool", "keydown", "ctrl+shift+n"])
        self.wait_visible(True)
        states = []
        end = time.monotonic() + 1.5  # long past the X server's auto-repeat delay
        while time.monotonic() < end:
            states.append(bool(self.desk.visible_windows()))
        self.desk.run(["xdotool", "keyup", "n"])
        self.desk.run(["xdotool", "keyup", "ctrl+shift"])
        time.sleep(0.5)
        states.append(bool(self.desk.visible_windows()))
        self.assertTrue(all(states), "a repeat or the release toggled the panel")

    def test_press_while_another_window_has_the_focus_brings_the_panel_back(self):
        self.start()
        self.press("ctrl+shift+n")
        self.wait_visible(True)
        other = subprocess.Popen(["xmessage", "-name", "other", "other window"], env=self.desk.env)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        self.desk.wait_for(lambda: self.desk.active_window() not in self.desk.visible_windows(),
                           message="another window to take the focus")
        self.press("ctrl+shift+n")
        self.desk.wait_for(lambda: self.desk.active_window() in self.desk.visible_windows(),
                           message="the panel to be focused again")
        self.press("ctrl+shift+n")
        self.wait_visible(False)

    def test_configured_shortcut_is_trimmed_and_case_blind(self):
        self.start(" ctrl + ALT + k ")
        self.press("ctrl+shift+n")
        time.sleep(0.5)
        self.assertEqual(self.desk.visible_windows(), [])
        self.press("ctrl+alt+k")
        self.wait_visible(True)

    def test_unparsable_shortcut_writes_the_parse_notice_and_the_tray_still_runs(self):
        app = self.start("Ctrl+")
        apptest.wait_for(lambda: tray_lines(app), message="the notice")
        bus = sni.session_bus(self.desk.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(bus.close_sync, None)
        self.assertEqual(len(sni.item_names(bus)), 1, "the tray icon is there")
        self.assertEqual(tray_lines(app),
                         ['zolt tray: cannot parse tray_shortcut "Ctrl+": Found empty token while parsing hotkey: Ctrl+\n'])
        self.press("ctrl+shift+n")
        time.sleep(0.5)
        self.assertEqual(self.desk.visible_windows(), [])
        self.assertTrue(app.running())

    def test_key_without_a_key_code_writes_the_registration_notice(self):
        app = self.start("F24")
        apptest.wait_for(lambda: tray_lines(app), message="the notice")
        self.assertRegex("".join(tray_lines(app)), r'^zolt tray: could not register "F24" \(already taken\?\): .+\n$')
        self.assertTrue(app.running())

    def test_combination_held_by_another_client_writes_the_registration_notice(self):
        holder = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "x_grab.py"), "ctrl+shift+n"],
                                  env=self.desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.addCleanup(holder.stdout.close)
        self.assertEqual(holder.stdout.readline().strip(), "grabbed")
        app = self.start()
        apptest.wait_for(lambda: tray_lines(app), message="the notice")
        self.assertEqual(tray_lines(app), ['zolt tray: could not register "CmdOrCtrl+Shift+N" (already taken?): '
                                           'BadAccess (attempt to access private resource denied)\n'])
        self.press("ctrl+shift+n")
        time.sleep(0.5)
        self.assertEqual(self.desk.visible_windows(), [])


if __name__ == "__main__":
    unittest.main()
