#!/usr/bin/env bash
# Installs the Debian packages on this machine with dpkg -i (vantor-flash, then the dialog's
# package), runs the installed programs (vantor-flash --simulate to PASS; the demo to its first
# frame under Xvfb), checks every file is where udev, the desktop, man and systemd look, that the
# station's unit verifies and is not enabled and that its system user exists, checks that dpkg
# keeps vantor-flash while the dialog needs it, removes both with dpkg -r and checks nothing of
# them is left, then purges dpkg's records. Before that, runs vantor-flash's maintainer scripts
# with stand-ins for udevadm, systemd-sysusers, systemctl and deb-systemd-invoke, with and
# without a udev daemon's control socket and a running systemd. Last, installs the packages with
# apt over a stand-in for the single package of 0.1.0, whose files they take over.
# Changes the system: runs only as root, and only when the packages are not installed already.
# usage: install_package.sh DEB_DIR DIALOG_PACKAGE ("none" in a build without GTK)
set -euo pipefail
dir=$1 dialog=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/package_lib.sh"

[ "$(id -u)" -eq 0 ] || skip "not root; this test installs and removes the packages with dpkg"
command -v dpkg >/dev/null || skip "dpkg is missing"
packages=(vantor-flash)
[ "$dialog" = none ] || packages+=("$dialog")
debs=()
for package in "${packages[@]}"; do debs+=("$(find_deb "$dir" "$package")"); done
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q ' installed$'; }
for package in vantor-flash vantor-upgrade vantor-upgrade-demo; do
  if installed "$package"; then
    fail "$package is installed on this machine already; this test would remove it"
  fi
done

# The station's system user, made by the postinst; removed at the end if this test made it.
station_user=vantor-station
had_station_user=""
getent passwd "$station_user" >/dev/null && had_station_user=1

work=$(mktemp -d)
made_socket=""
made_run_udev=""
cleanup() {
  local package
  # vantor-upgrade: the stand-in for the package of 0.1.0 below, when the dialog's is the demo.
  for package in "${packages[@]}" vantor-upgrade; do
    if dpkg-query -W "$package" >/dev/null 2>&1; then dpkg --purge "$package" >/dev/null || true; fi
  done
  [ -z "$made_socket" ] || rm -f /run/udev/control
  [ -z "$made_run_udev" ] || rmdir /run/udev 2>/dev/null || true
  if [ -z "$had_station_user" ] && getent passwd "$station_user" >/dev/null; then
    userdel "$station_user" >/dev/null 2>&1 || true
    groupdel "$station_user" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== maintainer scripts"
# Stand-ins for the system's tools that log their arguments; the one named by STANDIN_FAIL
# fails.
mkdir -p "$work/bin"
for tool in udevadm systemd-sysusers systemctl deb-systemd-invoke; do
  cat >"$work/bin/$tool" <<'STANDIN'
#!/bin/sh
echo "${0##*/} $*" >>"$STANDIN_LOG"
[ "${STANDIN_FAIL:-}" != "${0##*/}" ]
STANDIN
  chmod +x "$work/bin/$tool"
done
dpkg-deb -e "${debs[0]}" "$work/control"
# run_script SCRIPT ARG EXPECTED_LOG [FAILING_TOOL]: runs it, which must succeed, and compares the
# log. With SYSTEMD_RUNS set, it runs where systemd seems to run: in a mount namespace of its own
# with /run/systemd/system present.
run_script() {
  local log="$work/standin.log" what="$1 $2${4:+ with a failing $4}${SYSTEMD_RUNS:+ under systemd}"
  : >"$log"
  local run=(sh "$work/control/$1" "$2")
  if [ -n "${SYSTEMD_RUNS:-}" ]; then
    # shellcheck disable=SC2016
    run=(unshare -m --propagation private sh -c \
      'mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system &&
      exec "$@"' _ "${run[@]}")
  fi
  PATH="$work/bin:$PATH" STANDIN_LOG="$log" STANDIN_FAIL="${4:-}" "${run[@]}" || fail "$what failed"
  [ "$(cat "$log")" = "$3" ] || fail "$what ran: '$(cat "$log")', want '$3'"
  echo "ok: $what"
}
reload=$'udevadm control --reload-rules\nudevadm trigger --subsystem-match=hidraw --action=change'
sysusers="systemd-sysusers vantor-flash.conf"
daemon_reload="systemctl --system daemon-reload"
stop="deb-systemd-invoke stop vantor-flash-station.service"
if [ ! -e /run/udev/control ]; then
  # No udev daemon (a container, a chroot): udev is left alone; the system user is made.
  run_script postinst configure "$sysusers"
  run_script postrm remove ""
  # A failing systemd-sysusers fails the configuration: the unit would have no user.
  if PATH="$work/bin:$PATH" STANDIN_LOG=/dev/null STANDIN_FAIL=systemd-sysusers \
    sh "$work/control/postinst" configure >/dev/null 2>&1; then
    fail "postinst configure succeeded although systemd-sysusers failed"
  fi
  echo "ok: postinst configure fails when systemd-sysusers fails"
  # A control socket as a running daemon has it, for the scripts to find; removed at the end.
  # /run/udev may exist without one (udev's database in a container, no daemon).
  if [ ! -d /run/udev ]; then
    mkdir -p /run/udev
    made_run_udev=1
  fi
  # perl-base is essential, so Perl is there on every Debian system.
  if perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!\n"' \
    /run/udev/control; then
    made_socket=1
  fi
fi
[ -S /run/udev/control ] ||
  skip "no udev control socket, and none could be made at /run/udev/control: the cases with a udev daemon did not run"
run_script postinst configure "$sysusers"$'\n'"$reload"
run_script postrm remove "$reload"
run_script postinst configure "$sysusers"$'\n'"udevadm control --reload-rules" udevadm
run_script postrm remove "udevadm control --reload-rules" udevadm
run_script postrm upgrade ""
run_script prerm remove ""
# Where systemd runs: it reads the unit anew, and a removal stops the service first; an upgrade
# leaves it running. A failing systemctl or deb-systemd-invoke fails nothing.
unshare -m true 2>/dev/null ||
  skip "unshare -m is refused here: the maintainer scripts' cases with systemd running did not run"
SYSTEMD_RUNS=1 run_script postinst configure "$sysusers"$'\n'"$reload"$'\n'"$daemon_reload"
SYSTEMD_RUNS=1 run_script postinst configure "$sysusers"$'\n'"$reload"$'\n'"$daemon_reload" systemctl
SYSTEMD_RUNS=1 run_script prerm remove "$stop"
SYSTEMD_RUNS=1 run_script prerm remove "$stop" deb-systemd-invoke
SYSTEMD_RUNS=1 run_script prerm upgrade ""
SYSTEMD_RUNS=1 run_script postrm remove "$reload"$'\n'"$daemon_reload"
SYSTEMD_RUNS=1 run_script postrm upgrade ""
if [ -n "$made_socket" ]; then
  rm -f /run/udev/control
  made_socket=""
fi
if [ -n "$made_run_udev" ]; then
  rmdir /run/udev
  made_run_udev=""
fi

echo "== dpkg -i"
# The dialog's package alone is refused: it needs vantor-flash.
if [ "$dialog" != none ]; then
  if dpkg -i "${debs[1]}" >"$work/alone.log" 2>&1; then
    fail "dpkg installed $dialog without vantor-flash"
  fi
  dpkg --purge "$dialog" >/dev/null 2>&1 || true
  echo "ok: $dialog alone is refused ($(grep -m1 -o 'depends on vantor-flash[^;]*' "$work/alone.log"))"
fi
dpkg -i "${debs[@]}"
owned=()
for package in "${packages[@]}"; do
  mapfile -t -O "${#owned[@]}" owned < <(dpkg-query -L "$package")
done

echo "== installed files"
for package in "${packages[@]}"; do check_files "" "$package"; done
for f in "${owned[@]}"; do
  [ -e "$f" ] || [ -L "$f" ] || fail "dpkg lists $f, which is not there"
done
# The man pages as man finds them.
if command -v man >/dev/null; then
  pages=(vantor-flash)
  [ "$dialog" = none ] || pages+=(vantor-upgrade vantor-upgrade-demo)
  for page in "${pages[@]}"; do
    page_path=$(man -w "$page") || fail "man does not find $page"
    echo "man $page: $page_path"
    [[ $page_path == /usr/share/man/man1/* ]] || fail "man finds $page at $page_path"
    MANWIDTH=80 man "$page" 2>&1 >/dev/null | grep . && fail "man $page: warnings above"
  done
fi
# The desktop entries' icon resolves in the hicolor theme, their programs are on PATH.
for f in /usr/share/applications/io.github.vantor_upgrade.*.desktop; do
  icon=$(sed -n 's/^Icon=//p' "$f")
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
  compgen -G "/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null || fail "$f: no icon $icon"
  [ -e "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$f: no scalable icon $icon"
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$f: $program not on PATH"
done
check_completion /usr/share/bash-completion/completions/vantor-flash
# The station's unit: it verifies where it is installed (its program and man page present), it is
# not enabled, and the user it runs as exists with the group the udev rule names.
unit=vantor-flash-station.service
if command -v systemd-analyze >/dev/null; then
  status=0
  systemd-analyze verify "/usr/lib/systemd/system/$unit" >"$work/verify.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/verify.log" ]; then
    cat "$work/verify.log"
    fail "systemd-analyze verify of the installed $unit"
  fi
  echo "ok: systemd-analyze verify $unit"
fi
enabled=$(systemctl is-enabled "$unit" 2>&1 || true)
[ "$enabled" = disabled ] || fail "$unit after the install: is-enabled says '$enabled', want disabled"
links=$(find /etc/systemd/system -name "$unit" 2>/dev/null)
[ -z "$links" ] || fail "$unit is linked into: $links"
echo "ok: $unit is installed disabled"
if command -v systemd-sysusers >/dev/null; then
  getent passwd "$station_user" >/dev/null || fail "the postinst did not make the user $station_user"
  [ "$(id -gn "$station_user")" = "$station_user" ] ||
    fail "$station_user's group is $(id -gn "$station_user"), not $station_user"
  echo "ok: system user $station_user ($(getent passwd "$station_user"))"
fi

echo "== vantor-flash --simulate"
status=0
out=$(/usr/bin/vantor-flash --simulate 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  echo "$out"
  fail "installed vantor-flash --simulate exited with $status"
fi
echo "$out" | tail -n 3
grep -q 'PASS$' <<<"$out" || fail "installed vantor-flash --simulate did not PASS"
/usr/bin/vantor-flash --version

if [ "$dialog" != none ]; then
  echo "== vantor-upgrade-demo"
  command -v xvfb-run >/dev/null || skip "xvfb-run is missing (Debian package xvfb); the installed demo cannot be run"
  status=0
  out=$(xvfb-run -a /usr/bin/vantor-upgrade-demo --measure --startup-only 2>&1) || status=$?
  echo "$out"
  [ "$status" -eq 0 ] || fail "installed vantor-upgrade-demo exited with $status"

  echo "== dpkg keeps what the dialog needs"
  if dpkg -r vantor-flash >"$work/keep.log" 2>&1; then
    fail "dpkg removed vantor-flash while $dialog depends on it"
  fi
  installed vantor-flash || fail "vantor-flash went while $dialog needs it"
  echo "ok: vantor-flash stays while $dialog is installed"
fi

echo "== dpkg -r"
for ((i = ${#packages[@]} - 1; i >= 0; i--)); do
  dpkg -r "${packages[i]}"
  installed "${packages[i]}" && fail "dpkg -r left ${packages[i]} installed"
done
left=()
for f in "${owned[@]}"; do
  # Directories such as /usr/bin stay for others; everything the packages alone had must go.
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    [[ $f == */vantor-* ]] && left+=("$f")
  elif [ -e "$f" ] || [ -L "$f" ]; then
    left+=("$f")
  fi
done
[ ${#left[@]} -eq 0 ] || fail "left after dpkg -r: ${left[*]}"
# With a postrm, dpkg keeps its record (state config-files) until the purge; the purge must
# succeed too and leave dpkg nothing of the packages.
for package in "${packages[@]}"; do
  echo "after dpkg -r: $package $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || echo unknown)"
  dpkg --purge "$package"
  if dpkg-query -W "$package" >/dev/null 2>&1 ||
    compgen -G "/var/lib/dpkg/info/$package.*" >/dev/null; then
    fail "dpkg still holds $package after the purge"
  fi
done
echo "ok: ${#owned[@]} paths installed, none left"

echo "== upgrade from the single package of 0.1.0"
# Up to 0.1.0 one package, vantor-upgrade, held vantor-flash and its udev rule. With a stand-in
# for it installed, the new packages go in as users install them, with apt: vantor-flash takes
# the files over, and the old package is upgraded (the dialog's package of a build with a
# firmware image), replaced (the demo's) or removed (no dialog).
old="$work/old"
mkdir -p "$old/DEBIAN" "$old/usr/bin" "$old/usr/lib/udev/rules.d"
printf '#!/bin/sh\necho "vantor-flash 0.1.0"\n' >"$old/usr/bin/vantor-flash"
chmod 755 "$old/usr/bin/vantor-flash"
echo '# the rule of 0.1.0' >"$old/usr/lib/udev/rules.d/70-vantor.rules"
cat >"$old/DEBIAN/control" <<'CONTROL'
Package: vantor-upgrade
Version: 0.1.0
Architecture: all
Maintainer: vantor-upgrade tests <tests@vantor-upgrade.invalid>
Description: stand-in for the single package of 0.1.0
CONTROL
dpkg-deb --root-owner-group -b "$old" "$work/vantor-upgrade_0.1.0_all.deb" >/dev/null
dpkg -i "$work/vantor-upgrade_0.1.0_all.deb" >/dev/null
# vantor-flash first and alone, as a user who wants only the terminal program: nothing else
# would make room for its files. Then the dialog's package.
for deb in "${debs[@]}"; do
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
    >"$work/upgrade.log" 2>&1; then
    cat "$work/upgrade.log"
    fail "apt could not install $(basename "$deb") over vantor-upgrade 0.1.0"
  fi
done
for f in /usr/bin/vantor-flash /usr/lib/udev/rules.d/70-vantor.rules; do
  owner=$(dpkg-query -S "$f" 2>/dev/null | cut -d: -f1)
  [ "$owner" = vantor-flash ] || fail "after the upgrade $f belongs to '$owner', not vantor-flash"
done
grep -q 'the rule of 0.1.0' /usr/lib/udev/rules.d/70-vantor.rules &&
  fail "after the upgrade the udev rule is still the one of 0.1.0"
/usr/bin/vantor-flash --version | grep -q "^vantor-flash $(dpkg-query -W -f='${Version}' vantor-flash) " ||
  fail "after the upgrade vantor-flash is not the new one: $(/usr/bin/vantor-flash --version)"
old_state=$(dpkg-query -W -f='${Status} ${Version}' vantor-upgrade 2>/dev/null || echo "not known")
case $dialog in
  vantor-upgrade) [[ $old_state == "install ok installed "* && $old_state != *" 0.1.0" ]] ;;
  *) [[ $old_state != *" installed "* ]] ;;
esac || fail "after the upgrade vantor-upgrade is: $old_state"
echo "ok: vantor-flash took its files over; vantor-upgrade: $old_state"
for ((i = ${#packages[@]} - 1; i >= 0; i--)); do dpkg --purge "${packages[i]}" >/dev/null; done
if dpkg-query -W vantor-upgrade >/dev/null 2>&1; then dpkg --purge vantor-upgrade >/dev/null; fi

echo "PASS: package install and removal"
