#!/bin/sh
# Runs a program under a virtual X server; exits 77 (skipped) when there is none.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  echo "xvfb-run or Xvfb not found: skipping"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
