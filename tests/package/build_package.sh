#!/usr/bin/env bash
# Makes the Debian package with CPack into OUT_DIR and checks its file name.
# usage: build_package.sh CPACK CPACK_CONFIG OUT_DIR VERSION
set -euo pipefail
cpack=$1 config=$2 out=$3 version=$4

for tool in dpkg dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (Debian package dpkg-dev); the package cannot be made"
    exit 77
  fi
done

rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$config" -B "$out"

deb="$out/vantor-upgrade_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no $deb; CPack made:" >&2
  ls -l "$out" >&2
  exit 1
fi
echo "made $deb ($(stat -c %s "$deb") bytes)"
