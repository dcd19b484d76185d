#!/usr/bin/env bash
# Checks the Debian packages without installing them: lintian reports no errors, the fields say
# what each package is and needs (the terminal tool no GUI library, the dialog the terminal
# tool; a test-image build's dialog package says it holds only the simulated controller), the
# desktop entries and the AppStream metainfo validate and are named after the component id,
# only the dialog for real controllers names the controller's USB identities, every file is at
# its place, the icons have the sizes their folders name, and the bash completion completes.
# usage: lint_package.sh DEB_DIR VERSION DIALOG_PACKAGE ("none" in a build without GTK)
set -euo pipefail
dir=$1 version=$2 dialog=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/package_lib.sh"

for tool in lintian desktop-file-validate appstreamcli dpkg-deb; do
  command -v "$tool" >/dev/null ||
    skip "$tool is missing (Debian packages lintian, desktop-file-utils, appstream, dpkg)"
done
packages=(vantor-flash)
[ "$dialog" = none ] || packages+=("$dialog")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# has_dep FIELD DEP: whether the comma-separated FIELD holds DEP exactly, or DEP with a version.
has_dep() {
  local IFS=, d
  for d in $1; do
    d=${d# }
    [[ $d == "$2" || $d == "$2 ("* ]] && return 0
  done
  return 1
}

for package in "${packages[@]}"; do
  deb=$(find_deb "$dir" "$package")
  echo "=== $package"
  echo "== lintian"
  # Every tag is shown; only errors and warnings fail the check. The tags left are in docs/testing.md.
  lintian --fail-on error,warning --display-level ">=info" --tag-display-limit 0 "$deb" ||
    fail "lintian reports errors or warnings for $package"

  root=$work/$package
  dpkg-deb -x "$deb" "$root"

  echo "== fields"
  depends=$(dpkg-deb -f "$deb" Depends)
  recommends=$(dpkg-deb -f "$deb" Recommends)
  # The description as one line: its words, one blank apart.
  description=$(dpkg-deb -f "$deb" Description | tr -s ' \n' '  ')
  echo "Depends: $depends"
  echo "Recommends: $recommends"
  if [ "$package" = vantor-flash ]; then
    # From dpkg-shlibdeps: the C library, libudev through the hidraw backend and libsystemd through
    # the journal; no GUI library.
    for lib in libc6 libudev1 libsystemd0; do
      has_dep "$depends" "$lib" || fail "vantor-flash: Depends lacks $lib, which the binary needs"
    done
    for lib in libgtk-3-0 libgdk-pixbuf-2.0-0 libcairo2 libpango-1.0-0 libglib2.0-0 libx11-6; do
      has_dep "$depends" "$lib" && fail "vantor-flash depends on the GUI library $lib"
    done
    [ -z "$recommends" ] || fail "vantor-flash recommends $recommends"
    [ -z "$(dpkg-deb -f "$deb" Conflicts)" ] || fail "vantor-flash conflicts with a package"
  else
    for lib in libc6 libgtk-3-0; do
      has_dep "$depends" "$lib" || fail "$package: Depends lacks $lib, which the binaries need"
    done
    has_dep "$depends" "vantor-flash (= $version)" ||
      fail "$package must depend on vantor-flash (= $version), which has the udev rule"
    for font in fonts-liberation fonts-arphic-uming fonts-wqy-zenhei; do
      [[ $recommends == *"$font"* ]] || fail "$package: Recommends lacks $font"
    done
    other=vantor-upgrade-demo
    [ "$package" = vantor-upgrade-demo ] && other=vantor-upgrade
    [ "$(dpkg-deb -f "$deb" Conflicts)" = "$other" ] || fail "$package must conflict with $other"
  fi
  # A test-image build says so: the dialog's package by its name and description, the terminal
  # tool's by its description.
  if [ "$dialog" = vantor-upgrade-demo ]; then
    [[ $description == *"refuses real controllers"* ]] ||
      fail "$package (a test-image build) does not say that it refuses real controllers"
  else
    [[ $description != *"refuses real controllers"* ]] ||
      fail "$package (a build with a supplied image) says that it refuses real controllers"
  fi
  if [ "$package" = vantor-upgrade-demo ]; then
    [[ $description == *"holds only the simulated controller"* ]] ||
      fail "vantor-upgrade-demo does not say that it holds only the simulated controller"
  fi

  echo "== files"
  check_files "$root" "$package"

  echo "== desktop entries and AppStream"
  for f in "$root"/usr/share/applications/*.desktop; do
    desktop-file-validate "$f" || fail "desktop-file-validate: $f"
    id=$(basename "$f" .desktop)
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
    [ -x "$root/usr/bin/$exec_name" ] || fail "$f starts $exec_name, which the package lacks"
    [ "$(sed -n 's/^StartupWMClass=//p' "$f")" = "$id" ] || fail "$f: StartupWMClass is not $id"
    metainfo=$root/usr/share/metainfo/$id.metainfo.xml
    [ -e "$metainfo" ] || fail "$f has no metainfo of its name"
    grep -q "<id>$id</id>" "$metainfo" || fail "$metainfo: its id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
      fail "$metainfo does not launch $id.desktop"
    echo "ok $id -> $exec_name"
  done
  for f in "$root"/usr/share/metainfo/*.metainfo.xml; do
    appstreamcli validate --no-net "$f" || fail "appstreamcli validate: $f"
    id=$(basename "$f" .metainfo.xml)
    [ -e "$root/usr/share/applications/$id.desktop" ] || fail "$f has no desktop entry of its name"
    modaliases=$(grep -c "<modalias>" "$f" || true)
    if [ "$id" = "$APP_ID" ]; then
      for usb in v1D79p05C5 v0738p2217; do
        grep -q "<modalias>usb:${usb}d\*</modalias>" "$f" || fail "$f does not provide for usb:$usb"
      done
      [ "$modaliases" -eq 2 ] || fail "$f names $modaliases devices, want the 2 identities"
    else
      [ "$modaliases" -eq 0 ] || fail "$f claims a device; the demo touches none"
    fi
  done
  for svg in "$root"/usr/share/icons/hicolor/scalable/apps/vantor-{upgrade,station}.svg; do
    if [ -e "$svg" ]; then
      grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "$svg is no SVG document"
    fi
  done

  if [ "$package" = vantor-flash ]; then
    echo "== bash completion"
    check_completion "$root/usr/share/bash-completion/completions/vantor-flash"
  fi
done

echo "PASS: package checks"
