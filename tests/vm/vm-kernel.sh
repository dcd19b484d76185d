# Shared by the VM tests (sourced, not run): Debian's kernel for the guest, and its modules.
#
#   vm_kernel CACHE_DIR      sets VMLINUZ and MODDIR; fetches the kernel package into CACHE_DIR
#                            unless VANTOR_VM_KERNEL_DEB names one or CACHE_DIR holds one
#   vm_modules ROOT NAME...  copies the modules NAME... with everything they depend on into
#                            ROOT/lib/modules, dependencies first, and lists them in that order
#                            in ROOT/lib/modules/order
#
#   vm_verdict LOG CASE...   the test's exit status from the guest's log: 0 when every CASE
#                            reported PASS and the guest reached its end; says what failed
#
# They use the caller's `say MESSAGE` and tests/skip.sh's `skip MESSAGE` (when something cannot
# be had); the first two return 1 on a real failure.

vm_kernel() {
  local cache=$1
  mkdir -p "$cache"
  KDEB=${VANTOR_VM_KERNEL_DEB:-}
  [ -n "$KDEB" ] || KDEB=$(ls "$cache"/linux-image-[0-9]*-amd64_*.deb 2>/dev/null | head -1)
  if [ -z "$KDEB" ]; then
    command -v apt-get >/dev/null || skip "apt-get is not available to fetch the kernel"
    (
      cd "$cache" || exit 1
      apt-get download linux-image-amd64 >/dev/null 2>&1 || exit 1
      meta=$(ls linux-image-amd64_*.deb | head -1)
      dep=$(dpkg-deb -f "$meta" Depends | tr ',' '\n' | sed 's/[ (].*//;s/^ *//' |
            grep -E '^linux-image-[0-9].*-amd64(-unsigned)?$' | head -1)
      [ -n "$dep" ] || exit 1
      apt-get download "$dep" >/dev/null 2>&1
    ) || skip "the kernel package cannot be fetched (apt-get download linux-image-amd64)"
    KDEB=$(ls "$cache"/linux-image-[0-9]*-amd64_*.deb 2>/dev/null | head -1)
  fi
  [ -f "$KDEB" ] || skip "no kernel package"
  echo "vm: kernel package $(basename "$KDEB")"

  # Only the kernel and the HID drivers are unpacked at first (the whole package is some 400 MB);
  # should a module need one from elsewhere, the rest follows (vm_modules).
  KROOT="$cache/root"
  if [ ! -d "$KROOT/boot" ]; then
    rm -rf "$KROOT"
    mkdir -p "$KROOT"
    dpkg-deb --fsys-tarfile "$KDEB" |
      tar -x -C "$KROOT" --wildcards './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/hid/*' ||
      skip "cannot unpack $KDEB"
  fi
  VMLINUZ=$(ls "$KROOT"/boot/vmlinuz-* | head -1)
  MODDIR=$(ls -d "$KROOT"/lib/modules/* | head -1)
  [ -f "$VMLINUZ" ] && [ -d "$MODDIR" ] || skip "no kernel image or modules in $KDEB"
}

_vm_find_module() { find "$MODDIR" -name "$1.ko*" | head -1; }

# Module NAME into ROOT, after its dependencies (from the module's own "depends=" field).
_vm_add_module() {
  local root=$1 name=$2 file deps d
  [ -n "${_vm_placed[$name]:-}" ] && return 0
  _vm_placed[$name]=1
  file=$(_vm_find_module "$name")
  [ -n "$file" ] || return 1
  deps=$(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | head -1 | tr ',' ' ')
  for d in $deps; do
    _vm_add_module "$root" "${d//_/-}" || _vm_add_module "$root" "$d" || return 1
  done
  case "$file" in
    *.ko.xz) xz -dc "$file" >"$root/lib/modules/$name.ko" ;;
    *.ko.zst) zstd -dcq "$file" >"$root/lib/modules/$name.ko" ;;
    *) cp "$file" "$root/lib/modules/$name.ko" ;;
  esac
  _vm_order+=("$name.ko")
}

_vm_add_all() {
  local root=$1 m
  shift
  declare -gA _vm_placed=()
  _vm_order=()
  rm -f "$root"/lib/modules/*.ko
  for m in "$@"; do
    _vm_add_module "$root" "$m" || { echo "vm: module $m not found"; return 1; }
  done
}

vm_modules() {
  local root=$1
  shift
  mkdir -p "$root/lib/modules"
  if ! _vm_add_all "$root" "$@"; then
    # Not among the HID drivers unpacked so far: unpack the whole package once and look again.
    if [ ! -f "$KROOT/.whole" ]; then
      dpkg-deb -x "$KDEB" "$KROOT" && touch "$KROOT/.whole"
    fi
    _vm_add_all "$root" "$@" || { echo "vm: modules missing from $KDEB"; return 1; }
  fi
  printf '%s\n' "${_vm_order[@]}" >"$root/lib/modules/order"
  echo "vm: modules: ${_vm_order[*]}"
}

vm_verdict() {
  local log=$1 status=0 c
  shift
  tr -d '\r' <"$log" >"$log.txt"
  for c in "$@"; do
    if grep -qE "^VMTEST $c PASS" "$log.txt"; then
      :
    elif grep -qE "^VMTEST $c FAIL" "$log.txt"; then
      say "case $c FAILED"
      status=1
    else
      say "case $c did not report"
      status=1
    fi
  done
  if ! grep -q '^VMTEST-END' "$log.txt"; then
    say "the guest did not finish (timeout or crash)"
    status=1
  fi
  [ $status -eq 0 ] && say "all cases passed" || say "FAILED"
  return $status
}
