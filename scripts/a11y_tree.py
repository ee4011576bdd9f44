#!/usr/bin/python3
"""What a screen reader sees of an application, through the accessibility bus (AT-SPI).

a11y_tree.py <application name>
    its showing windows, one line per object: depth, role, name, and for a window its
    description (what it announced).
a11y_tree.py --events <application name> <seconds>
    the events a screen reader reacts to when a window comes up, one line each as it
    arrives, for the given number of seconds at most or until SIGTERM: event type, detail1,
    role, name and description of the object the event came from.
Fields are separated by tabs; texts are cut at 500 characters and kept to one line."""
import signal
import sys

import pyatspi
from gi.repository import GLib

TEXT_MAX = 500
# Orca speaks a notification when it shows and an alert when it shows or is activated; a
# window that changes what it says tells it by its description.
EVENTS = [
    "object:state-changed:showing",
    "window:activate",
    "window:create",
    "object:property-change:accessible-description",
]


def one_line(text):
    text = text or ""
    return text[:TEXT_MAX].replace("\n", " ").replace("\r", "").replace("\t", " ")


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def walk(acc, depth):
    if not showing(acc):
        return
    line = f"{depth}\t{acc.getRoleName()}\t{one_line(acc.name)}"
    if depth == 0:  # a window: what it announced
        line += "\t" + one_line(acc.description)
    print(line)
    for i in range(min(acc.childCount, 1000)):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


def tree(app_name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None:
                    walk(window, 0)


def events(app_name, seconds):
    def heard(event):
        try:
            if event.host_application is None or event.host_application.name != app_name:
                return
            source = event.source
            fields = [event.type, str(event.detail1), source.getRoleName(), one_line(source.name),
                      one_line(source.description)]
        except Exception:  # the object went before it could be asked; nothing to say of it
            return
        print("\t".join(fields), flush=True)

    def stop(*_):
        pyatspi.Registry.stop()
        return GLib.SOURCE_REMOVE

    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    GLib.timeout_add_seconds(seconds, stop)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
    # Listening: the application learns of the listener from the registry and sends these.
    print("listening", file=sys.stderr, flush=True)
    pyatspi.Registry.start()


if len(sys.argv) == 4 and sys.argv[1] == "--events" and sys.argv[3].isdigit():
    events(sys.argv[2], int(sys.argv[3]))
elif len(sys.argv) == 2:
    tree(sys.argv[1])
else:
    sys.exit(__doc__)
