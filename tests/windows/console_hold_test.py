#!/usr/bin/env python3
"""vantor-flash.exe keeps a console of its own open until a key is pressed, so that its last
lines can be read (as when started from Explorer), and does not when it shares the console of a
shell. Under Wine, a program started on a terminal has that terminal as a console of its own;
through cmd.exe the console is cmd's.

usage: console_hold_test.py WINE VANTOR-FLASH.EXE
"""
import os
import pty
import re
import select
import subprocess
import sys
import time

PROMPT = b"Press any key to close this window."


def run(argv, key=None, limit=60.0):
    """Runs argv on a new terminal; presses `key` once the prompt shows. Returns the output,
    the exit status (None if it did not end within `limit` seconds) and whether it was pressed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    out, pressed, status = b"", False, None
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the terminal closed: the program ended
                data = b""
            out += data
        if key and not pressed and PROMPT in out:
            os.write(fd, key)
            pressed = True
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
            break
    if status is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    os.close(fd)
    return out, status, pressed


def text(out):
    """The characters shown: Wine's console moves the cursor between them (a space is a cursor
    step), so the control sequences are taken out."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", out)


def main():
    wine, exe = sys.argv[1:-1], sys.argv[-1]
    failures = 0

    def check(name, ok, out):
        nonlocal failures
        print(("ok: " if ok else "FAILED: ") + name)
        if not ok:
            print(out[-600:])
            failures += 1

    # A console of its own: the version, then the prompt; a key ends it with status 0.
    out, status, pressed = run(wine + [exe, "--version"], key=b"x")
    check("own console: the prompt follows the output",
          b"vantor-flash" in text(out) and text(out).rstrip(b"x").endswith(PROMPT) and pressed, out)
    check("own console: a key closes it with status 0", status == 0, out)

    # The console of cmd.exe: no prompt, and it ends by itself.
    windows_path = subprocess.run(wine + ["winepath.exe", "-w", exe], capture_output=True,
                                  text=True, check=True).stdout.strip()
    out, status, _ = run(wine + ["cmd", "/c", windows_path, "--version"])
    check("shared console: no prompt",
          b"vantor-flash" in text(out) and b"Press" not in text(out), out)
    check("shared console: ends by itself with status 0", status == 0, out)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
