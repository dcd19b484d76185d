#!/bin/sh
# Runs a Windows program of the build under Wine, in Wine's virtual desktop on a virtual X server
# (Xvfb has no window manager; the desktop gives windows their frames and places), with a Wine
# prefix of its own prepared like a Windows machine: the Chinese faces the dialog names (黑体,
# 宋体) are mapped to an installed font, and the dialog font links to it for Chinese text, as
# Windows links its dialog font to its Chinese fonts.
#
# Usage: [VANTOR_WINE_DPI=N] [VANTOR_WINE_SCREEN=WxH] run_under_wine_desktop.sh PREFIX_DIR
#        PROGRAM.exe [ARGS...]
# VANTOR_WINE_DPI gives the prefix's screen resolution when it is made (96 unless given; 120, 144
# and 192 are Windows' 125 %, 150 % and 200 %), VANTOR_WINE_SCREEN the screen's size (by default
# 1280x1024 below 120 dpi, 2560x2048 from there on): a prefix made for another resolution or
# screen size is made again.
# The program's output is shown after it ends (Wine's own processes must not hold the caller's
# pipe). Exits with the program's status; skipped (see tests/skip.sh) when Wine or Xvfb is
# missing, or when the program finds no window system (it exits 77 and says why).
set -u
. "$(dirname "$0")/../skip.sh"
prefix="$1"
shift
for tool in wine wineserver xvfb-run Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found"
done
export WINEPREFIX="$prefix" WINEDEBUG=-all
dpi="${VANTOR_WINE_DPI:-96}"
# The screen grows with the resolution, so that the larger window fits on it (the demo's window is
# 1043 pixels high inside its frame at 120 dpi).
if [ "$dpi" -ge 120 ]; then screen=2560x2048; else screen=1280x1024; fi
screen="${VANTOR_WINE_SCREEN:-$screen}"
ready="$dpi dpi, $screen"
if [ "$(cat "$prefix/vantor-prefix-ready" 2>/dev/null)" != "$ready" ]; then
  rm -rf "$prefix" && mkdir -p "$prefix" || exit 1
  {
    wineboot -i &&
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f &&
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$screen" /f &&
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '黑体' /d 'WenQuanYi Zen Hei' /f &&
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /d 'WenQuanYi Zen Hei' /f &&
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v Tahoma /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f &&
      wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f &&
      wine reg add 'HKCU\Software\Wine\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f &&
      wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
        /v LogPixels /t REG_DWORD /d "$dpi" /f &&
      wineserver -w
  } >"$prefix/setup.log" 2>&1 || {
    echo "could not prepare the Wine prefix:"
    cat "$prefix/setup.log"
    exit 1
  }
  echo "$ready" >"$prefix/vantor-prefix-ready"
fi
out="$prefix/program.log"
xvfb-run -a -s "-screen 0 ${screen}x24" sh -c '
  out="$1"; shift
  wine "$@" >"$out" 2>&1
  rc=$?
  wineserver -k
  wineserver -w
  exit $rc' sh "$out" "$@"
rc=$?
cat "$out"
skip_status $rc "${1##*/} found no window system (see above)"
