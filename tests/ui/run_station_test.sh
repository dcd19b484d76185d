#!/bin/sh
# The station demo under Xvfb runs to its end: eight tiles, the FAIL tiles saying why, counters
# that agree with the log's lines, and a screenshot checked by its pixels.
#   run_station_test.sh DEMO CHECK OUTDIR
. "$(dirname "$0")/../skip.sh"
demo="$1"; check="$2"; out="$3"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  skip "xvfb-run or Xvfb not found (package xvfb)"
fi
rm -rf "$out" && mkdir -p "$out" || exit 1
# The PASS and FAIL sounds play on ALSA's null device (this machine may have no sound card); the
# setting lives in a home folder of the test's own.
printf 'pcm.!default { type null }\n' >"$out/.asoundrc"
export HOME="$out"
# The default log place is the user's state folder: here one of the test's own.
# A label file names the failing controller's slot; its second line is wrong.
printf 'sim-4 = Bench 4\nno equals sign here\n' >"$out/labels.txt"
XDG_STATE_HOME="$out/state" xvfb-run -a -s "-screen 0 1280x1024x24" "$demo" \
  --labels "$out/labels.txt" --screenshot "$out/station-end.png" --measure \
  >"$out/output.txt" 2>"$out/errors.txt"
status=$?
cat "$out/output.txt"
# A controller failed (the demo's corrupt flash and the one pulled out): exit status 1.
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; cat "$out/errors.txt"; exit 1; }
log=$(sed -n 's/^log: //p' "$out/output.txt")
case "$log" in "$out/state/vantor-upgrade/station-"*.jsonl) ;; *) echo "log in $log"; exit 1;; esac
tiles=$(grep -c '^tile ' "$out/output.txt")
[ "$tiles" -eq 8 ] || { echo "$tiles tiles, expected 8"; exit 1; }
grep -q '^tile Bench 4: FAIL: checksum' "$out/output.txt" ||
  { echo "sim-4 (Bench 4) is no checksum FAIL"; exit 1; }
grep -q "labels.txt: line 2: no '=' between port and label" "$out/errors.txt" ||
  { echo "the label file's bad line is not reported"; cat "$out/errors.txt"; exit 1; }
grep -q '^tile sim-7: FAIL: the controller was unplugged' "$out/output.txt" ||
  { echo "sim-7 is no FAIL by removal"; exit 1; }
pass_lines=$(grep -c '"result":"PASS"' "$log")
fail_lines=$(grep -c '"result":"FAIL"' "$log")
lines=$(wc -l <"$log")
echo "log: $lines lines, $pass_lines PASS, $fail_lines FAIL"
[ "$lines" -eq 8 ] || { echo "expected 8 log lines"; exit 1; }
grep -q "^counters: $pass_lines passed · $fail_lines failed" "$out/output.txt" ||
  { echo "the counters disagree with the log"; exit 1; }
"$check" "$out/station-end.png" "$pass_lines" "$fail_lines" || exit 1

# 32 controllers on a 1920 x 1080 screen: every tile in the window, which fits the screen (its
# frame aside), and the counters agree with the log.
log32="$out/log32.jsonl"
xvfb-run -a -s "-screen 0 1920x1080x24" "$demo" --simulate=32 --log "$log32" \
  --screenshot "$out/station-32.png" >"$out/output-32.txt" 2>"$out/errors-32.txt"
status=$?
[ "$status" -eq 1 ] || { echo "32: exit status $status, expected 1"; cat "$out/errors-32.txt"; exit 1; }
tiles=$(grep -c '^tile ' "$out/output-32.txt")
[ "$tiles" -eq 32 ] || { echo "32: $tiles tiles"; exit 1; }
pass_lines=$(grep -c '"result":"PASS"' "$log32")
fail_lines=$(grep -c '"result":"FAIL"' "$log32")
echo "32: log $pass_lines PASS, $fail_lines FAIL; $(sed -n 's/^counters: //p' "$out/output-32.txt")"
[ "$((pass_lines + fail_lines))" -eq 32 ] || { echo "32: expected 32 log lines"; exit 1; }
grep -q "^counters: $pass_lines passed · $fail_lines failed" "$out/output-32.txt" ||
  { echo "32: the counters disagree with the log"; exit 1; }
exec "$check" "$out/station-32.png" "$pass_lines" "$fail_lines" 1900
