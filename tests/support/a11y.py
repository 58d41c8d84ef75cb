"""Reads and presses the program's page elements from outside, over the accessibility bus, as a
screen reader would. Run on the test's desktop (its DISPLAY and session bus):

    a11y.py texts                 prints a JSON list of [role, name, text] of every element
    a11y.py focus ROLE NAME       gives the keyboard focus to the first element with that role and name
    a11y.py centre ROLE NAME      prints the screen position "X Y" of the middle of the first shown element
                                  with that role and name, where a pointer click lands on it
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def elements(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from elements(node.get_child_at_index(i), depth + 1)


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1) if "Text" in node.get_interfaces() else ""


def app_elements():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "zolt-tray":
            yield from elements(app)


def main(argv):
    if argv[1] == "texts":
        print(json.dumps([[n.get_role_name(), n.get_name(), text_of(n)] for n in app_elements()]))
        return 0
    if argv[1] == "focus":
        role, name = argv[2], argv[3]
        for node in app_elements():
            if node.get_role_name() == role and node.get_name() == name:
                return 0 if Atspi.Component.grab_focus(node) else 1
        return 1
    if argv[1] == "centre":
        role, name = argv[2], argv[3]
        for node in app_elements():
            if node.get_role_name() == role and node.get_name() == name and \
                    node.get_state_set().contains(Atspi.StateType.SHOWING):
                box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
                print(box.x + box.width // 2, box.y + box.height // 2)
                return 0
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
