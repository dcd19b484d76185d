#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test of the default build; lists each test that
# ran (tools/run-ctest.sh). Under CI (CI=true) a test that is skipped fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
bash tools/run-ctest.sh default -j"$(nproc)"
