#!/usr/bin/env bash
# The station's systemd unit as systemd reads it: `systemd-analyze verify` finds nothing to say,
# and `systemd-analyze security --offline=true` rates its exposure no higher than
# docs/service.md says. The unit names /usr/bin/vantor-flash, which a build machine lacks: the
# unit is verified with that one path pointing at the built program (the installed unit itself is
# verified by install_package.sh). Also checks that the unit, the sysusers file and the udev rule agree on
# the user and group, and that the log goes where the service may write.
# usage: check_unit.sh PACKAGING_DIR VANTOR_FLASH
set -euo pipefail
packaging=$1
flash=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/package_lib.sh"

# The highest exposure the unit may have; docs/service.md quotes it.
max_exposure=1.1
name=vantor-flash-station.service
unit=$packaging/systemd/$name
command -v systemd-analyze >/dev/null || skip "systemd-analyze is missing (Debian package systemd)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== the user, the group and the log"
# value KEY: the unit's setting KEY (the last one, as systemd takes it).
value() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
user=$(value User)
[ -n "$user" ] || fail "$name names no User"
[ "$(value Group)" = "$user" ] || fail "$name: Group is '$(value Group)', want $user"
grep -Eq "^u $user - " "$packaging/systemd/vantor-flash.sysusers" ||
  fail "vantor-flash.sysusers does not create the user $user"
rules=$(grep -c '^KERNEL==' "$packaging/70-vantor.rules")
[ "$(grep -c "TAG+=\"uaccess\", GROUP=\"$user\", MODE=\"0660\"" "$packaging/70-vantor.rules")" = "$rules" ] ||
  fail "not every rule of 70-vantor.rules gives the node to group $user (0660) beside uaccess"
logs=/var/log/$(value LogsDirectory)
exec_start=$(value ExecStart)
[[ $exec_start == "/usr/bin/vantor-flash --station "*" --log $logs/"* ]] ||
  fail "ExecStart does not run the station with its log in $logs: $exec_start"
echo "ok: user and group $user in the unit, sysusers.d and the udev rule; log in $logs"

echo "== systemd-analyze verify"
# The unit as shipped, but for the program's path.
mkdir "$work/unit"
[ "$(grep -c '^ExecStart=/usr/bin/vantor-flash ' "$unit")" = 1 ] || fail "$name: not one ExecStart of /usr/bin/vantor-flash"
sed "s|^ExecStart=/usr/bin/vantor-flash |ExecStart=$flash |" "$unit" >"$work/unit/$name"
# The man page named by Documentation= is checked where it is installed (install_package.sh).
if ! systemd-analyze verify --man=no "$work/unit/$name" >"$work/verify.log" 2>&1 ||
  [ -s "$work/verify.log" ]; then
  cat "$work/verify.log" >&2
  fail "systemd-analyze verify $name"
fi
echo "ok: nothing to say"

echo "== systemd-analyze security --offline=true"
systemd-analyze security --offline=true "$unit" >"$work/security.log" 2>&1 || {
  cat "$work/security.log" >&2
  fail "systemd-analyze security $name"
}
grep '✗' "$work/security.log" || true
exposure=$(sed -n "s/.*Overall exposure level for $name: \([0-9.]*\).*/\1/p" "$work/security.log")
[ -n "$exposure" ] || fail "no exposure level in: $(tail -n 1 "$work/security.log")"
echo "exposure level: $exposure (at most $max_exposure)"
awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e <= m) }' ||
  fail "$name is exposed at $exposure, more than $max_exposure"
echo "PASS: the station's unit"
