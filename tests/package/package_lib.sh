# Shared by the package checks: finding the package, and what must be in it and where.
# shellcheck shell=bash
shopt -s nullglob

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Prints the one package in DIR.
find_deb() {
  local found=("$1"/vantor-upgrade_*.deb)
  [ ${#found[@]} -gt 0 ] || fail "no vantor-upgrade package in $1 (did package_build run?)"
  [ ${#found[@]} -eq 1 ] || fail "more than one package in $1: ${found[*]}"
  echo "${found[0]}"
}

# Width and height of a PNG file, from its IHDR chunk.
png_size() {
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

ICON_SIZES=(16 32 48 64 128 256)

# Checks that everything is where udev, the desktop, man and bash-completion look, under ROOT
# (an unpacked package, or "" for the installed system).
check_files() {
  local root=$1 f size
  local need=(
    /usr/bin/vantor-flash
    /usr/lib/udev/rules.d/70-vantor.rules
    /usr/share/man/man1/vantor-flash.1.gz
    /usr/share/man/man1/vantor-upgrade.1.gz
    /usr/share/bash-completion/completions/vantor-flash
    /usr/share/doc/vantor-upgrade/copyright
    /usr/share/doc/vantor-upgrade/changelog.gz
  )
  if [ -e "$root/usr/bin/vantor-upgrade-demo" ]; then
    need+=(
      /usr/bin/vantor-upgrade-demo
      /usr/share/man/man1/vantor-upgrade-demo.1.gz
      /usr/share/applications/vantor-upgrade-demo.desktop
    )
    for size in "${ICON_SIZES[@]}"; do
      need+=("/usr/share/icons/hicolor/${size}x${size}/apps/vantor-upgrade.png")
    done
    compgen -G "$root/usr/share/metainfo/*.metainfo.xml" >/dev/null ||
      fail "no AppStream metainfo in /usr/share/metainfo"
  else
    echo "note: no dialog programs in this package (built without GTK)"
  fi
  if [ -e "$root/usr/bin/vantor-upgrade" ]; then
    need+=(/usr/bin/vantor-upgrade /usr/share/applications/vantor-upgrade.desktop)
  else
    echo "note: no vantor-upgrade in this package (a test-image build)"
  fi
  for f in "${need[@]}"; do
    [ -e "$root$f" ] || fail "missing $f"
  done
  for f in "$root"/usr/bin/*; do
    [ -x "$f" ] || fail "$f is not executable"
  done
  for f in "$root"/usr/share/icons/hicolor/*/apps/vantor-upgrade.png; do
    size=$(basename "$(dirname "$(dirname "$f")")")
    [ "$(png_size "$f")" = "$size" ] || fail "$f is $(png_size "$f"), its folder says $size"
  done
  echo "ok: ${#need[@]} files in place"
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
