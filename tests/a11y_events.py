#!/usr/bin/env python3
# Prints, as a screen reader receives them over AT-SPI, the events of one
# application that tell it its tree changed: one tab-separated row each,
#   event type, source role, source name, detail1, child role, child name
# (the child only for children-changed). Prints "ready" once listening;
# runs until killed.
# Usage: a11y_events.py APPLICATION-NAME
import sys

import pyatspi

EVENTS = (
    "object:children-changed",
    "object:state-changed:showing",
    "object:property-change:accessible-name",
    "object:bounds-changed",
)


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def on_event(event):
    try:
        source = event.source
        app = source.getApplication() if source is not None else None
        if app is None or app.name != sys.argv[1]:
            return
        child_role = child_name = ""
        if event.type.startswith("object:children-changed") and event.any_data is not None:
            child_role = event.any_data.getRoleName()
            child_name = clean(event.any_data.name)
        row = [event.type, source.getRoleName(), clean(source.name), str(event.detail1), child_role, child_name]
        print("\t".join(row), flush=True)
    except Exception as error:  # an object gone meanwhile: report, go on
        print("unreadable event %s: %s" % (event.type, error), file=sys.stderr, flush=True)


def main():
    if len(sys.argv) != 2:
        print("usage: a11y_events.py APPLICATION-NAME", file=sys.stderr)
        return 2
    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
