"""The install step into a scratch prefix and scratch XDG folders: the program, its desktop entry
and icons land in place, the entry is valid and handles zolt: links, and xdg-open hands a join
link through the installed program to the running instance."""
import configparser
import os
import struct
import subprocess
import unittest

from apptest import GUARD, AppTestCase, Desktop, RecordingDaemon, wait_for
from test_app_probe import PROBE, reports

BUILD = os.environ.get("ZOLT_BUILD_DIR")
ENTRY = "dev.brisk42.zoltmarigold.tray.desktop"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class InstallTest(AppTestCase):
    def install(self, prefix):
        """Installs into prefix with scratch XDG folders, as the user whose data home it is."""
        self.xdg = {"XDG_DATA_HOME": os.path.join(prefix, "share"),
                    "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
                    "XDG_DATA_DIRS": os.path.join(self.tmp, "no-system-data"),
                    "XDG_CONFIG_DIRS": os.path.join(self.tmp, "no-system-config"),
                    "XDG_CURRENT_DESKTOP": "", "BROWSER": "false"}
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], env=dict(os.environ, **self.xdg),
                              capture_output=True, text=True, timeout=GUARD)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return os.path.join(prefix, "share", "applications", ENTRY)

    def test_the_program_entry_and_icons_are_in_place_and_the_entry_is_valid(self):
        prefix = os.path.join(self.tmp, "pre fix $HOME")  # the program's path is quoted in the entry
        entry_path = self.install(prefix)
        program = os.path.join(prefix, "bin", "zolt-tray")
        self.assertTrue(os.access(program, os.X_OK))
        for size in (32, 128, 256):
            icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps",
                                "dev.brisk42.zoltmarigold.tray.png")
            self.assertEqual(png_size(icon), (size, size))
        valid = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((valid.returncode, valid.stdout + valid.stderr), (0, ""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path, encoding="utf-8")
        fields = entry["Desktop Entry"]
        self.assertEqual(fields["MimeType"], "x-scheme-handler/zolt;")
        self.assertEqual(fields["Exec"], '"' + program.replace("$", "\\\\$") + '" %u')
        self.assertEqual(fields["Icon"], "dev.brisk42.zoltmarigold.tray")

    def test_the_entry_is_the_default_handler_and_xdg_open_reaches_the_running_instance(self):
        self.install(os.path.join(self.tmp, "prefix"))
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/zolt"],
                               env=dict(os.environ, **self.xdg), capture_output=True, text=True)
        self.assertEqual(query.stdout.strip(), ENTRY, query.stderr)
        with RecordingDaemon() as daemon, Desktop() as desk:
            desk.start_app(args=["--hidden"], data_dir=self.tmp, binary=PROBE)
            wait_for(lambda: ("summary", "set") in reports(daemon),
                     message="the probe page to start")
            daemon.requests.clear()
            opened = desk.run(["xdg-open", "zolt://join/abc"], env=self.xdg)
            self.assertEqual(opened.returncode, 0, opened.stderr)
            events = [["shown", None], ["join", "zolt://join/abc"], ["shown", None]]
            wait_for(lambda: ("events", events) in reports(daemon), message="the join link at the running pages")


if __name__ == "__main__":
    unittest.main()
