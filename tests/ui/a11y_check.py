#!/usr/bin/python3
"""Follows an upgrade of the GTK demo window through the accessibility bus (at-spi), as a
screen reader would: the instructions, then "Updating...", the percentage and the progress bar
rising, and the success text must be readable there while the demo runs, with the roles of
their Windows counterparts, and the window must announce the changes as events.

Usage: a11y_check.py DEMO   (inside a D-Bus session on an X display; see run_a11y_test.sh)
Exits 0 when all checks pass, 1 when one fails, 77 when the accessibility stack is missing.
"""
import re
import subprocess
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as e:
    print(f"no at-spi client library ({e}): skipping")
    sys.exit(77)

INSTRUCTIONS = "1.Turn off the controller."
UPDATING = "Updating..."
SUCCESS = "Firmware update is successful"
SUCCESS_PERCENT = "Successful"
PERCENT = re.compile(r"^(\d+)%$")
VERSION = re.compile(r"^[0-9a-f]{4}\.[0-9a-f]{4}$")

failures = 0


def expect(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures += 1


def text_of(obj):
    return Atspi.Text.get_text(obj, 0, -1)


def states(obj):
    s = obj.get_state_set()
    return {name for name, st in (("showing", Atspi.StateType.SHOWING),
                                  ("read-only", Atspi.StateType.READ_ONLY),
                                  ("multi-line", Atspi.StateType.MULTI_LINE),
                                  ("single-line", Atspi.StateType.SINGLE_LINE))
            if s.contains(st)}


def descendants(obj):
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def main():
    # Connect to the registry and listen before the window exists, so its arrival on the bus
    # is not missed.
    desktop = Atspi.get_desktop(0)
    desktop.get_child_count()
    demo = subprocess.Popen([sys.argv[1], "--close-after-job"])
    deadline = time.monotonic() + 90
    found = {}  # instructions, percent, bar, labels
    seen = []  # (what, value) in the order they were first read
    last = {}
    events = {"text": 0, "value": 0}
    failed_reads = []

    def note(what, value):
        if last.get(what) != value:
            last[what] = value
            seen.append((what, value))

    def ours(event):
        try:
            return event.source.get_application().get_process_id() == demo.pid
        except GLib.Error:
            return False

    def on_event(event):
        if not ours(event):
            return
        if event.type.startswith("object:text-changed"):
            events["text"] += 1
        elif event.type == "object:property-change:accessible-value":
            events["value"] += 1

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:text-changed")
    listener.register("object:property-change:accessible-value")

    def find():
        # Ask the registry afresh each time rather than trust the cached list of applications.
        desktop.clear_cache()
        found["applications seen"] = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            found["applications seen"].append((app.get_name(), app.get_process_id()))
            if app.get_process_id() != demo.pid:
                continue
            objects = {"labels": []}
            roles = []
            for obj in descendants(app):
                role = obj.get_role()
                roles.append((obj.get_role_name(), sorted(states(obj))))
                if role == Atspi.Role.PROGRESS_BAR:
                    objects["bar"] = obj
                elif role == Atspi.Role.TEXT and "read-only" in states(obj):
                    objects["instructions" if "multi-line" in states(obj) else "percent"] = obj
                elif role == Atspi.Role.LABEL:
                    objects["labels"].append(obj)
            found["roles seen"] = roles
            if all(k in objects for k in ("instructions", "percent", "bar")):
                found.update(objects)
                return True
        return False

    def poll():
        if demo.poll() is not None or time.monotonic() > deadline:
            Atspi.event_quit()
            return False
        try:
            if "bar" not in found and not find():
                return True
            note("instructions", text_of(found["instructions"]))
            note("percent", text_of(found["percent"]))
            note("bar", Atspi.Value.get_current_value(found["bar"]))
            for label in found["labels"]:
                note(f"label {id(label)}", (label.get_name(), text_of(label)))
        except GLib.Error as e:
            # The window does not answer while its user-interface thread pauses after the
            # removal, nor once it has closed.
            failed_reads.append(e.message)
        except Exception as e:  # noqa: BLE001 - an error here must not end the polling
            failed_reads.append(repr(e))
        return True

    GLib.timeout_add(50, poll)
    Atspi.event_main()
    if demo.poll() is None:
        demo.kill()
    demo.wait()

    if failed_reads:
        print(f"{len(failed_reads)} reads went unanswered (window busy or closed), "
              f"last: {failed_reads[-1]}")
    expect(all(k in found for k in ("instructions", "percent", "bar")),
           "the window's read-only texts and progress bar are on the accessibility bus")
    if failures:
        print(f"applications seen: {found.get('applications seen')}, demo pid {demo.pid}")
        print(f"objects seen: {found.get('roles seen')}")
        return 1

    def first(what, test):
        return next((i for i, (w, v) in enumerate(seen) if w == what and test(v)), None)

    i_instr = first("instructions", lambda v: INSTRUCTIONS in v)
    i_upd = first("instructions", lambda v: v.startswith(UPDATING))
    i_done = first("instructions", lambda v: SUCCESS in v)
    i_ok = first("percent", lambda v: v == SUCCESS_PERCENT)
    expect(i_instr == first("instructions", lambda v: True),
           f"instructions readable at start ({INSTRUCTIONS!r})")
    expect(i_upd is not None and i_instr is not None and i_instr < i_upd,
           f"then {UPDATING!r}")
    percents = [int(PERCENT.match(v).group(1)) for i, (w, v) in enumerate(seen)
                if w == "percent" and PERCENT.match(v) and i_upd is not None and i > i_upd
                and (i_ok is None or i < i_ok)]
    expect(len(set(percents)) >= 5 and percents == sorted(percents) and percents[-1] >= 90,
           f"the percentage rising: {percents}")
    values = [v for w, v in seen if w == "bar"]
    climb = values[:values.index(100.0) + 1] if 100.0 in values else values
    expect(len(set(climb)) >= 5 and climb == sorted(climb) and climb[-1] == 100.0,
           f"the progress bar's value rising to 100: {len(climb)} values")
    expect(i_done is not None and i_upd is not None and i_done > i_upd,
           f"the success message ({SUCCESS!r}) after the transfer")
    expect(i_ok is not None, f"{SUCCESS_PERCENT!r} in the percentage box")
    label_texts = {v for w, v in seen if w.startswith("label")}
    expect(any(name == text == "PASS" for name, text in label_texts),
           "the status label reads PASS (name and text)")
    expect(any(VERSION.match(text) for _, text in label_texts),
           "the device version label reads the device's version")
    expect(events["text"] >= 5 and events["value"] >= 5,
           f"changes announced: {events['text']} text events, {events['value']} value events")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
