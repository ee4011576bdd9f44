#!/usr/bin/python3
"""Presses a button of an application by the name a screen reader reads for it, through the
accessibility bus (AT-SPI), as a user of one does: the first showing, enabled push button of
that name, waiting for one to come up for the given seconds at most (default 10).
Usage: a11y_press.py <application name> <button name> [seconds]
Exit status 0 when it pressed one, 1 when none came up, 2 on wrong arguments."""
import sys
import time

import pyatspi

MOST_CHILDREN = 1000  # of one object, so a broken tree cannot hold the search


def usable(acc):
    state = acc.getState()
    return state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_SENSITIVE)


def children(acc):
    for i in range(min(acc.childCount, MOST_CHILDREN)):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child


def find(acc, name):
    if not usable(acc):
        return None
    if acc.getRole() == pyatspi.ROLE_PUSH_BUTTON and acc.name == name:
        return acc
    return first(children(acc), name)


def first(objects, name):
    return next((found for found in (find(acc, name) for acc in objects) if found is not None), None)


def button(app_name, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            found = first(children(app), name)
            if found is not None:
                return found
    return None


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    deadline = time.monotonic() + (float(argv[3]) if len(argv) == 4 else 10)
    while True:
        try:
            found = button(argv[1], argv[2])
            if found is not None:
                found.queryAction().doAction(0)
                return 0
        except Exception:  # an object went while it was asked; look again
            pass
        if time.monotonic() >= deadline:
            print(f"a11y_press: no button \"{argv[2]}\" of {argv[1]} came up", file=sys.stderr)
            return 1
        time.sleep(0.2)


sys.exit(main(sys.argv))
