#!/usr/bin/env bash
# vantor-flash end to end: a simulated upgrade recorded, the recording replayed, a failing
# recording replayed to the same failure, the mode-switch identity followed to its upgrade,
# Ctrl-C, a closed output pipe, quiet and verbose output, and a table of hostile inputs with
# the message and exit status each must give.
set -uo pipefail
flash=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1 (expected $2, got $3)"; failures=$((failures + 1)); fi
}

"$flash" --simulate --record "$work/good.jsonl" >"$work/good.out" 2>&1
check "simulated upgrade exits 0" 0 $?
check "simulated upgrade says PASS" 1 "$(grep -c '^status: PASS$' "$work/good.out")"
check "success text" 1 "$(grep -c '^Firmware update is successful,you can unplug the controller and close this application.$' "$work/good.out")"
check "record holds device + 2263 writes + 7 reads" 2271 "$(wc -l <"$work/good.jsonl")"
check "record's first line is the device" 1 "$(head -1 "$work/good.jsonl" | grep -c '^{"type":"device","path":".*","vendor_id":7545,"product_id":1477,"usage_page":12,"usage":1,"input_report_length":65,"output_report_length":65}$')"

"$flash" --replay "$work/good.jsonl" >"$work/replay.out" 2>&1
check "replay of a good exchange exits 0" 0 $?
check "replay reports no divergence" 0 "$(grep -c divergence "$work/replay.out")"

# The device's first checksum payload spoiled: the replay must fail the same way.
awk 'BEGIN{n=0} /"type":"read"/{n++; if(n==4){sub(/"data":"00../,"\"data\":\"00ff")}} {print}' \
  "$work/good.jsonl" >"$work/bad.jsonl"
"$flash" --replay "$work/bad.jsonl" >"$work/bad.out" 2>&1
check "replay of a failing exchange exits 1" 1 $?
check "replay of a failing exchange says FAIL" 1 "$(grep -c '^status: FAIL$' "$work/bad.out")"

head -2 "$work/good.jsonl" >"$work/malformed.jsonl"
echo '{"type":"read","ok":yes}' >>"$work/malformed.jsonl"
"$flash" --replay "$work/malformed.jsonl" >"$work/malformed.out" 2>&1
check "malformed replay exits 2" 2 $?
check "malformed replay names the line" 1 "$(grep -c 'line 3:' "$work/malformed.out")"

# The mode-switch identity: the job restarts the controller into its upgrade mode, the tool
# waits for it and upgrades it; exit 0 only after PASS. Quiet: nothing on standard error,
# although the search met the missing upgrade identity on the way.
"$flash" --simulate=switch >"$work/switch.out" 2>"$work/switch.err"
check "mode-switch run exits 0" 0 $?
check "mode-switch run says the controller is restarting" 1 "$(grep -c 'restarting into its upgrade mode' "$work/switch.out")"
check "mode-switch run ends with PASS" "status: PASS" "$(grep '^status:' "$work/switch.out" | tail -1)"
check "mode-switch run shows the success text" 1 "$(grep -c '^Firmware update is successful' "$work/switch.out")"
check "quiet by default: nothing on standard error" 0 "$(wc -c <"$work/switch.err")"
"$flash" --simulate=switch --version-only -v >"$work/verbose.out" 2>"$work/verbose.err"
check "version-only on the mode-switch identity exits 0" 0 $?
check "-v shows the debug output" 1 "$(grep -c '^Request interface data error$' "$work/verbose.err")"
check "version-only prints the version" 1 "$(grep -c '^0403\.0201$' "$work/verbose.out")"
"$flash" --replay "$work/bad.jsonl" >/dev/null 2>"$work/bad.err"
check "a failure is one line on standard error, saying what went wrong" \
  "vantor-flash: FAIL: checksum readback differs" "$(tail -1 "$work/bad.err" | cut -d' ' -f1-5)"

# A closed output pipe does not stop the job: it passes and its recording is whole.
"$flash" --simulate --record "$work/pipe.jsonl" | head -1 >/dev/null
check "closed output pipe: the job still exits 0" 0 "${PIPESTATUS[0]}"
check "closed output pipe: the recording is whole" 2271 "$(wc -l <"$work/pipe.jsonl")"

# Ctrl-C and termination during the transfer: cancelled, the recording finished and replayable.
interrupt() {  # interrupt SIGNAL NAME EXPECTED_STATUS
  "$flash" --simulate --record "$work/$2.jsonl" >"$work/$2.out" 2>"$work/$2.err" &
  local pid=$! i
  for i in $(seq 300); do  # until the transfer is under way (100 lines recorded), at most 30 s
    [ "$(wc -l <"$work/$2.jsonl" 2>/dev/null || echo 0)" -ge 100 ] && break
    sleep 0.1
  done
  kill -"$1" "$pid"
  wait "$pid"
  check "$1 during the transfer exits $3" "$3" $?
  check "$1 says cancelled" "vantor-flash: cancelled" "$(cat "$work/$2.err")"
  check "$1: no PASS or FAIL" 0 "$(grep -c '^status: \(PASS\|FAIL\)' "$work/$2.out")"
  "$flash" --replay "$work/$2.jsonl" >/dev/null 2>&1
  check "$1: the cut recording is well-formed (replays to FAIL)" 1 $?
}
interrupt INT int 130
interrupt TERM term 143

# Hostile inputs: each refused with its reason and exit status, before any job.
head -c $((17 * 1024 * 1024)) /dev/zero >"$work/huge.jsonl"
mkfifo "$work/fifo"
mkdir "$work/dir"
sed 's/"product_id":1477/"product_id":1478/' "$work/good.jsonl" >"$work/other.jsonl"
sed '1s/"path":"[^"]*"/"path":"\\u001b]0;owned\\u0007"/' "$work/good.jsonl" >"$work/escape.jsonl"
ln -s good.jsonl "$work/link.jsonl"
hostile() {  # hostile STATUS MESSAGE ARGS...
  local status=$1 message=$2
  shift 2
  local out
  out=$(timeout 60 "$flash" "$@" 2>&1)
  local got=$?
  if [ "$got" = "$status" ] && [[ "$out" == *"$message"* ]]; then
    echo "ok: $* -> $status, $message"
    passes=$((passes + 1))
  else
    echo "FAILED: $* (expected $status and \"$message\", got $got and \"$out\")"
    failures=$((failures + 1))
  fi
}
hostile 2 "unknown option --bogus (try --help)" --bogus
hostile 2 "--replay is given twice" --replay "$work/good.jsonl" --replay "$work/good.jsonl"
hostile 2 "--record needs a file name, not the option --simulate" --record --simulate
hostile 2 "--replay needs a file name" --replay
hostile 2 "--list records nothing" --list --simulate --record "$work/x.jsonl"
hostile 2 "--list runs no job" --list --version-only
hostile 2 "--simulate and --replay exclude each other" --simulate --replay "$work/good.jsonl"
hostile 2 "--timeout abc: a number of seconds above 0 expected" --simulate --timeout abc
hostile 2 "file too large" --replay "$work/huge.jsonl"
hostile 2 "is a pipe (FIFO)" --replay "$work/fifo"
hostile 2 "is a directory" --replay "$work/dir"
hostile 2 "missing.jsonl: No such file or directory" --replay "$work/missing.jsonl"
hostile 2 "matches neither identity: product_id 1478 differs from the upgrade identity's 1477" \
  --replay "$work/other.jsonl"
hostile 2 "names the recording being replayed" --replay "$work/good.jsonl" --record "$work/good.jsonl"
hostile 2 "names the recording being replayed" --replay "$work/good.jsonl" --record "$work/../$(basename "$work")/link.jsonl"
hostile 2 "cannot write $work/dir: Is a directory" --simulate --record "$work/dir"
hostile 0 '\x1b]0;owned\x07' --list --replay "$work/escape.jsonl"
hostile 4 "the recording /dev/full could not be written completely: No space left on device" \
  --replay "$work/good.jsonl" --record /dev/full
if [ "$(id -u)" != 0 ]; then
  cp "$work/good.jsonl" "$work/locked.jsonl"
  chmod 000 "$work/locked.jsonl"
  hostile 2 "Permission denied" --replay "$work/locked.jsonl"
else
  echo "skipped: an unreadable replay file (root reads everything)"
fi
check "the replayed recording survived the refused --record" 2271 "$(wc -l <"$work/good.jsonl")"
check "no control character reaches the terminal" 0 "$("$flash" --list --replay "$work/escape.jsonl" 2>&1 | grep -c $'\x1b')"
"$flash" --help | grep -q 'SHA-256 [0-9a-f]\{64\}'
check "help shows the image's SHA-256" 0 $?
check "--version prints the version" 1 "$("$flash" --version | grep -c '^vantor-flash [0-9]\+\.[0-9]\+\.[0-9]\+$')"
if "$flash" --help | grep -q 'test image'; then
  "$flash" >/dev/null 2>&1
  check "a test-image build refuses real controllers" 2 $?
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
