"""Second launches and join links with the real binary: the running panel comes forward."""
import time
import unittest

from sni import tray_lines
from apptest import APP, AppTestCase, Desktop


class SecondLaunchTest(AppTestCase):
    def setUp(self):
        super().setUp()
        self.desk = self.enterContext(Desktop(window_manager=True))

    def start_hidden(self, args=("--hidden",), env=None):
        app = self.desk.start_app(args=list(args), data_dir=self.tmp, env=env)
        self.desk.wait_for(lambda: self.desk.windows("zoltmarigold"), message="the panel window")
        time.sleep(0.5)
        self.assertEqual(self.desk.visible_windows(), [])
        return app

    def launch_again(self, *args):
        done = self.desk.run([APP, *args], env={"ZOLT_DATA_DIR": self.tmp})
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_second_launch_with_any_arguments_shows_the_running_panel(self):
        cases = [("zolt://join/AbC",), ("ZOLT://join/x y",), ("zolt://join/AbC", "extra"), ("zolt://other/x",),
                 ("--hidden",), ("zolt://jo in/x",), ()]
        app = self.start_hidden()
        for args in cases:
            with self.subTest(args=args):
                self.launch_again(*args)
                self.desk.wait_for(self.desk.visible_windows, message="the panel to show")
                window = self.desk.visible_windows()[0]
                self.desk.close_window(window)
                self.desk.wait_for(lambda: not self.desk.visible_windows(), message="the panel to hide")
        self.assertTrue(app.running())
        self.assertEqual(tray_lines(app), [])

    def test_first_launch_by_a_join_link_follows_the_usual_start_rules(self):
        app = self.start_hidden(args=["zolt://join/AbC"], env={"ZOLT_TRAY_HIDDEN": "1"})
        time.sleep(1)
        self.assertEqual(self.desk.visible_windows(), [], "the link itself shows nothing")
        self.assertTrue(app.running())
        self.assertEqual(tray_lines(app), [])


if __name__ == "__main__":
    unittest.main()
