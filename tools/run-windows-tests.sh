#!/usr/bin/env bash
# The Windows build: configure and build the `windows` preset (mingw-w64), then run its tests
# under Wine, listing each test that ran (tools/run-ctest.sh). Extra arguments go to ctest (e.g.
# -R vantor_flash).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows -j"$(nproc)"

# A Wine prefix of this build's own (a fresh one takes a few seconds to make).
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One persistent wineserver for every test, and Wine's services started here with their output
# on /dev/null: started by the first test instead, they would inherit CTest's output pipe and
# CTest would wait for them after every test.
wineserver -p 2>/dev/null || true  # one of this prefix already running (a bench left it): fine
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null

bash tools/run-ctest.sh windows -j"$(nproc)" "$@"
