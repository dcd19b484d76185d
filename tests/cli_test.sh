#!/usr/bin/env bash
# vantor-flash end to end: a simulated upgrade recorded, the recording replayed, a failing
# recording replayed to the same failure, and the exit statuses of bad requests.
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

"$flash" --bogus >/dev/null 2>&1
check "unknown argument exits 2" 2 $?
"$flash" --help | grep -q 'SHA-256 [0-9a-f]\{64\}'
check "help shows the image's SHA-256" 0 $?
if "$flash" --help | grep -q 'test image'; then
  "$flash" >/dev/null 2>&1
  check "a test-image build refuses real controllers" 2 $?
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
