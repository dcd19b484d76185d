#!/bin/sh
# The station's event sounds through libcanberra on a virtual X server, with ALSA's null device as
# the sound card (a home folder of the test's own holds the ALSA setting), so the sounds are found
# in the freedesktop theme, decoded and played where this machine has no sound card.
#   run_sounds_test.sh CHECK OUTDIR
. "$(dirname "$0")/../skip.sh"
check="$1"; out="$2"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run not found (package xvfb)"
[ -f /usr/share/sounds/freedesktop/stereo/complete.oga ] ||
  skip "the freedesktop sound theme is missing (package sound-theme-freedesktop)"
rm -rf "$out" && mkdir -p "$out" || exit 1
printf 'pcm.!default { type null }\n' >"$out/.asoundrc"
HOME="$out" xvfb-run -a "$check"
