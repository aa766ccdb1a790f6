#!/usr/bin/env python3
# Prints the accessible tree of one running application as a screen reader
# reads it over AT-SPI: one row per object, tab-separated:
#   depth, role, name, x, y, width, height, states, text
# where x and y are relative to the top left of the window's client area
# (screen extents minus the window's: not every toolkit honours the window
# coordinate type), and text is what an object holding text holds (what a
# line edit shows, for one).
# Usage: a11y_tree.py APPLICATION-NAME
import sys

import pyatspi


def states_of(acc):
    names = []
    states = acc.getState()
    for state, label in ((pyatspi.STATE_VISIBLE, "visible"), (pyatspi.STATE_SHOWING, "showing")):
        if states.contains(state):
            names.append(label)
    return ",".join(names) or "-"


def screen_extents(acc):
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)
    except NotImplementedError:
        return (0, 0, 0, 0)


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def text_of(acc):
    try:
        return clean(acc.queryText().getText(0, -1))
    except NotImplementedError:
        return ""


def walk(acc, origin, depth, out):
    x, y, w, h = screen_extents(acc)
    extents = (x - origin[0], y - origin[1], w, h)
    row = [str(depth), acc.getRoleName(), clean(acc.name)] + [str(v) for v in extents] + [states_of(acc), text_of(acc)]
    out.append("\t".join(row))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, origin, depth + 1, out)


def main():
    if len(sys.argv) != 2:
        print("usage: a11y_tree.py APPLICATION-NAME", file=sys.stderr)
        return 2
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != sys.argv[1]:
            continue
        rows = []
        for j in range(app.childCount):
            window = app.getChildAtIndex(j)
            if window is not None:
                walk(window, screen_extents(window)[:2], 0, rows)
        print("\n".join(rows))
        return 0
    print("no application named %s on the accessibility bus" % sys.argv[1], file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
