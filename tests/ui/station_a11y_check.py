#!/usr/bin/python3
"""Follows the GTK station demo through the accessibility bus (at-spi), as a screen reader would:
each of its eight tiles must be an object the keyboard can focus (the Tab key, pressed through
the X server, goes through them in slot order), named by the tile's label and status, with the
percentage while its controller is upgraded; the failing controller's tile must say FAIL, and
the names must be announced as they change.

Usage: station_a11y_check.py DEMO   (inside a D-Bus session on an X display; see
run_a11y_test.sh). Exits 0 when all checks pass, 1 when one fails, 77 when the accessibility
stack is missing.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as e:
    print(f"no at-spi client library ({e}): skipping")
    sys.exit(77)

TILES = 8
TAB_KEYSYM = 0xFF09
# "Bench 4: Downloading, 37%": label, status, the percentage while the bar shows.
NAME = re.compile(r"^(?P<label>[^:]+): (?P<status>[^,;]+)(?:, (?P<percent>\d+)%)?")
FAILING = "Bench 4"  # the demo's fourth controller corrupts a sector: its checksums disagree

failures = 0


def expect(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures += 1


def descendants(obj):
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def main():
    desktop = Atspi.get_desktop(0)
    desktop.get_child_count()
    work = tempfile.mkdtemp(prefix="station-a11y-")
    labels = os.path.join(work, "labels.txt")
    with open(labels, "w", encoding="utf-8") as f:
        f.write("sim-4 = Bench 4\n")
    demo = subprocess.Popen([sys.argv[1], "--labels", labels, "--log",
                             os.path.join(work, "log.jsonl"), "--close-when-done"],
                            stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    found = {}
    names = {}  # tile index -> names read, in order, without repeats
    focused = {}  # tile index -> came to hold the focus when asked for it
    events = {"name": 0}
    failed_reads = []

    def on_event(event):
        # The demo is the only application on this session's accessibility bus; asking each
        # event's source who it is would cost a round trip per event, and there are many.
        events["name"] += 1

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:property-change:accessible-name")

    def find():
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_process_id() != demo.pid:
                continue
            bars = [o for o in descendants(app) if o.get_role() == Atspi.Role.PROGRESS_BAR]
            found["roles"] = sorted({o.get_role_name() for o in descendants(app)})
            if len(bars) >= TILES:
                found["bars"] = bars
                return True
        return False

    def focused_bar():
        for i, bar in enumerate(found["bars"]):
            if bar.get_state_set().contains(Atspi.StateType.FOCUSED):
                return i
        return None

    def tab_along():
        # Then the Tab key, as the user presses it, from the first tile: the focus must go
        # through the others in slot order.
        if "tab" not in found:
            found["tab"] = []
            found["tab_from"] = None
            Atspi.Component.grab_focus(found["bars"][0])
            return
        order = found["tab"]
        if len(order) >= TILES - 1 or (order and order[-1] is None):
            return
        now = focused_bar()
        if found["tab_from"] is None:
            if now == 0:
                found["tab_from"] = 0
                Atspi.generate_keyboard_event(TAB_KEYSYM, None, Atspi.KeySynthType.SYM)
            return
        if now != found["tab_from"]:
            order.append(now)
            found["tab_from"] = now
            if now is not None and len(order) < TILES - 1:
                Atspi.generate_keyboard_event(TAB_KEYSYM, None, Atspi.KeySynthType.SYM)

    def poll():
        if demo.poll() is not None or time.monotonic() > deadline:
            Atspi.event_quit()
            return False
        try:
            if "bars" not in found:
                if not find():
                    return True
                print(f"tiles found {time.monotonic() - started:.1f} s after the start", flush=True)
            for i, bar in enumerate(found["bars"]):
                name = bar.get_name()
                seen = names.setdefault(i, [])
                if not seen or seen[-1] != name:
                    seen.append(name)
            # The focus, asked for tile by tile: each must come to hold it.
            asking = found.setdefault("asking", 0)
            if asking < len(found["bars"]):
                bar = found["bars"][asking]
                if bar.get_state_set().contains(Atspi.StateType.FOCUSED):
                    focused[asking] = True
                    found["asking"] = asking + 1
                elif found.get("asked") != asking:
                    found["asked"] = asking
                    if not (bar.get_state_set().contains(Atspi.StateType.FOCUSABLE)
                            and Atspi.Component.grab_focus(bar)):
                        focused[asking] = False
                        found["asking"] = asking + 1
            else:
                tab_along()
        except GLib.Error as e:
            failed_reads.append(e.message)
        except Exception as e:  # noqa: BLE001 - an error here must not end the polling
            failed_reads.append(repr(e))
        return True

    started = time.monotonic()
    GLib.timeout_add(50, poll)
    Atspi.event_main()
    if demo.poll() is None:
        demo.kill()
    demo.wait()

    if failed_reads:
        print(f"{len(failed_reads)} reads went unanswered (window busy or closed), "
              f"last: {failed_reads[-1]}")
    bars = found.get("bars", [])
    expect(len(bars) == TILES, f"{TILES} tiles on the accessibility bus as progress bars "
                               f"({len(bars)} found; roles seen: {found.get('roles')})")
    if failures:
        return 1
    expect(len(focused) == TILES and all(focused.values()),
           f"every tile takes the keyboard focus: {sorted(i for i, f in focused.items() if f)}")
    expect(found.get("tab") == list(range(1, TILES)),
           f"Tab from the first tile goes through the others in slot order: {found.get('tab')}")
    for i in range(TILES):
        seen = names.get(i, [])
        parsed = [NAME.match(n or "") for n in seen]
        running = [m for m in parsed if m and m.group("percent") is not None
                   and m.group("status") not in ("PASS", "FAIL")]
        last = parsed[-1] if parsed else None
        expect(bool(running), f"tile {i + 1} named with label, status and percentage while "
                              f"running: {running[-1].group(0) if running else seen}")
        expect(last is not None and last.group("status") in ("PASS", "FAIL"),
               f"tile {i + 1} ends named with its label and result: {seen[-1:] if seen else seen}")
    fail_names = [n for seen in names.values() for n in seen if n and n.startswith(FAILING + ":")]
    expect(any(n.startswith(FAILING + ": FAIL,") and "checksum" in n for n in fail_names),
           f"the failing tile says FAIL and why: {fail_names[-1:] if fail_names else 'never named'}")
    expect(events["name"] >= TILES, f"name changes announced: {events['name']} events")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
