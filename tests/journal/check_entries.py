#!/usr/bin/env python3
"""Checks the entries a journal holds (journalctl -o json, one object per line) against what was
sent. Only entries with a VANTOR_RUN_ID field are looked at; the journal holds others (its own,
the kernel's).

  check_entries.py JSON_LINES expect FILE    exactly one entry carries the fields of the JSON
                                             object in FILE, each once and byte for byte
  check_entries.py JSON_LINES station N      N entries of one station run, one per port, each
                                             a PASS with every field of a station's result

Exit 0 when they hold, 1 with the reasons otherwise.
"""
import json
import re
import sys

# The fields of a controller's result in the journal, besides MESSAGE, PRIORITY and
# SYSLOG_IDENTIFIER. Each is sent with every result, empty where there is nothing to say.
STATION_FIELDS = [
    "VANTOR_PORT", "VANTOR_RESULT", "VANTOR_REASON_WORD", "VANTOR_VERSION_BEFORE",
    "VANTOR_VERSION_AFTER", "VANTOR_IMAGE_SHA256", "VANTOR_RUN_ID", "VANTOR_HOST",
]


def decode(value):
    """journalctl's JSON value as bytes: a string, or an array of byte values for a value that is
    not printable UTF-8; a field that occurs more than once is an array of such values, returned
    as a list."""
    if isinstance(value, str):
        return value.encode()
    if isinstance(value, list) and all(isinstance(b, int) for b in value):
        return bytes(value)
    if isinstance(value, list):
        return [decode(v) for v in value]
    raise ValueError(f"unexpected value {value!r}")


def entries(path):
    found = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if not line.strip():
                continue
            entry = json.loads(line)
            if "VANTOR_RUN_ID" in entry:
                found.append({name: decode(value) for name, value in entry.items()})
    return found


def single(entry, name, problems, where):
    value = entry.get(name)
    if value is None:
        problems.append(f"{where}: no {name}")
    elif isinstance(value, list):
        problems.append(f"{where}: {name} occurs {len(value)} times: {value!r}")
    else:
        return value
    return None


def check_expect(found, expected_path):
    # The file escapes every byte outside printable ASCII as \u00XX: one character per byte.
    with open(expected_path, encoding="ascii") as f:
        expected = {name: value.encode("latin-1")
                    for name, value in json.load(f).items()}
    run_id = expected["VANTOR_RUN_ID"]
    mine = [e for e in found if e["VANTOR_RUN_ID"] == run_id]
    if len(mine) != 1:
        return [f"{len(mine)} entries with VANTOR_RUN_ID={run_id.decode()}, want exactly 1"]
    entry = mine[0]
    problems = []
    for name, value in expected.items():
        got = single(entry, name, problems, "the entry")
        if got is not None and got != value:
            problems.append(f"{name} is {got!r}, sent {value!r}")
    extra = sorted(n for n in entry if n.startswith("VANTOR_") and n not in expected)
    if extra:
        problems.append(f"fields that were not sent: {extra}")
    if not problems:
        print(f"ok: 1 entry, {len(expected)} fields as sent")
    return problems


def check_station(found, count):
    problems = []
    if len(found) != count:
        problems.append(f"{len(found)} entries with VANTOR_RUN_ID, want {count}")
    run_ids = {e["VANTOR_RUN_ID"] for e in found if isinstance(e["VANTOR_RUN_ID"], bytes)}
    if len(run_ids) > 1:
        problems.append(f"entries of {len(run_ids)} run ids: {sorted(run_ids)}")
    ports = []
    for i, entry in enumerate(found):
        where = f"entry {i + 1}"
        values = {n: single(entry, n, problems, where)
                  for n in STATION_FIELDS + ["MESSAGE", "PRIORITY", "SYSLOG_IDENTIFIER"]}
        port = values["VANTOR_PORT"]
        if port:
            ports.append(port)
            where = port.decode(errors="replace")
        for name, want in (("VANTOR_RESULT", b"PASS"), ("PRIORITY", b"6"),
                           ("SYSLOG_IDENTIFIER", b"vantor-flash")):
            if values[name] is not None and values[name] != want:
                problems.append(f"{where}: {name} is {values[name]!r}, want {want!r}")
        sha = values["VANTOR_IMAGE_SHA256"]
        if sha is not None and not re.fullmatch(rb"[0-9a-f]{64}", sha):
            problems.append(f"{where}: VANTOR_IMAGE_SHA256 {sha!r} is no SHA-256 in hex")
        if values["VANTOR_HOST"] is not None and values["VANTOR_HOST"] != entry.get("_HOSTNAME"):
            problems.append(f"{where}: VANTOR_HOST {values['VANTOR_HOST']!r} is not the "
                            f"journal's _HOSTNAME {entry.get('_HOSTNAME')!r}")
        if values["MESSAGE"] is not None and port and port not in values["MESSAGE"]:
            problems.append(f"{where}: MESSAGE {values['MESSAGE']!r} does not name the port")
    if len(set(ports)) != len(ports):
        problems.append(f"ports occur more than once: {sorted(ports)}")
    if not problems:
        print(f"ok: {count} entries of one run, one per port, every field present")
    return problems


def main(argv):
    if len(argv) != 4 or argv[2] not in ("expect", "station"):
        print(__doc__, file=sys.stderr)
        return 2
    found = entries(argv[1])
    if argv[2] == "expect":
        problems = check_expect(found, argv[3])
    else:
        problems = check_station(found, int(argv[3]))
    for problem in problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
