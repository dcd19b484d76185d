#!/bin/sh
# The station demo under Xvfb, its window resized once it is open: the eight tiles flow from the
# four columns the window opens with into the two its new width holds, four rows of them, and the
# capture at the run's end shows that.
#   run_station_resize_test.sh DEMO CHECK OUTDIR
. "$(dirname "$0")/../skip.sh"
demo="$1"; check="$2"; out="$3"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  skip "xvfb-run or Xvfb not found (package xvfb)"
fi
rm -rf "$out" && mkdir -p "$out" || exit 1
# 620 pixels hold two columns of tiles at the dialog font's sizes a 96 dpi screen gives (a
# dialog unit 1.5 to 2 pixels wide); 900 pixels hold four rows.
width=620; height=900
xvfb-run -a -s "-screen 0 1280x1024x24" "$demo" --log "$out/log.jsonl" --size "${width}x$height" \
  --screenshot "$out/station-resized.png" >"$out/output.txt" 2>"$out/errors.txt"
status=$?
# A controller failed (the demo's corrupt flash and the one pulled out): exit status 1.
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; cat "$out/errors.txt"; exit 1; }
tiles=$(grep -c '^tile ' "$out/output.txt")
[ "$tiles" -eq 8 ] || { echo "$tiles tiles, expected 8"; exit 1; }
exec "$check" "$out/station-resized.png" "$width" "$height" 2 4
