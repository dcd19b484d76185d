#!/usr/bin/env bash
# A station killed with SIGKILL at random moments, KILLS times (tests/station_kill_test.sh, which
# CI runs with 10 kills): prints the failed kills, if any, and the counts and the time.
#
#   bash bench/station_kills.sh [VANTOR-FLASH [KILLS [PARALLEL [SEED]]]]
#
# Defaults: build/default/cli/vantor-flash, 100 kills, 8 stations at once, a fresh seed.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
flash=${1:-$src/build/default/cli/vantor-flash}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$src/tests/station_kill_test.sh" "$flash" "${2:-100}" "${3:-8}" ${4:+"$4"} >"$out"
status=$?
# The seed and the command to run again, each failed kill with what it found, and the counts.
grep -v '^kill [0-9]*: .*: ok$' "$out"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
