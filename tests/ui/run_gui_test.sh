#!/bin/sh
# Starts the GTK demo window under Xvfb, takes its screenshots and checks them by pixels.
# Skipped (see tests/skip.sh) when no virtual X server is available.
. "$(dirname "$0")/../skip.sh"
demo="$1"; check="$2"; out="$3"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  skip "xvfb-run or Xvfb not found (package xvfb)"
fi
rm -rf "$out" && mkdir -p "$out" || exit 1
xvfb-run -a -s "-screen 0 1280x1024x24" "$demo" --screenshots "$out" || exit 1
echo "screenshots in $out"
exec "$check" "$out"
