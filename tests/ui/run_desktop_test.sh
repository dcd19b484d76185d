#!/bin/sh
# What the station window asks of the desktop, on a virtual X server: its event sounds through
# libcanberra, with ALSA's null device as the sound card (this machine may have none), and its
# log's folder shown by the desktop's default handler of folders, here a stand-in registered the
# desktop's way (a desktop entry for inode/directory, made the default in mimeapps.list) that
# writes down what it was given (GIO hands a local folder over as its URI or its path). The settings live in a home folder of the test's own.
#   run_desktop_test.sh CHECK OUTDIR
. "$(dirname "$0")/../skip.sh"
check="$1"; out="$2"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run not found (package xvfb)"
[ -f /usr/share/sounds/freedesktop/stereo/complete.oga ] ||
  skip "the freedesktop sound theme is missing (package sound-theme-freedesktop)"
rm -rf "$out" && mkdir -p "$out/data/applications" "$out/config" "$out/log folder" || exit 1
printf 'pcm.!default { type null }\n' >"$out/.asoundrc"
cat >"$out/data/applications/test-file-manager.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test file manager
Exec=sh -c 'printf "%%s\\\\n" "\$1" >"$out/opened"' sh %U
MimeType=inode/directory;
DESKTOP
printf '[Default Applications]\ninode/directory=test-file-manager.desktop\n' >"$out/config/mimeapps.list"
HOME="$out" XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config" \
  xvfb-run -a "$check" "$out/log folder" || exit 1
# The handler runs apart from the check: give it a moment.
i=0
while [ ! -s "$out/opened" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
opened=$(cat "$out/opened" 2>/dev/null)
echo "the file manager was given: $opened"
case "$opened" in
  "file://$out/log%20folder" | "$out/log folder") ;;
  *) echo "expected $out/log folder"; exit 1 ;;
esac
