#!/usr/bin/env bash
# Configuring with a firmware file of the wrong size fails with a message naming both sizes.
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1000 /dev/zero >"$work/short.bin"
if cmake -S "$src" -B "$work/build" -G Ninja -DVANTOR_FIRMWARE="$work/short.bin" \
     -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCH=OFF >"$work/log" 2>&1; then
  echo "FAILED: configure accepted a 1000-byte image"; exit 1
fi
tr -s ' \n' ' ' <"$work/log" | grep -q "holds 1000 bytes, but the controller's firmware image must hold exactly 141974 bytes" ||
  { echo "FAILED: no clear size message"; cat "$work/log"; exit 1; }
echo "1 passed, 0 failed"
