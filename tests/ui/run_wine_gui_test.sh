#!/bin/sh
# Starts the Win32 demo window under Wine (see run_under_wine_desktop.sh), takes its screenshots
# at start, mid-transfer, after success, after removal and of the About box, and checks them by
# pixels. The classic progress bar fills in the system's highlight colour, RGB(48, 150, 250) in
# Wine's default colour scheme.
# Usage: run_wine_gui_test.sh PREFIX_DIR DEMO.exe CHECK.exe OUT_DIR [CHECK_ARGS...]
# (VANTOR_WINE_DPI sets the prefix's screen resolution: see run_under_wine_desktop.sh.)
prefix="$1"; demo="$2"; check="$3"; out="$4"
shift 4
here=$(dirname "$0")
rm -rf "$out" && mkdir -p "$out" || exit 1
sh "$here/run_under_wine_desktop.sh" "$prefix" "$demo" --screenshots "$out"
rc=$?
[ $rc -eq 0 ] || exit $rc
echo "screenshots in $out"
sh "$here/run_under_wine_desktop.sh" "$prefix" "$check" "$out" --bmp --bar 48,150,250 --about "$@"
