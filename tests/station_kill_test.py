"""A station killed with SIGKILL at a random moment loses nothing.

After every kill: each line of the log is a whole JSON object with at least "port" and "result",
the log ends with a line end (no partial last line), no port is logged twice, and every
controller whose PASS or FAIL line the station printed before it was killed has its line in the
log, with that result. A station that ended before its kill must have ended and logged all its
controllers and exited 0.

    station_kill_test.py VANTOR-FLASH [KILLS [PARALLEL [SEED]]]

Each kill runs `vantor-flash --station --simulate=6 --log FILE` in a folder of its own, reads its
output from a pipe and sends the SIGKILL. The moments are drawn from SEED (printed first, so that
a failure can be run again with the same moments), in three kinds taken in turn:
  at MS     anywhere in the station's run (0-16 s);
  at MS     in the span in which its jobs end (a simulated job takes about 10.8 s, the six
            controllers arrive 0.5 s apart, two of them through the mode switch: 10.5-16 s);
  shown K   at once when the K-th controller's PASS or FAIL line comes through the pipe (K from
            1 to 6), where a line shown ahead of its log line would be lost.
PARALLEL stations run at once (default 8): a station waits on its controllers' pacing and costs
little processor time. KILLS defaults to 10.

The last line gives the counts: kills, how many hit while jobs were running, how many came after
at least one controller was shown ended, how many found a log line whose controller was not shown
yet, stations that ended before their kill, and failures. Exit status 0 when no kill lost
anything, 1 otherwise.
"""

import concurrent.futures
import json
import os
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

CONTROLLERS = 6
HANG_S = 120  # the six jobs end within about 16 s
ENDED = re.compile(rb"^(\S+): (PASS|FAIL)\b", re.M)
CONNECTED = re.compile(rb"^(\S+): Connected\b", re.M)


def moments(kills, seed):
    rng = random.Random(seed)
    kinds = [lambda: ("at", rng.randrange(16000)),
             lambda: ("at", 10500 + rng.randrange(5500)),
             lambda: ("shown", 1 + rng.randrange(CONTROLLERS))]
    return [kinds[i % 3]() for i in range(kills)]


def run_and_kill(flash, folder, kind, value):
    """Runs one station in FOLDER and kills it at the moment given; returns (exit status, output
    printed before the end)."""
    station = subprocess.Popen(
        [flash, "--station", "--simulate=%d" % CONTROLLERS, "--log", "log.jsonl"], cwd=folder,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    start = time.monotonic()
    # A station still running long after its jobs should have ended is killed as well, and
    # reported as hanging.
    deadline = start + (value / 1000 if kind == "at" else HANG_S)
    fd = station.stdout.fileno()
    data = b""
    pending = True
    hung = False
    while True:
        wait = max(0, deadline - time.monotonic()) if pending else None
        if select.select([fd], [], [], wait)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                break  # every writer gone: all that was printed is in
            data += chunk
        if pending and (time.monotonic() >= deadline or
                        (kind == "shown" and len(ENDED.findall(data)) >= value)):
            hung = time.monotonic() - start >= HANG_S
            station.send_signal(signal.SIGKILL)
            pending = False
    station.stdout.close()
    status = station.wait()
    return (128 - status if status < 0 else status), data, hung


def check(folder, status, output, hung):
    """The checks of one killed station; returns (problems, counts, summary)."""
    problems = ["the station was still running after %d s" % HANG_S] if hung else []
    try:
        with open(os.path.join(folder, "log.jsonl"), "rb") as f:
            raw = f.read()
    except FileNotFoundError:
        raw = b""  # killed before the log was opened
    if raw and not raw.endswith(b"\n"):
        problems.append("the log ends in a partial line: %r" % raw.rsplit(b"\n", 1)[-1][:80])
    lines = raw.split(b"\n")
    if lines[-1] == b"":
        lines.pop()  # after the last line end (or the whole of an empty log)
    logged = {}
    for number, line in enumerate(lines, 1):
        try:
            entry = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            problems.append("log line %d does not parse (%s): %r" % (number, e, line[:80]))
            continue
        if not isinstance(entry, dict) or not isinstance(entry.get("port"), str) or \
                not isinstance(entry.get("result"), str):
            problems.append("log line %d lacks a port or a result: %r" % (number, line[:80]))
            continue
        if entry["port"] in logged:
            problems.append("log line %d: %s is logged twice" % (number, entry["port"]))
        logged[entry["port"]] = entry["result"]

    shown = {m.group(1).decode(errors="replace"): m.group(2).decode()
             for m in ENDED.finditer(output)}
    connected = {m.group(1) for m in CONNECTED.finditer(output)}
    for port, verdict in sorted(shown.items()):
        if port not in logged:
            problems.append("%s was shown %s before the kill but has no log line" % (port, verdict))
        elif logged[port] != verdict:
            problems.append("%s was shown %s but logged %s" % (port, verdict, logged[port]))

    killed = status == 128 + signal.SIGKILL
    if not killed and (status != 0 or len(shown) != CONTROLLERS or len(logged) != CONTROLLERS):
        problems.append("the station ended before its kill with exit %d, %d of %d controllers "
                        "shown ended and %d logged" % (status, len(shown), CONTROLLERS,
                                                       len(logged)))
    running = killed and len(connected) > len(shown)
    ahead = len(set(logged) - set(shown))
    summary = "exit %d, %d connected, %d shown ended, %d logged%s%s" % (
        status, len(connected), len(shown), len(logged), ", during jobs" if running else "",
        ", %d logged but not shown yet" % ahead if ahead else "")
    counts = (running, bool(shown), ahead > 0, not killed, bool(problems))
    return problems, counts, summary


def one_kill(flash, index, moment):
    with tempfile.TemporaryDirectory(prefix="station-kill-") as folder:
        status, output, hung = run_and_kill(flash, folder, *moment)
        problems, counts, summary = check(folder, status, output, hung)
        report = ["kill %d: %-9s %s: %s" % (index, "%s=%d" % moment, summary,
                                            "FAILED" if problems else "ok")]
        report += ["  " + p for p in problems]
        if problems:
            report += ["  shown: " + l for l in output.decode(errors="replace").splitlines()]
            try:
                with open(os.path.join(folder, "log.jsonl"), errors="replace") as f:
                    report += ["  logged: " + l for l in f.read().splitlines()]
            except FileNotFoundError:
                pass
        return report, counts


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: station_kill_test.py VANTOR-FLASH [KILLS [PARALLEL [SEED]]]")
    flash = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    parallel = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.SystemRandom().randrange(10**6)
    print("station kill test: %d kills, %d stations at once, seed %d" % (kills, parallel, seed))
    print("(run again with: %s %s %d %d %d)" % (os.environ.get("VANTOR_KILL_TEST", sys.argv[0]),
                                                 flash, kills, parallel, seed), flush=True)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        results = list(pool.map(lambda a: one_kill(flash, *a), enumerate(moments(kills, seed))))
    elapsed = time.monotonic() - start
    totals = [0] * 5
    for report, counts in results:
        print("\n".join(report))
        totals = [t + c for t, c in zip(totals, counts)]
    print("station kills: %d kills in %.1f s (seed %d): %d during jobs, %d after a controller "
          "was shown ended, %d with a log line not shown yet, %d stations ended before their "
          "kill, %d failed" % (len(results), elapsed, seed, *totals))
    sys.exit(1 if totals[4] else 0)


if __name__ == "__main__":
    main()
