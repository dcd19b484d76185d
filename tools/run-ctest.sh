#!/usr/bin/env bash
# Runs `ctest --preset PRESET ARGS...` and then lists every test that ran with its outcome
# (tools/tests-ran.py), so that a reader of the log sees that none dropped out. Fails when ctest
# fails and, under CI (CI=true), when a test was skipped or did not run.
#
#   run-ctest.sh PRESET [CTEST ARGS...]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
preset=${1:?preset}
shift
junit="$PWD/build/$preset/ctest-junit.xml"
rm -f "$junit"
status=0
ctest --preset "$preset" --output-junit "$junit" "$@" || status=$?
python3 tools/tests-ran.py "$preset" "$junit" || status=1
exit $status
