#!/usr/bin/env bash
# A station killed with SIGKILL at random moments loses no line of its log (what is checked and
# how the moments are chosen: tests/station_kill_test.py).
#
#   station_kill_test.sh VANTOR-FLASH [KILLS [PARALLEL [SEED]]]
#
# KILLS defaults to 10 (CI), PARALLEL (stations at once) to 8, SEED to a fresh one; the seed is
# printed, and the same arguments run the same kill moments again. Exit status 0 when no kill
# lost anything, 1 otherwise, 77 (skipped) without python3.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/skip.sh"
command -v python3 >/dev/null || skip "python3 is needed to run the kills and parse the log"
VANTOR_KILL_TEST="bash $here/station_kill_test.sh" exec python3 "$here/station_kill_test.py" "$@"
