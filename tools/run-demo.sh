#!/usr/bin/env bash
# Installs what is missing, builds, and runs an upgrade against the built-in simulated
# controller: in the dialog window when a display is present, in the terminal otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
demo=build/default/ui/vantor-upgrade-demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$demo" ]; then
  exec "$demo"
fi
exec build/default/cli/vantor-flash --simulate
