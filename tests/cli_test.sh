#!/usr/bin/env bash
# vantor-flash end to end: a simulated upgrade recorded, the recording replayed, a failing
# recording replayed to the same failure, and the exit statuses of bad requests.
# Usage: cli_test.sh [EMULATOR...] VANTOR-FLASH (the emulator, Wine, for a Windows build).
set -uo pipefail
flash=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
# run OUT ARGS...: the program's output (both streams) into OUT, with the carriage returns of
# Windows line ends taken out; returns the program's exit status. Output goes to files, never
# into a pipe: Wine's background processes would keep a pipe open.
run() {
  local out=$1
  shift
  "${flash[@]}" "$@" >"$out" 2>&1
  local status=$?
  sed -i 's/\r$//' "$out"
  return $status
}
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1 (expected $2, got $3)"; failures=$((failures + 1)); fi
}

run "$work/good.out" --simulate --record "$work/good.jsonl"
check "simulated upgrade exits 0" 0 $?
check "simulated upgrade says PASS" 1 "$(grep -c '^status: PASS$' "$work/good.out")"
check "success text" 1 "$(grep -c '^Firmware update is successful,you can unplug the controller and close this application.$' "$work/good.out")"
check "record holds device + 2263 writes + 7 reads" 2271 "$(wc -l <"$work/good.jsonl")"
check "record's first line is the device" 1 "$(head -1 "$work/good.jsonl" | grep -c '^{"type":"device","path":".*","vendor_id":7545,"product_id":1477,"usage_page":12,"usage":1,"input_report_length":65,"output_report_length":65}$')"

run "$work/replay.out" --replay "$work/good.jsonl"
check "replay of a good exchange exits 0" 0 $?
check "replay reports no divergence" 0 "$(grep -c divergence "$work/replay.out")"

# The device's first checksum payload spoiled: the replay must fail the same way.
awk 'BEGIN{n=0} /"type":"read"/{n++; if(n==4){sub(/"data":"00../,"\"data\":\"00ff")}} {print}' \
  "$work/good.jsonl" >"$work/bad.jsonl"
run "$work/bad.out" --replay "$work/bad.jsonl"
check "replay of a failing exchange exits 1" 1 $?
check "replay of a failing exchange says FAIL" 1 "$(grep -c '^status: FAIL$' "$work/bad.out")"

head -2 "$work/good.jsonl" >"$work/malformed.jsonl"
echo '{"type":"read","ok":yes}' >>"$work/malformed.jsonl"
run "$work/malformed.out" --replay "$work/malformed.jsonl"
check "malformed replay exits 2" 2 $?
check "malformed replay names the line" 1 "$(grep -c 'line 3:' "$work/malformed.out")"

run "$work/bogus.out" --bogus
check "unknown argument exits 2" 2 $?
run "$work/help.out" --help
grep -q 'SHA-256 [0-9a-f]\{64\}' "$work/help.out"
check "help shows the image's SHA-256" 0 $?
if grep -q 'test image' "$work/help.out"; then
  run "$work/real.out"
  check "a test-image build refuses real controllers" 2 $?
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
