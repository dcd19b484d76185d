#!/bin/sh
# Start-up of the Win32 demo under Wine at each display scaling (96, 120, 144 and 192 dpi): each
# in a Wine prefix of that resolution (made as the window tests make theirs) on a virtual X
# server, with a persistent wineserver whose services are already up, as on a machine where
# Wine has run before.
# Usage: run_wine_startup.sh DEMO.exe PREFIX_BASE_DIR [RUNS]
#   e.g. run_wine_startup.sh build/windows/ui/vantor-upgrade-demo.exe build/windows/tests/ui 7
#   (the window tests' prefixes are reused there)
set -u
demo=$(realpath "$1"); base=$(realpath -m "$2"); runs="${3:-7}"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$base" || exit 1
for dpi in 96 120 144 192; do
  prefix="$base/wineprefix-gui-${dpi}dpi"
  # Makes the prefix if needed (the window tests' recipe), running a command that does nothing.
  VANTOR_WINE_DPI=$dpi sh "$here/../../tests/ui/run_under_wine_desktop.sh" "$prefix" \
    cmd.exe /c exit >/dev/null || exit 1
  echo "== $dpi dpi"
  WINEPREFIX="$prefix" WINEDEBUG=-all xvfb-run -a -s "-screen 0 2560x2048x24" sh -c '
    wineserver -p
    wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
    python3 "$1" "$2" "$3"
    rc=$?
    wineserver -k; wineserver -w
    exit $rc' sh "$here/wine_startup.py" "$demo" "$runs" || exit 1
done
