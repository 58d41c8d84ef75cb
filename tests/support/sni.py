"""Reads and clicks the program's StatusNotifierItem from outside, as a tray host would."""
from gi.repository import Gio, GLib

from apptest import GUARD

ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"


def session_bus(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, name, path, iface, method, args=None, reply=None):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, int(GUARD * 1000), None).unpack()


def item_names(bus):
    names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                 reply="(as)")[0]
    return [n for n in names if n.startswith("org.kde.StatusNotifierItem-")]


def prop(bus, name, prop_name, path="/StatusNotifierItem", iface=ITEM_IFACE):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, prop_name)),
                "(v)")[0]


def menu_rows(bus, name):
    """The menu's top-level rows, top to bottom: (id, type, label, enabled)."""
    menu_path = prop(bus, name, "Menu")
    _, (root_id, _, children) = call(bus, name, menu_path, MENU_IFACE, "GetLayout",
                                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    rows = []
    for child_id, props, _ in children:
        rows.append((child_id, props.get("type", "standard"), props.get("label", ""), props.get("enabled", True)))
    return rows


def click(bus, name, item_id):
    menu_path = prop(bus, name, "Menu")
    call(bus, name, menu_path, MENU_IFACE, "Event", GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)))


def row_id(bus, name, label):
    for row in menu_rows(bus, name):
        if row[2] == label:
            return row[0]
    raise AssertionError(f"no menu row {label!r}")


def tray_lines(app):
    """The program's own desktop notices on standard error (other parts write their own prefixes)."""
    return [line for line in app.stderr().splitlines(True) if line.startswith("zolt tray: ")]
