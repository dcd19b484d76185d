#!/usr/bin/env bash
# Installs the Debian packages of one list that are missing. The lists add up:
#   terminal  tools/debian-packages-terminal.txt: builds vantor-flash
#   demo      terminal + tools/debian-packages-window.txt: builds the dialog programs too
#   all       demo + tools/debian-packages.txt: every build and every test (the default)
# usage: setup.sh [terminal|demo|all]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case ${1:-all} in
  terminal) lists=(terminal) ;;
  demo) lists=(terminal window) ;;
  all) lists=(terminal window all) ;;
  *)
    echo "usage: $0 [terminal|demo|all]" >&2
    exit 2
    ;;
esac
files=()
for list in "${lists[@]}"; do
  if [ "$list" = all ]; then files+=("$here/debian-packages.txt"); else files+=("$here/debian-packages-$list.txt"); fi
done
mapfile -t wanted < <(cat "${files[@]}" | grep -v '^\s*#' | grep -v '^\s*$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # For the demo's lists, recommended packages are left out: its build needs none, and they would
  # more than double what is fetched. The tests keep them (Wine, QEMU and GTK as users have them).
  recommends=()
  [ "${1:-all}" = all ] || recommends=(--no-install-recommends)
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${recommends[@]}" "${missing[@]}" >/dev/null
fi
