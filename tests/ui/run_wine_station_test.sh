#!/bin/sh
# The station demo's Win32 window under Wine (at VANTOR_WINE_DPI, 96 unless given) runs to its
# end with CONTROLLERS simulated controllers (8 unless given): one tile each, the FAIL tiles
# saying why, counters that agree with the log, and its capture (a BMP file, also kept as a PNG
# file when python3 is there) checked by its pixels: every tile in place in its grid, red and
# green in the log's numbers, bars filled, nothing cut off, the window no wider than MAX_WIDTH.
#   run_wine_station_test.sh PREFIX DEMO.exe CHECK.exe OUTDIR [CONTROLLERS [MAX_WIDTH]]
set -u
. "$(dirname "$0")/../skip.sh"
prefix="$1"; demo="$2"; check="$3"; out="$4"; count="${5:-8}"; max_width="${6:-0}"
# The window's columns for that many tiles (ui/station/station_window.cpp).
if [ "$count" -le 4 ]; then columns=$count
elif [ "$count" -le 8 ]; then columns=4
elif [ "$count" -le 18 ]; then columns=6
else columns=8; fi
rm -rf "$out" && mkdir -p "$out" || exit 1
# Wine sees the build tree on its drive Z:.
win_out="Z:$(printf '%s' "$out" | tr / '\\')"
picture="station-$count"
sh "$(dirname "$0")/run_under_wine_desktop.sh" "$prefix" "$demo" --simulate="$count" \
  --log "$win_out\\log.jsonl" --screenshot "$win_out\\$picture.bmp" --measure \
  >"$out/output.txt" 2>&1
status=$?
tr -d '\r' <"$out/output.txt" >"$out/output-lf.txt"
cat "$out/output-lf.txt"
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
log="$out/log.jsonl"
tiles=$(grep -c '^tile ' "$out/output-lf.txt")
[ "$tiles" -eq "$count" ] || { echo "$tiles tiles, expected $count"; exit 1; }
grep -q '^tile sim-4: FAIL: checksum' "$out/output-lf.txt" || { echo "sim-4 is no checksum FAIL"; exit 1; }
grep -q '^tile sim-7: FAIL: the controller was unplugged' "$out/output-lf.txt" ||
  { echo "sim-7 is no FAIL by removal"; exit 1; }
pass_lines=$(grep -c '"result":"PASS"' "$log")
fail_lines=$(grep -c '"result":"FAIL"' "$log")
echo "log: $pass_lines PASS, $fail_lines FAIL"
[ "$((pass_lines + fail_lines))" -eq "$count" ] || { echo "expected $count log lines"; exit 1; }
grep -q "^counters: $pass_lines passed · $fail_lines failed" "$out/output-lf.txt" ||
  { echo "the counters disagree with the log"; exit 1; }
if command -v python3 >/dev/null 2>&1; then
  python3 "$(dirname "$0")/bmp_to_png.py" "$out/$picture.bmp" "$out/$picture.png" &&
    echo "capture: $out/$picture.png"
fi
WINEPREFIX="$prefix" WINEDEBUG=-all wine "$check" "$win_out\\$picture.bmp" "$pass_lines" \
  "$fail_lines" "$max_width" "$columns" >"$out/check.txt" 2>&1
status=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
tr -d '\r' <"$out/check.txt"
exit $status
