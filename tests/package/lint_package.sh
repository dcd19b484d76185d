#!/usr/bin/env bash
# Checks the Debian package without installing it: lintian reports no errors, the desktop
# entries and the AppStream metainfo validate, every file the desktop needs is in the package
# at its place, the icons have the sizes their folders name, and the bash completion completes.
# usage: lint_package.sh DEB_DIR
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/package_lib.sh"

deb=$(find_deb "$dir")
for tool in lintian desktop-file-validate appstreamcli dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (Debian packages lintian, desktop-file-utils, appstream, dpkg)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== lintian"
# Every tag is shown; only errors fail the check. The warnings left are listed in the README.
lintian --fail-on error --display-level ">=info" --tag-display-limit 0 "$deb" || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root

echo "== fields"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
# From dpkg-shlibdeps: the C library always, libudev through the hidraw backend.
for lib in libc6 libudev1; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
    fail "Depends lacks $lib, which the binaries need"
done
for font in fonts-liberation fonts-arphic-uming fonts-wqy-zenhei; do
  [[ $recommends == *"$font"* ]] || fail "Recommends lacks $font"
done

echo "== files"
check_files "$root"

echo "== desktop entries"
for f in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$f" || fail "desktop-file-validate: $f"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
  [ -x "$root/usr/bin/$exec_name" ] || fail "$f starts $exec_name, which the package lacks"
  echo "ok $(basename "$f") -> $exec_name"
done

echo "== AppStream"
for f in "$root"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$f" || fail "appstreamcli validate: $f"
  for id in v1D79p05C5 v0738p2217; do
    grep -q "<modalias>usb:${id}d\*</modalias>" "$f" || fail "$f does not provide for usb:$id"
  done
done

echo "== bash completion"
check_completion "$root/usr/share/bash-completion/completions/vantor-flash"

echo "PASS: package checks"
