#!/usr/bin/env python3
"""Lists every test of a CTest run from its JUnit file (ctest --output-junit FILE): each test
with its outcome and time, then the counts. Tests that did not run (skipped, not run, disabled)
are listed again at the end with the reason CTest gives.

Usage: tests-ran.py LABEL JUNIT_FILE

Exit status: 0, or 1 when the file cannot be read, holds no test, or, under CI (CI=true), when a
test did not run: CI installs everything the tests need, so a skip there hides a failure.
"""
import os
import sys
import xml.etree.ElementTree as ET


def outcome(case):
    """'passed', 'failed' or 'skipped' (with CTest's reason) for one <testcase>."""
    status = case.get("status", "")
    skipped = case.find("skipped")
    if status in ("notrun", "disabled") or skipped is not None:
        reason = skipped.get("message", "") if skipped is not None else status
        # The test's own words say why: the line of tests/skip.sh, the message after GoogleTest's
        # "file:line: Skipped", or else its last line.
        out = [line.strip() for line in (case.findtext("system-out") or "").splitlines()]
        out = [line for line in out if line]
        why = [line for line in out if "SKIPPED: " in line]
        why += [out[i + 1] for i, line in enumerate(out[:-1]) if line.endswith(": Skipped")]
        if why or out:
            said = (why or out)[-1][:200]
            reason = said if reason and said.startswith(reason) else f"{reason or status}: {said}"
        return "skipped", reason or status
    if status == "fail" or case.find("failure") is not None:
        return "failed", ""
    return "passed", ""


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    label, path = argv[1], argv[2]
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"{label}: cannot read the test results {path}: {e}")
        return 1
    rows = []
    for case in cases:
        what, reason = outcome(case)
        rows.append((case.get("name", "?"), what, reason, case.get("time", "")))
    if not rows:
        print(f"{label}: no test ran (results in {path})")
        return 1

    print(f"--- {label}: the tests that ran ---")
    for name, what, reason, secs in rows:
        print(f"{what:8} {name}" + (f"  ({float(secs):.2f} s)" if what != "skipped" and secs else ""))
    counts = {w: sum(1 for r in rows if r[1] == w) for w in ("passed", "failed", "skipped")}
    print(f"{label}: {len(rows)} tests, {counts['passed']} passed, {counts['failed']} failed, "
          f"{counts['skipped']} did not run")
    not_run = [r for r in rows if r[1] == "skipped"]
    for name, _, reason, _ in not_run:
        print(f"{label}: did not run: {name}: {reason}")
    if not_run and os.environ.get("CI") == "true":
        print(f"{label}: FAILED: under CI (CI=true) every test must run")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
