"""Reads the X CLIPBOARD selection from outside the program, as another application pasting would.
Run on the test's desktop (its DISPLAY):

    clipboard.py read     prints the clipboard's text as JSON (null when no one offers text)
    clipboard.py take     takes the clipboard over and lets it go, so that no one offers anything
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main(argv):
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    if argv[1] == "read":
        print(json.dumps(clipboard.wait_for_text()))
        return 0
    if argv[1] == "take":
        clipboard.set_text("", 0)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
