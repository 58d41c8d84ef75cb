"""Start-up, the panel window, hidden starts, close-to-hide and the single instance."""
import os
import subprocess
import time
import unittest

from apptest import APP, AppTestCase, Desktop, wait_for


class StartupTest(AppTestCase):
    def test_normal_start_shows_the_panel_at_its_size(self):
        with Desktop() as desk:
            app = desk.start_app(data_dir=self.tmp)
            [window] = desk.wait_for(desk.visible_windows, message="the panel to show")
            self.assertEqual(desk.geometry(window), (1080, 720))
            self.assertTrue(app.running())

    def test_the_panel_carries_the_programs_icon(self):
        with Desktop() as desk:
            desk.start_app(data_dir=self.tmp)
            [window] = desk.wait_for(desk.visible_windows, message="the panel to show")
            out = desk.run(["xprop", "-id", str(window), "-len", "1000000", "-notype", "32c", "_NET_WM_ICON"]).stdout
            self.assertIn("=", out, out)
            values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").replace(",", " ").split()]
            width, height, argb = values[0], values[1], values[2:2 + values[0] * values[1]]
            self.assertEqual((width, height, len(argb)), (256, 256, 256 * 256))
            self.assertEqual(argb[0] >> 24, 0, "the corner is transparent")
            self.assertEqual(argb[128 * 256 + 128] >> 24, 255, "the middle is opaque")
            self.assertIn(0xFFD4A94F, argb, "the mark is drawn in the dashboard's gold")

    def test_the_panel_cannot_shrink_below_its_minimum(self):
        with Desktop(window_manager=True) as desk:
            desk.start_app(data_dir=self.tmp)
            [window] = desk.wait_for(desk.visible_windows, message="the panel to show")
            desk.run(["xdotool", "windowsize", str(window), "300", "200"])
            desk.wait_for(lambda: desk.geometry(window) != (1080, 720), message="the resize")
            self.assertEqual(desk.geometry(window), (800, 560))

    def test_hidden_starts(self):
        cases = [(["--hidden"], {}), (["a", "--hidden", "b"], {}), ([], {"ZOLT_TRAY_HIDDEN": ""}),
                 ([], {"ZOLT_TRAY_HIDDEN": "0"})]
        for args, env in cases:
            with self.subTest(args=args, env=env), Desktop() as desk:
                app = desk.start_app(args=args, env=env, data_dir=self.tmp)
                desk.wait_for(lambda: desk.windows("zoltmarigold"), message="the window to exist")
                time.sleep(1.0)
                self.assertEqual(desk.visible_windows(), [])
                self.assertTrue(app.running())

    def test_look_alike_flags_do_not_hide(self):
        for flag in ("--Hidden", "--hidden=1", "-hidden"):
            with self.subTest(flag=flag), Desktop() as desk:
                desk.start_app(args=[flag], data_dir=self.tmp)
                desk.wait_for(desk.visible_windows, message="the panel to show")

    def test_close_request_hides_and_the_process_lives_on(self):
        with Desktop(window_manager=True) as desk:
            app = desk.start_app(data_dir=self.tmp)
            [window] = desk.wait_for(desk.visible_windows, message="the panel to show")
            desk.close_window(window)
            desk.wait_for(lambda: not desk.visible_windows(), message="the panel to hide")
            time.sleep(0.5)
            self.assertTrue(app.running())
            self.assertEqual(desk.windows("zoltmarigold"), [window])

    def test_second_launch_hands_over_and_exits(self):
        with Desktop() as desk:
            first = desk.start_app(args=["--hidden"], data_dir=self.tmp)
            desk.wait_for(lambda: desk.windows("zoltmarigold"), message="the first instance's window")
            second = desk.start_app(args=["--hidden", "anything"], data_dir=self.tmp)
            self.assertEqual(second.wait(), 0)
            # The running instance answers a second launch by bringing the panel forward.
            desk.wait_for(desk.visible_windows, message="the first instance to show its panel")
            self.assertTrue(first.running())
            self.assertEqual(len(desk.windows("zoltmarigold")), 1)

    def test_without_a_display_the_start_stops_with_101(self):
        with Desktop() as desk:
            app = desk.start_app(env={"DISPLAY": None}, data_dir=self.tmp)
            self.assertEqual(app.wait(), 101)
            self.assertRegex(app.stderr(), r"(?m)^error while running zolt tray: .+$")

    def test_quit_by_signal_is_not_a_crash(self):
        with Desktop() as desk:
            app = desk.start_app(data_dir=self.tmp)
            desk.wait_for(desk.visible_windows, message="the panel to show")
            app.stop()
            self.assertNotIn("CRITICAL", app.stderr())


if __name__ == "__main__":
    unittest.main()
