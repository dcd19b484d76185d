# Shared by the package checks: finding the packages, and what must be in them and where.
# shellcheck shell=bash
shopt -s nullglob

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# skip REASON: the check cannot run here. On a developer's machine that is a skip (exit 77,
# which CTest reports as skipped); under CI (CI=true), which installs everything, it is a failure.
skip() {
  if [ "${CI:-}" = true ]; then
    fail "would skip under CI, where nothing may be skipped: $*"
  fi
  echo "SKIP: $*"
  exit 77
}

# find_deb DIR PACKAGE: prints the one PACKAGE_*.deb in DIR.
find_deb() {
  local found=("$1/$2"_*.deb)
  [ ${#found[@]} -gt 0 ] || fail "no $2 package in $1 (did package_build run?)"
  [ ${#found[@]} -eq 1 ] || fail "more than one $2 package in $1: ${found[*]}"
  echo "${found[0]}"
}

# Width and height of a PNG file, from its IHDR chunk.
png_size() {
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

ICON_SIZES=(16 24 32 48 64 128 256)
APP_ID=io.github.vantor_upgrade.vantor_upgrade
DEMO_APP_ID=io.github.vantor_upgrade.vantor_upgrade_demo

# check_files ROOT PACKAGE: checks that everything of PACKAGE is where udev, systemd, the desktop,
# man and bash-completion look, under ROOT (an unpacked package, or "" for the installed system).
check_files() {
  local root=$1 package=$2 f size
  local need=(/usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz)
  case $package in
    vantor-flash)
      need+=(
        /usr/bin/vantor-flash
        /usr/lib/udev/rules.d/70-vantor.rules
        /usr/lib/systemd/system/vantor-flash-station.service
        /usr/lib/sysusers.d/vantor-flash.conf
        /usr/share/vantor-flash/station-log-1.schema.json
        /usr/share/man/man1/vantor-flash.1.gz
        /usr/share/bash-completion/completions/vantor-flash
      )
      ;;
    vantor-upgrade | vantor-upgrade-demo)
      need+=(
        /usr/bin/vantor-upgrade-demo
        /usr/share/man/man1/vantor-upgrade.1.gz
        /usr/share/man/man1/vantor-upgrade-demo.1.gz
        /usr/share/man/man1/vantor-station-demo.1.gz
        /usr/share/bash-completion/completions/vantor-station
        /usr/share/bash-completion/completions/vantor-station-demo
        "/usr/share/applications/$DEMO_APP_ID.desktop"
        "/usr/share/metainfo/$DEMO_APP_ID.metainfo.xml"
        /usr/share/icons/hicolor/scalable/apps/vantor-upgrade.svg
        /usr/share/icons/hicolor/scalable/apps/vantor-station.svg
      )
      for size in "${ICON_SIZES[@]}"; do
        need+=("/usr/share/icons/hicolor/${size}x${size}/apps/vantor-upgrade.png"
          "/usr/share/icons/hicolor/${size}x${size}/apps/vantor-station.png")
      done
      ;;
    *) fail "check_files: unknown package $package" ;;
  esac
  # Only the package for real controllers has the dialog for them; the demo package has nothing
  # that could reach one.
  local real=(/usr/bin/vantor-upgrade "/usr/share/applications/$APP_ID.desktop"
    "/usr/share/metainfo/$APP_ID.metainfo.xml")
  case $package in
    vantor-upgrade) need+=("${real[@]}") ;;
    vantor-upgrade-demo)
      for f in "${real[@]}"; do
        [ ! -e "$root$f" ] || fail "the demo package holds $f"
      done
      ;;
  esac
  for f in "${need[@]}"; do
    [ -e "$root$f" ] || fail "$package: missing $f"
  done
  for f in "$root"/usr/bin/*; do
    [ -x "$f" ] || fail "$f is not executable"
  done
  for f in "$root"/usr/share/icons/hicolor/*/apps/vantor-{upgrade,station}.png; do
    size=$(basename "$(dirname "$(dirname "$f")")")
    [ "$(png_size "$f")" = "$size" ] || fail "$f is $(png_size "$f"), its folder says $size"
    # Colour type 6: RGBA, so the surround can be transparent.
    [ "$(od -An -tu1 -j25 -N1 "$f" | tr -d ' ')" = 6 ] || fail "$f has no alpha channel"
  done
  echo "ok: $package: ${#need[@]} files in place"
}

# Sources the completion FILE in a fresh bash and checks what it offers.
check_completion() {
  local file=$1 tmp
  tmp=$(mktemp -d)
  touch "$tmp/run1.jsonl" "$tmp/my run.jsonl"
  bash -c '
    set -u
    . "$1"
    complete -p vantor-flash >/dev/null || { echo "no completion registered"; exit 1; }
    offer() {  # offer EXPECTED WORD...: EXPECTED lists the offers, joined by "|"
      local want=$1 got
      shift
      COMP_WORDS=(vantor-flash "$@")
      COMP_CWORD=$#
      COMPREPLY=()
      _vantor_flash
      got=$(IFS="|"; echo "${COMPREPLY[*]}")
      [ "$got" = "$want" ] || { echo "after \"$*\": got \"$got\", want \"$want\""; exit 1; }
    }
    offer "--simulate" --sim
    offer "--version-only|--verbose|--version" --ver
    offer "--timeout" --t
    offer "$2/run1.jsonl" --replay "$2/run"
    offer "$2/run1.jsonl" --simulate --record "$2/r"
    offer "$2/my run.jsonl" --replay "$2/my"
    offer "" --timeout ""
    offer "" --help ""
  ' _ "$file" "$tmp" || {
    rm -rf "$tmp"
    fail "bash completion of vantor-flash"
  }
  rm -rf "$tmp"
  echo "ok: bash completion"
}
