#!/usr/bin/python3
"""Prints what a screen reader sees of an application's showing windows, one line per
object: depth, role, name, and for a window its description (what it announced).
Usage: a11y_tree.py <application name>"""
import sys

import pyatspi


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def walk(acc, depth):
    if not showing(acc):
        return
    role = acc.getRoleName()
    line = f"{depth}\t{role}\t{acc.name}"
    if depth == 0:  # a window: what it announced
        line += "\t" + acc.description.replace("\n", " ").replace("\r", "")
    print(line)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None:
                walk(window, 0)
