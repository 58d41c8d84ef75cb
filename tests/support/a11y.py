"""Reads and presses the program's page elements from outside, over the accessibility bus, as a
screen reader would. Run on the test's desktop (its DISPLAY and session bus):

    a11y.py texts                 prints a JSON list of [role, name, text] of every element
    a11y.py focus ROLE NAME       gives the keyboard focus to the first element with that role and name
    a11y.py focus-id ID           gives the keyboard focus to the element with that id
    a11y.py centre ROLE NAME      prints the screen position "X Y" of the middle of the first shown element
                                  with that role and name, where a pointer click lands on it
    a11y.py focused               prints, as JSON, {role, name, text, tag, id, box} of the element that has
                                  the keyboard focus, or null
    a11y.py layout                prints a JSON list of {role, name, text, tag, id, box, lines} of every shown
                                  element: its screen box [x, y, width, height] and whether its text takes
                                  one line (1) or more (2)
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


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


def lines_of(node):
    """1 when the text's last character sits on its first character's line, else 2 (0 without text)."""
    if "Text" not in node.get_interfaces():
        return 0
    count = len(text_of(node).rstrip())
    if count == 0:
        return 0
    first = Atspi.Text.get_character_extents(node, 0, Atspi.CoordType.SCREEN)
    last = Atspi.Text.get_character_extents(node, count - 1, Atspi.CoordType.SCREEN)
    return 1 if last.y < first.y + first.height else 2


def lasting_elements(node, depth=0):
    """Like elements, leaving out what the page takes away while it is read."""
    try:
        if node is None or depth > 60:
            return
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.GError:
        return
    yield node
    for child in children:
        yield from lasting_elements(child, depth + 1)


def lasting_app_elements():
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    for app in apps:
        if app is not None and app.get_name() == "zolt-tray":
            yield from lasting_elements(app)


def layout():
    out = []
    for node in lasting_app_elements():
        try:
            if not node.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            out.append(dict(described(node), lines=lines_of(node)))
        except GLib.GError:
            continue
    return out


def described(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    attributes = node.get_attributes() or {}
    return {"role": node.get_role_name(), "name": node.get_name(), "text": text_of(node),
            "tag": attributes.get("tag", ""), "id": attributes.get("id", ""),
            "box": [box.x, box.y, box.width, box.height]}


def focused():
    for node in lasting_app_elements():
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED) and (node.get_attributes() or {}).get("tag"):
                return described(node)
        except GLib.GError:
            continue
    return None


def main(argv):
    if argv[1] == "texts":
        print(json.dumps([[n.get_role_name(), n.get_name(), text_of(n)] for n in app_elements()]))
        return 0
    if argv[1] == "focused":
        print(json.dumps(focused()))
        return 0
    if argv[1] == "layout":
        print(json.dumps(layout()))
        return 0
    if argv[1] == "focus":
        role, name = argv[2], argv[3]
        for node in app_elements():
            if node.get_role_name() == role and node.get_name() == name:
                return 0 if Atspi.Component.grab_focus(node) else 1
        return 1
    if argv[1] == "focus-id":
        for node in app_elements():
            if (node.get_attributes() or {}).get("id") == argv[2]:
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
