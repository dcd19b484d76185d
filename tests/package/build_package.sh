#!/usr/bin/env bash
# Makes the Debian packages with CPack into OUT_DIR and checks that exactly the expected ones
# were made: vantor-flash, and the dialog's package (DIALOG_PACKAGE: vantor-upgrade, or
# vantor-upgrade-demo for a build around the test image; "none" in a build without GTK).
# usage: build_package.sh CPACK CPACK_CONFIG OUT_DIR VERSION DIALOG_PACKAGE
set -euo pipefail
cpack=$1 config=$2 out=$3 version=$4 dialog=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/package_lib.sh"

for tool in dpkg dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is missing (Debian package dpkg-dev); the packages cannot be made"
done

rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$config" -B "$out"

arch=$(dpkg --print-architecture)
want=("vantor-flash_${version}_$arch.deb")
[ "$dialog" = none ] || want+=("${dialog}_${version}_$arch.deb")
made=()
for f in "$out"/*.deb; do made+=("$(basename "$f")"); done
if [ "$(printf '%s\n' "${made[@]}" | sort)" != "$(printf '%s\n' "${want[@]}" | sort)" ]; then
  echo "CPack made: ${made[*]:-nothing}" >&2
  fail "want exactly: ${want[*]}"
fi
for f in "${want[@]}"; do echo "made $f ($(stat -c %s "$out/$f") bytes)"; done
