#!/usr/bin/env bash
# The GTK dialog in a real Wayland compositor: weston's headless backend (pixman, no GPU), at
# output scale SCALE. At scale 1 the demo runs a whole upgrade there with screenshots of its
# client area at start, mid-transfer, after success, after removal and with the About box, checked
# by the same pixel checks as under X; its protocol log shows the windows' application id (the
# desktop entry's name) and the About box made transient for the main window. At both scales the
# compositor's own screenshots are checked (wayland_check.cpp). At both scales the station demo
# runs to its end: eight controllers, its FAIL tiles, its log's eight lines and the counters that
# agree with them, its capture checked by pixels, its windows carrying the station's application id.
# usage: run_wayland_test.sh SCALE DEMO GUI_CHECK WAYLAND_CHECK OUT_DIR [STATION_DEMO STATION_CHECK]
# Exits 77 (skipped) when weston or weston-screenshooter is missing.
set -uo pipefail
scale=$1 demo=$2 gui_check=$3 wayland_check=$4 out=$5
station_demo=${6:-} station_check=${7:-}
app_id=io.github.vantor_upgrade.vantor_upgrade_demo
for tool in weston weston-screenshooter; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (Debian package weston)"
    exit 77
  fi
done
rm -rf "$out" && mkdir -p "$out/demo" || exit 1
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wl-vantor
unset DISPLAY
# --debug lets weston-screenshooter take the output; --idle-time=0 keeps it from blanking.
weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --scale="$scale" \
  --debug --socket="$WAYLAND_DISPLAY" --idle-time=0 >"$out/weston.log" 2>&1 &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
  [ -S "$runtime/$WAYLAND_DISPLAY" ] && break
  sleep 0.1
done
if [ ! -S "$runtime/$WAYLAND_DISPLAY" ]; then
  cat "$out/weston.log"
  echo "FAIL: weston did not start"
  exit 1
fi
# The shell's panel and background come up shortly after the socket.
sleep 1
failures=0
if [ "$scale" = 1 ]; then
  echo "== the demo under Wayland"
  if ! GDK_BACKEND=wayland WAYLAND_DEBUG=1 "$demo" --screenshots "$out/demo" 2>"$out/demo.log"; then
    grep -v '^\[' "$out/demo.log" | tail -n 20
    echo "FAIL: the demo exited with an error"
    exit 1
  fi
  "$gui_check" "$out/demo" --about || failures=$((failures + 1))
  # xdg_toplevel@N.set_app_id("..."): every window of the demo names its desktop entry.
  ids=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$out/demo.log" | sed 's/.*("\(.*\)")/\1/' | sort -u)
  if [ "$ids" = "$app_id" ]; then
    echo "ok   windows' application id $ids"
  else
    echo "FAIL windows' application ids '$ids', want $app_id"
    failures=$((failures + 1))
  fi
  # The About box (its title) is transient for the main window: its toplevel's parent is set.
  about=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("关于 VANTOR")' "$out/demo.log" | head -n 1 | cut -d. -f1)
  main=$(grep -o 'xdg_toplevel@[0-9]*\.set_title("Firmware Upgrade Tool[^"]*")' "$out/demo.log" | head -n 1 | cut -d. -f1)
  if [ -n "$about" ] && [ -n "$main" ] && grep -q "$about\.set_parent($main)" "$out/demo.log"; then
    echo "ok   About box ($about) transient for the main window ($main)"
  else
    echo "FAIL About box '$about' not made transient for the main window '$main'"
    failures=$((failures + 1))
  fi
fi
if [ -n "$station_demo" ]; then
  echo "== the station demo under Wayland at scale $scale"
  station_app_id=io.github.vantor_upgrade.vantor_station_demo
  mkdir -p "$out/station" && printf 'pcm.!default { type null }\n' >"$out/station/.asoundrc"
  HOME="$out/station" GDK_BACKEND=wayland WAYLAND_DEBUG=1 "$station_demo" \
    --log "$out/station/log.jsonl" --screenshot "$out/station/end.png" \
    >"$out/station/output.txt" 2>"$out/station/wayland.log"
  status=$?
  cat "$out/station/output.txt"
  passed=$(grep -c '"result":"PASS"' "$out/station/log.jsonl" 2>/dev/null)
  failed=$(grep -c '"result":"FAIL"' "$out/station/log.jsonl" 2>/dev/null)
  if [ "$status" -eq 1 ] && [ "$((passed + failed))" -eq 8 ] && [ "$failed" -ge 1 ] &&
     grep -q "^counters: $passed passed · $failed failed" "$out/station/output.txt" &&
     [ "$(grep -c '^tile ' "$out/station/output.txt")" -eq 8 ]; then
    echo "ok   station: 8 controllers ended, $passed PASS and $failed FAIL in the log and the counters"
  else
    grep -v '^\[' "$out/station/wayland.log" | tail -n 20
    echo "FAIL station: exit status $status, log $passed PASS and $failed FAIL"
    failures=$((failures + 1))
  fi
  "$station_check" "$out/station/end.png" "$passed" "$failed" || failures=$((failures + 1))
  ids=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$out/station/wayland.log" |
        sed 's/.*("\(.*\)")/\1/' | sort -u)
  if [ "$ids" = "$station_app_id" ]; then
    echo "ok   station windows' application id $ids"
  else
    echo "FAIL station windows' application ids '$ids', want $station_app_id"
    failures=$((failures + 1))
  fi
fi
echo "== the compositor's screenshots at scale $scale"
"$wayland_check" "$out" "$scale" || failures=$((failures + 1))
echo "screenshots in $out"
[ "$failures" -eq 0 ]
