#!/usr/bin/env python3
"""Reads what a screen reader sees of the running programs: the accessibility (AT-SPI) tree of
every application on the session's accessibility bus, with each object's role, name, text and
states. The whole-program tests read message boxes and text boxes through it.

Needs the dbus module (Debian's python3-dbus). Run as a script it prints the tree as JSON, so a
Python without that module can still use it through a Debian python3.

    a11y.py [MAX_DEPTH]      (DBUS_SESSION_BUS_ADDRESS must name the session bus)
"""

import json
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
# AT-SPI state numbers (AtspiStateType) the tests look at.
STATES = {7: "editable", 8: "enabled", 11: "focusable", 12: "focused", 24: "sensitive", 25: "showing",
          30: "visible"}
# Seconds to wait for one answer: a program busy in a modal loop still answers at once.
TIMEOUT = 5
# Rows of a grid or a list can be many; their cells are not walked.
LEAF_ROLES = {"table", "tree table", "list", "tree"}


def _states(obj):
    words = obj.GetState(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)
    result = []
    for number, name in STATES.items():
        if int(words[number // 32]) & (1 << (number % 32)):
            result.append(name)
    return result


def _node(connection, name, path, depth, max_depth):
    obj = connection.get_object(name, path, introspect=False)
    props = dbus.Interface(obj, "org.freedesktop.DBus.Properties")
    role = str(obj.GetRoleName(dbus_interface=ACCESSIBLE, timeout=TIMEOUT))
    node = {"role": role, "name": str(props.Get(ACCESSIBLE, "Name", timeout=TIMEOUT)), "states": _states(obj)}
    if role in ("text", "entry", "password text", "paragraph"):
        try:
            node["text"] = str(obj.GetText(0, -1, dbus_interface=TEXT, timeout=TIMEOUT))
        except dbus.DBusException:
            pass
    children = []
    if depth < max_depth and role not in LEAF_ROLES:
        for child_name, child_path in obj.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT):
            try:
                children.append(_node(connection, str(child_name), str(child_path), depth + 1, max_depth))
            except dbus.DBusException:
                continue  # the object went away while we looked (a window closing)
    node["children"] = children
    return node


def applications(max_depth=12, session_address=None):
    """The accessible applications as [{"pid": ..., "name": ..., "children": [...]}, ...]."""
    session = dbus.bus.BusConnection(session_address) if session_address else dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    connection = dbus.bus.BusConnection(str(address))
    try:
        daemon = dbus.Interface(connection.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")
        root = connection.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                     introspect=False)
        result = []
        for app_name, app_path in root.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT):
            try:
                node = _node(connection, str(app_name), str(app_path), 0, max_depth)
                node["pid"] = int(daemon.GetConnectionUnixProcessID(app_name))
            except dbus.DBusException:
                continue
            result.append(node)
        return result
    finally:
        connection.close()
        if session_address:
            session.close()


if __name__ == "__main__":
    print(json.dumps(applications(int(sys.argv[1]) if len(sys.argv) > 1 else 12)))
