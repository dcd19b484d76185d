#!/bin/sh
# The station demo's Win32 window under Wine (at VANTOR_WINE_DPI, 96 unless given) runs to its
# end: eight tiles, the FAIL tiles saying why, counters that agree with the log, and its capture
# (a BMP file) checked by its pixels.
#   run_wine_station_test.sh PREFIX DEMO.exe CHECK.exe OUTDIR
set -u
. "$(dirname "$0")/../skip.sh"
prefix="$1"; demo="$2"; check="$3"; out="$4"
rm -rf "$out" && mkdir -p "$out" || exit 1
# Wine sees the build tree on its drive Z:.
win_out="Z:$(printf '%s' "$out" | tr / '\\')"
sh "$(dirname "$0")/run_under_wine_desktop.sh" "$prefix" "$demo" --log "$win_out\\log.jsonl" \
  --screenshot "$win_out\\station-end.bmp" --measure >"$out/output.txt" 2>&1
status=$?
tr -d '\r' <"$out/output.txt" >"$out/output-lf.txt"
cat "$out/output-lf.txt"
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
log="$out/log.jsonl"
tiles=$(grep -c '^tile ' "$out/output-lf.txt")
[ "$tiles" -eq 8 ] || { echo "$tiles tiles, expected 8"; exit 1; }
grep -q '^tile sim-4: FAIL: checksum' "$out/output-lf.txt" || { echo "sim-4 is no checksum FAIL"; exit 1; }
pass_lines=$(grep -c '"result":"PASS"' "$log")
fail_lines=$(grep -c '"result":"FAIL"' "$log")
echo "log: $pass_lines PASS, $fail_lines FAIL"
[ "$((pass_lines + fail_lines))" -eq 8 ] || { echo "expected 8 log lines"; exit 1; }
grep -q "^counters: $pass_lines passed · $fail_lines failed" "$out/output-lf.txt" ||
  { echo "the counters disagree with the log"; exit 1; }
WINEPREFIX="$prefix" WINEDEBUG=-all wine "$check" "$win_out\\station-end.bmp" "$pass_lines" \
  "$fail_lines" >"$out/check.txt" 2>&1
status=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
tr -d '\r' <"$out/check.txt"
exit $status
