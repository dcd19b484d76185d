#!/bin/sh
# Runs a program under a virtual X server. Skipped (see tests/skip.sh) when there is none, or
# when the program finds no usable display (it exits 77 and says why).
. "$(dirname "$0")/../skip.sh"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  skip "xvfb-run or Xvfb not found (package xvfb)"
fi
xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
skip_status $? "${1##*/} found no usable display (see above)"
