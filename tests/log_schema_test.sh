#!/usr/bin/env bash
# The station log's real lines against the JSON Schema the packages ship, with a real validator
# (python3-jsonschema): a run of three simulated controllers (one through the mode switch), and a
# run whose jobs are cancelled by two Ctrl-Cs (FAIL, "cancelled"). The schema itself must be valid,
# and a line that breaks it must be refused.
# usage: log_schema_test.sh SOURCE_DIR VANTOR_FLASH
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/skip.sh"
source_dir=$1 flash=$2
schema="$source_dir/packaging/schema/station-log-1.schema.json"
python3 -c 'import jsonschema' 2>/dev/null || skip "python3-jsonschema is not installed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$flash" --station --simulate=3 --log "$work/pass.jsonl" >"$work/pass.out" 2>&1 ||
  { echo "FAILED: the station run ended $?"; cat "$work/pass.out"; exit 1; }

"$flash" --station --simulate=2 --log "$work/cancel.jsonl" >"$work/cancel.out" 2>&1 &
pid=$!
for _ in $(seq 300); do  # until both controllers are connected, at most 30 s
  [ "$(grep -c ': Connected' "$work/cancel.out")" -ge 2 ] && break
  sleep 0.1
done
kill -INT "$pid"
sleep 0.5
kill -INT "$pid"
wait "$pid"

python3 - "$schema" "$work/pass.jsonl" "$work/cancel.jsonl" <<'PY'
import json, sys
import jsonschema

schema = json.load(open(sys.argv[1]))
validator_class = jsonschema.validators.validator_for(schema)
validator_class.check_schema(schema)
validator = validator_class(schema)
problems = []
lines = {}
for path in sys.argv[2:]:
    lines[path] = [json.loads(l) for l in open(path, encoding="utf-8")]
    for n, record in enumerate(lines[path], 1):
        for error in validator.iter_errors(record):
            problems.append(f"{path}:{n}: {error.message}")
passes, cancels = lines[sys.argv[2]], lines[sys.argv[3]]
if [r["result"] for r in passes] != ["PASS"] * 3:
    problems.append(f"the simulated run: {[r['result'] for r in passes]}, want three PASS")
if not any(r["switched"] for r in passes):
    problems.append("the simulated run has no switched controller")
if len(cancels) != 2 or any(r["reason_word"] != "cancelled" for r in cancels):
    problems.append(f"the cancelled run: {[(r['result'], r['reason_word']) for r in cancels]}")
if len({r["run"] for r in passes}) != 1:
    problems.append("one run has more than one run id")
# The schema refuses what breaks it: a PASS with a reason, a result that is no result.
for broken in ({**passes[0], "reason_word": "checksum"}, {**passes[0], "result": "OK"},
               {k: v for k, v in passes[0].items() if k != "port"}):
    if validator.is_valid(broken):
        problems.append(f"the schema takes a broken record: {broken}")
for p in problems:
    print("FAILED:", p)
print(f"{len(passes) + len(cancels)} log lines checked against {sys.argv[1]}")
sys.exit(1 if problems else 0)
PY
