#!/usr/bin/env bash
# Installs what the demo needs, builds only its programs, and runs an upgrade against the
# built-in simulated controller: in the dialog window when a display is present, in the
# terminal otherwise (then without GTK: nothing of the window is installed or built).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  bash tools/setup.sh demo
  cmake --preset demo -DVANTOR_WINDOW_BACKEND=gtk >/dev/null
  cmake --build --preset demo -j"$(nproc)" --target vantor-upgrade-demo
  exec build/demo/ui/vantor-upgrade-demo
fi
bash tools/setup.sh terminal
cmake --preset demo -DVANTOR_WINDOW_BACKEND=none >/dev/null
cmake --build --preset demo -j"$(nproc)" --target vantor-flash
exec build/demo/cli/vantor-flash --simulate
