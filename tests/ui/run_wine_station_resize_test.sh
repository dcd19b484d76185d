#!/bin/sh
# The station demo's Win32 window under Wine at 96 dpi, resized once it is open: the eight tiles
# flow from the four columns the window opens with into the two its new width holds, four rows of
# them, and its capture (a BMP file) at the run's end shows that.
#   run_wine_station_resize_test.sh PREFIX DEMO.exe CHECK.exe OUTDIR
set -u
. "$(dirname "$0")/../skip.sh"
prefix="$1"; demo="$2"; check="$3"; out="$4"
rm -rf "$out" && mkdir -p "$out" || exit 1
# Wine sees the build tree on its drive Z:.
win_out="Z:$(printf '%s' "$out" | tr / '\\')"
# At 96 dpi a dialog unit is 1.5 pixels wide and 2 high: 620 pixels hold two columns of tiles,
# 900 pixels four rows.
width=620; height=900
sh "$(dirname "$0")/run_under_wine_desktop.sh" "$prefix" "$demo" --log "$win_out\\log.jsonl" \
  --size "${width}x$height" --screenshot "$win_out\\station-resized.bmp" >"$out/output.txt" 2>&1
status=$?
tr -d '\r' <"$out/output.txt" >"$out/output-lf.txt"
[ "$status" -ne 77 ] || { cat "$out/output-lf.txt"; exit 77; }
[ "$status" -eq 1 ] || { cat "$out/output-lf.txt"; echo "exit status $status, expected 1"; exit 1; }
tiles=$(grep -c '^tile ' "$out/output-lf.txt")
[ "$tiles" -eq 8 ] || { echo "$tiles tiles, expected 8"; exit 1; }
WINEPREFIX="$prefix" WINEDEBUG=-all wine "$check" "$win_out\\station-resized.bmp" "$width" \
  "$height" 2 4 >"$out/check.txt" 2>&1
status=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
tr -d '\r' <"$out/check.txt"
exit $status
