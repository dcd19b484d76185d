#!/usr/bin/env bash
# The GTK dialog in a real Wayland compositor: weston's headless backend (pixman, no GPU), at
# output scale SCALE. At scale 1 the demo runs a whole upgrade there with screenshots of its
# client area at start, mid-transfer, after success, after removal and with the About box, checked
# by the same pixel checks as under X; its protocol log shows the windows' application id (the
# desktop entry's name) and the About box made transient for the main window. At both scales the
# compositor's own screenshots are checked (wayland_check.cpp).
# usage: run_wayland_test.sh SCALE DEMO GUI_CHECK WAYLAND_CHECK OUT_DIR
# Exits 77 (skipped) when weston or weston-screenshooter is missing.
set -uo pipefail
scale=$1 demo=$2 gui_check=$3 wayland_check=$4 out=$5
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
echo "== the compositor's screenshots at scale $scale"
"$wayland_check" "$out" "$scale" || failures=$((failures + 1))
echo "screenshots in $out"
[ "$failures" -eq 0 ]
