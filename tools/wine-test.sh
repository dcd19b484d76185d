#!/usr/bin/env bash
# Starts a Windows test program under Wine for CTest (the cross build's emulator), and starts it
# once more when Wine failed to start it at all.
#
# On a loaded machine about one start in two thousand ends with status 1 and not a byte of
# output, some 20 to 70 ms after it began, well before any program of ours could have run: Wine 8
# gave up on the process before its first instruction (measured here: 2 in some 4,300 starts of
# test programs with both cores busy). A test program always writes
# something before it can fail (GoogleTest's header, the test's own lines), so a silent failure
# is Wine's and tells nothing of the test: it is said on stderr and the program runs again, once.
# Any other outcome is the test's own and passes through unchanged, as do both output streams.
#
# usage: wine-test.sh PROGRAM.EXE [ARGS...]   (Wine is `wine` on the PATH, or $VANTOR_WINE)
set -u
wine=${VANTOR_WINE:-wine}
seen=$(mktemp -d) || exit 125
trap 'rm -rf "$seen"' EXIT
status=0
for attempt in 1 2; do
  : >"$seen/out"
  : >"$seen/err"
  "$wine" "$@" 2> >(tee "$seen/err" >&2) | tee "$seen/out"
  status=${PIPESTATUS[0]}
  wait  # the stderr copy has written everything
  if [ "$status" -eq 0 ] || [ -s "$seen/out" ] || [ -s "$seen/err" ]; then exit "$status"; fi
  echo "wine-test.sh: Wine ended $1 with status $status before it wrote anything (start $attempt of 2)" >&2
done
exit "$status"
