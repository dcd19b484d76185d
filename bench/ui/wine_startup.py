#!/usr/bin/env python3
"""Start-up of the Win32 demo under Wine: from starting `wine vantor-upgrade-demo.exe` to the
first drawn frame, with a warm wineserver. Runs inside a display and a Wine prefix that are ready
(see run_wine_startup.sh); prints the median, min and max of the runs.

Usage: wine_startup.py DEMO.exe [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(demo):
    with tempfile.NamedTemporaryFile("w+", suffix=".log", delete=False) as log:
        path = log.name
    try:
        with open(path, "wb") as out:
            t0 = time.monotonic()
            # Output to a file: Wine's own processes must not hold a pipe of ours.
            proc = subprocess.Popen(["wine", demo, "--measure", "--startup-only"], stdout=out,
                                    stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            wall = None
            inner = None
            while wall is None:
                with open(path, "rb") as f:
                    for line in f.read().decode(errors="replace").splitlines():
                        if line.startswith("first-frame-ms "):
                            wall = (time.monotonic() - t0) * 1000
                            inner = float(line.split()[1])
                if wall is None:
                    if proc.poll() is not None and proc.returncode != 0:
                        raise RuntimeError(f"demo ended with status {proc.returncode}")
                    if time.monotonic() - t0 > 30:
                        proc.kill()
                        raise RuntimeError("no first frame within 30 s")
                    time.sleep(0.001)
            proc.wait(timeout=30)
            return wall, inner
    finally:
        os.unlink(path)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    demo = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    one_run(demo)  # the first start loads Wine's libraries into the page cache
    walls, inners = [], []
    for _ in range(runs):
        wall, inner = one_run(demo)
        walls.append(wall)
        inners.append(inner)
    for name, v in (("start to first frame, from `wine` (ms)", walls),
                    ("start to first frame, in process (ms)", inners)):
        print(f"{name:44s} {statistics.median(v):8.1f} {min(v):8.1f} {max(v):8.1f}  <= 250")
    return 0


if __name__ == "__main__":
    sys.exit(main())
