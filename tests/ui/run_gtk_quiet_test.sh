#!/bin/sh
# Runs the GTK demo through a whole simulated upgrade and fails on any GLib, GDK or GTK critical or
# warning it prints: under Xvfb, and under weston's headless compositor when weston is installed.
# Weston's headless output announces no input seat at all; GDK's own keymap then asks the missing
# seat for a keyboard (during gtk_init, and when widgets are set up and torn down), which our code
# cannot avoid, so that one GDK message is the only one tolerated there. Exits 77 (skipped) when
# there is no virtual X server.
demo="$1"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  echo "xvfb-run or Xvfb not found: skipping"
  exit 77
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
pattern='-(CRITICAL|WARNING) \*\*'
failed=0

xvfb-run -a -s "-screen 0 1280x1024x24" env GDK_BACKEND=x11 "$demo" --close-after-job \
  >"$work/x11.log" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL the demo under Xvfb ended with status $rc"
  failed=1
fi
if grep -E -- "$pattern" "$work/x11.log"; then
  echo "FAIL GTK printed the messages above under Xvfb"
  failed=1
else
  echo "ok   no GTK critical or warning under Xvfb"
fi

if command -v weston >/dev/null 2>&1; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 \
    --socket=wl-quiet --idle-time=0 >"$work/weston.log" 2>&1 &
  weston_pid=$!
  i=0
  while [ ! -S "$XDG_RUNTIME_DIR/wl-quiet" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  WAYLAND_DISPLAY=wl-quiet GDK_BACKEND=wayland "$demo" --close-after-job >"$work/wayland.log" 2>&1
  rc=$?
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  if [ $rc -ne 0 ]; then
    echo "FAIL the demo under weston ended with status $rc"
    cat "$work/wayland.log"
    failed=1
  fi
  if grep -E -- "$pattern" "$work/wayland.log" |
    grep -v -F "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed"; then
    echo "FAIL GTK printed the messages above under weston"
    failed=1
  else
    echo "ok   no GTK critical or warning of ours under weston"
  fi
else
  echo "weston not installed: only Xvfb checked"
  # CI installs weston: there the Wayland half must not drop out unseen.
  if [ "${CI:-}" = true ]; then
    echo "FAIL under CI (CI=true) weston must be installed (Debian package weston)"
    failed=1
  fi
fi
exit $failed
