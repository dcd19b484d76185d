#!/usr/bin/env bash
# Installs the Debian package on this machine with dpkg -i, runs the installed vantor-flash
# against the simulated controller, checks every file is where udev, the desktop and man look,
# removes the package with dpkg -r and checks nothing of it is left, then purges dpkg's record. Before that, runs the
# maintainer scripts with a stand-in udevadm, with and without a udev daemon's control socket.
# Changes the system: runs only as root, and only when the package is not installed already.
# usage: install_package.sh DEB_DIR
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/package_lib.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: not root; this test installs and removes the package with dpkg"
  exit 77
fi
if ! command -v dpkg >/dev/null; then
  echo "SKIP: dpkg is missing"
  exit 77
fi
deb=$(find_deb "$dir")
installed() { dpkg-query -W -f='${Status}' vantor-upgrade 2>/dev/null | grep -q ' installed$'; }
if installed; then
  fail "vantor-upgrade is installed on this machine already; this test would remove it"
fi

work=$(mktemp -d)
made_run_udev=""
cleanup() {
  if dpkg-query -W vantor-upgrade >/dev/null 2>&1; then dpkg --purge vantor-upgrade >/dev/null || true; fi
  if [ -n "$made_run_udev" ]; then rm -rf /run/udev; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== maintainer scripts"
# A stand-in udevadm that logs its arguments and fails when asked to.
mkdir -p "$work/bin"
cat >"$work/bin/udevadm" <<'STANDIN'
#!/bin/sh
echo "udevadm $*" >>"$UDEVADM_LOG"
[ -z "${UDEVADM_FAIL:-}" ]
STANDIN
chmod +x "$work/bin/udevadm"
dpkg-deb -e "$deb" "$work/control"
# run_script SCRIPT ARG EXPECTED_LOG [fail]: runs it, which must succeed, and compares the log.
run_script() {
  local log="$work/udevadm.log"
  : >"$log"
  PATH="$work/bin:$PATH" UDEVADM_LOG="$log" UDEVADM_FAIL="${4:-}" sh "$work/control/$1" "$2" ||
    fail "$1 $2 failed${4:+ when udevadm fails}"
  [ "$(cat "$log")" = "$3" ] || fail "$1 $2${4:+ (udevadm failing)} ran: '$(cat "$log")', want '$3'"
  echo "ok: $1 $2${4:+ with a failing udevadm}"
}
reload=$'udevadm control --reload-rules\nudevadm trigger --subsystem-match=hidraw --action=change'
if [ ! -e /run/udev/control ]; then
  # No udev daemon (a container, a chroot): nothing is called.
  run_script postinst configure ""
  run_script postrm remove ""
  # A control socket as a running daemon has it, for the scripts to find; removed at the end.
  if [ ! -e /run/udev ]; then
    made_run_udev=1
    mkdir -p /run/udev
    # perl-base is essential, so Perl is there on every Debian system.
    perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!\n"' \
      /run/udev/control
  fi
fi
if [ -S /run/udev/control ]; then
  run_script postinst configure "$reload"
  run_script postrm remove "$reload"
  run_script postinst configure "udevadm control --reload-rules" fail
  run_script postrm remove "udevadm control --reload-rules" fail
  run_script postrm upgrade ""
fi
if [ -n "$made_run_udev" ]; then
  rm -rf /run/udev
  made_run_udev=""
fi

echo "== dpkg -i"
dpkg -i "$deb"
mapfile -t owned < <(dpkg-query -L vantor-upgrade)

echo "== installed files"
check_files ""
for f in "${owned[@]}"; do
  [ -e "$f" ] || [ -L "$f" ] || fail "dpkg lists $f, which is not there"
done
# The man pages as man finds them.
if command -v man >/dev/null; then
  for page in vantor-flash vantor-upgrade $([ -e /usr/bin/vantor-upgrade-demo ] && echo vantor-upgrade-demo); do
    page_path=$(man -w "$page") || fail "man does not find $page"
    echo "man $page: $page_path"
    [[ $page_path == /usr/share/man/man1/* ]] || fail "man finds $page at $page_path"
    MANWIDTH=80 man "$page" 2>&1 >/dev/null | grep . && fail "man $page: warnings above"
  done
fi
# The desktop entries' icon resolves in the hicolor theme, their programs are on PATH.
for f in /usr/share/applications/vantor-upgrade*.desktop; do
  [ -e "$f" ] || continue
  icon=$(sed -n 's/^Icon=//p' "$f")
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
  compgen -G "/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null || fail "$f: no icon $icon"
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$f: $program not on PATH"
done
check_completion /usr/share/bash-completion/completions/vantor-flash

echo "== vantor-flash --simulate"
status=0
out=$(/usr/bin/vantor-flash --simulate 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  echo "$out"
  fail "installed vantor-flash --simulate exited with $status"
fi
echo "$out" | tail -n 3
grep -q 'PASS$' <<<"$out" || fail "installed vantor-flash --simulate did not PASS"

echo "== dpkg -r"
dpkg -r vantor-upgrade
installed && fail "dpkg -r left vantor-upgrade installed"
left=()
for f in "${owned[@]}"; do
  # Directories such as /usr/bin stay for others; everything the package alone had must go.
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    [[ $f == */vantor-upgrade || $f == */vantor-upgrade/* ]] && left+=("$f")
  elif [ -e "$f" ] || [ -L "$f" ]; then
    left+=("$f")
  fi
done
[ ${#left[@]} -eq 0 ] || fail "left after dpkg -r: ${left[*]}"
# With a postrm, dpkg keeps its record (state config-files) until the purge; the purge must
# succeed too and leave dpkg nothing of the package.
echo "after dpkg -r: $(dpkg-query -W -f='${Status}' vantor-upgrade 2>/dev/null || echo unknown)"
dpkg --purge vantor-upgrade
if dpkg-query -W vantor-upgrade >/dev/null 2>&1 ||
  compgen -G "/var/lib/dpkg/info/vantor-upgrade.*" >/dev/null; then
  fail "dpkg still holds vantor-upgrade after the purge"
fi
echo "ok: ${#owned[@]} paths installed, none left"

echo "PASS: package install and removal"
