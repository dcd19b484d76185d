#!/bin/bash
# End-to-end test of the Linux backend on a real kernel: boots Debian's own kernel under QEMU (TCG,
# no KVM needed) with a small initramfs holding busybox, the hid, hid-generic and uhid modules,
# vantor-flash, the uhid provider of the simulated controller and a probe. The guest runs the
# cases of guest-init.sh; this script prints its console and checks one PASS line per case.
#
#   run-vm-e2e.sh SOURCE_DIR WORK_DIR MAKE_TEST_IMAGE
#
# SOURCE_DIR       the project's source tree
# WORK_DIR         scratch space (kernel package cache, the VM's build, initramfs, console log)
# MAKE_TEST_IMAGE  the vantor-make-test-image program of the calling build
#
# The programs for the guest are built in WORK_DIR/build with the generated test image passed
# in explicitly (-DVANTOR_FIRMWARE): a test-image build refuses real devices, and to vantor-flash
# the uhid device in the guest is a real one. That build never leaves WORK_DIR.
#
# Environment:
#   VANTOR_VM_KERNEL_DEB  a linux-image-*-amd64 .deb to use instead of fetching one
#   VANTOR_VM_FAULT       "corrupt": the controller stores a wrong flash byte (the test must fail)
#   VANTOR_VM_ONLY        run only one case (upgrade, foreign, hotplug, switch, removal,
#                         wrong-page, permissions, hidraw)
#   VANTOR_VM_TIMEOUT     seconds before the VM is killed (default 480)
#
# Exit status: 0 all cases passed, 1 a case failed or the VM did not finish, 77 skipped (no QEMU,
# no kernel package to be had, or a missing tool).
set -u -o pipefail

SKIP=77
SRC=${1:?source dir}
WORK=${2:?work dir}
MAKE_TEST_IMAGE=${3:?vantor-make-test-image}
CASES="upgrade foreign-list failed-open foreign-upgrade hotplug switch removal wrong-page permissions cancel roundtrip"

say() { echo "vm-e2e: $*"; }
skip() {
  say "SKIPPED: $*"
  exit $SKIP
}

for tool in qemu-system-x86_64 dpkg-deb cpio gzip cmake; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
BUSYBOX=$(command -v busybox || true)
[ -n "$BUSYBOX" ] && ! ldd "$BUSYBOX" >/dev/null 2>&1 || skip "a static busybox is needed (busybox-static)"

mkdir -p "$WORK/kernel"
WORK=$(cd "$WORK" && pwd)

# --- The kernel: Debian's linux-image-amd64 points at the current linux-image-X-amd64 package.
KDEB=${VANTOR_VM_KERNEL_DEB:-}
if [ -z "$KDEB" ]; then
  KDEB=$(ls "$WORK"/kernel/linux-image-[0-9]*-amd64_*.deb 2>/dev/null | head -1)
fi
if [ -z "$KDEB" ]; then
  command -v apt-get >/dev/null || skip "apt-get is not available to fetch the kernel"
  (
    cd "$WORK/kernel" || exit 1
    apt-get download linux-image-amd64 >/dev/null 2>&1 || exit 1
    meta=$(ls linux-image-amd64_*.deb | head -1)
    dep=$(dpkg-deb -f "$meta" Depends | tr ',' '\n' | sed 's/[ (].*//;s/^ *//' |
          grep -E '^linux-image-[0-9].*-amd64(-unsigned)?$' | head -1)
    [ -n "$dep" ] || exit 1
    apt-get download "$dep" >/dev/null 2>&1
  ) || skip "the kernel package cannot be fetched (apt-get download linux-image-amd64)"
  KDEB=$(ls "$WORK"/kernel/linux-image-[0-9]*-amd64_*.deb 2>/dev/null | head -1)
fi
[ -f "$KDEB" ] || skip "no kernel package"
say "kernel package $(basename "$KDEB")"

# Only the kernel and the HID drivers are unpacked (the whole package is some 400 MB); should a
# module need one from elsewhere, the rest follows.
KROOT="$WORK/kernel/root"
unpack_all() {
  [ -f "$KROOT/.whole" ] && return 1
  dpkg-deb -x "$KDEB" "$KROOT" && touch "$KROOT/.whole"
}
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

# --- The programs, built with the test image given explicitly.
IMAGE="$WORK/test_image.bin"
"$MAKE_TEST_IMAGE" "$IMAGE" || { say "cannot generate the test image"; exit 1; }
BUILD="$WORK/build"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_FIRMWARE="$IMAGE" -DVANTOR_WINDOW_BACKEND=none -DVANTOR_BUILD_BENCH=OFF \
    -DVANTOR_BUILD_FUZZ=OFF -DVANTOR_BUILD_TESTS=ON >"$WORK/configure.log" 2>&1 ||
    { say "configure failed, see $WORK/configure.log"; exit 1; }
fi
cmake --build "$BUILD" -j2 --target vantor-flash vantor-sim-uhid vantor-hidraw-probe \
  >"$WORK/build.log" 2>&1 || { say "build failed, see $WORK/build.log"; exit 1; }
PROGRAMS=("$BUILD/cli/vantor-flash" "$BUILD/sim/uhid/vantor-sim-uhid"
          "$BUILD/tests/vm/vantor-hidraw-probe")

# --- The initramfs.
ROOT="$WORK/initramfs"
rm -rf "$ROOT"
mkdir -p "$ROOT"/{bin,dev,proc,sys,tmp,lib/modules}
cp "$BUSYBOX" "$ROOT/bin/busybox"
ln -s busybox "$ROOT/bin/sh"
cp "$SRC/tests/vm/guest-init.sh" "$ROOT/init"
chmod +x "$ROOT/init"
cp "$IMAGE" "$ROOT/test_image.bin"
mkdir -p "$ROOT/etc"
echo "root:x:0:0::/:/bin/sh" >"$ROOT/etc/passwd"
echo "user:x:1000:1000::/tmp:/bin/sh" >>"$ROOT/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' >"$ROOT/etc/group"
for p in "${PROGRAMS[@]}"; do
  cp "$p" "$ROOT/bin/"
  # Shared libraries at their own paths, the dynamic loader included.
  for lib in $(ldd "$p" | grep -oE '/[^ ]+'); do
    mkdir -p "$ROOT$(dirname "$lib")"
    cp -L "$lib" "$ROOT$lib"
  done
done

# Modules with their dependencies (from each module's own "depends=" field), dependencies first.
declare -A placed=()
ORDER=()
find_module() { find "$MODDIR" -name "$1.ko*" | head -1; }
add_module() {
  local name=$1 file deps d
  [ -n "${placed[$name]:-}" ] && return 0
  placed[$name]=1
  file=$(find_module "$name")
  [ -n "$file" ] || { say "module $name not found"; return 1; }
  deps=$(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | head -1 | tr ',' ' ')
  for d in $deps; do add_module "${d//_/-}" || add_module "$d" || return 1; done
  case "$file" in
    *.ko.xz) xz -dc "$file" >"$ROOT/lib/modules/$name.ko" ;;
    *.ko.zst) zstd -dcq "$file" >"$ROOT/lib/modules/$name.ko" ;;
    *) cp "$file" "$ROOT/lib/modules/$name.ko" ;;
  esac
  ORDER+=("$name.ko")
}
add_all() {
  for m in hid hid-generic uhid; do add_module "$m" || return 1; done
}
if ! add_all; then
  placed=()
  ORDER=()
  rm -f "$ROOT"/lib/modules/*.ko
  unpack_all && add_all || { say "the HID modules are missing from $KDEB"; exit 1; }
fi
printf '%s\n' "${ORDER[@]}" >"$ROOT/lib/modules/order"
say "modules: ${ORDER[*]}"

INITRD="$WORK/initramfs.cpio.gz"
(cd "$ROOT" && find . | cpio -o -H newc --quiet | gzip -1) >"$INITRD"

# --- Boot.
APPEND="console=ttyS0 panic=-1 loglevel=3"
[ -n "${VANTOR_VM_FAULT:-}" ] && APPEND="$APPEND vantor.fault=$VANTOR_VM_FAULT"
if [ -n "${VANTOR_VM_ONLY:-}" ]; then
  APPEND="$APPEND vantor.only=$VANTOR_VM_ONLY"
  case "$VANTOR_VM_ONLY" in
    foreign) CASES="foreign-list failed-open foreign-upgrade" ;;
    hidraw) CASES="cancel roundtrip" ;;
    *) CASES="$VANTOR_VM_ONLY" ;;
  esac
fi
LOG="$WORK/console.log"
say "booting (log: $LOG)"
start=$(date +%s)
# One virtual CPU: the engine's busy-waits and the provider then share it, and the provider (at
# real-time priority) runs as soon as a report arrives. With two, a host too busy to run the
# provider's virtual CPU lets the engine run ahead and the kernel's short uhid queue overflow.
timeout --kill-after=10 "${VANTOR_VM_TIMEOUT:-480}" qemu-system-x86_64 -accel tcg -smp 1 -m 512 \
  -nographic -no-reboot -kernel "$VMLINUZ" -initrd "$INITRD" -append "$APPEND" </dev/null |
  tee "$LOG" | grep --line-buffered -E '^(VMTEST|VMINFO)|probe|uhid'
qemu_rc=$?
say "VM ran $(($(date +%s) - start)) s (qemu exit $qemu_rc)"

# --- Verdict.
tr -d '\r' <"$LOG" >"$LOG.txt"
status=0
for c in $CASES; do
  if grep -qE "^VMTEST $c PASS" "$LOG.txt"; then
    :
  elif grep -qE "^VMTEST $c FAIL" "$LOG.txt"; then
    say "case $c FAILED"
    status=1
  else
    say "case $c did not report"
    status=1
  fi
done
if ! grep -q '^VMTEST-END' "$LOG.txt"; then
  say "the guest did not finish (timeout or crash)"
  status=1
fi
[ $status -eq 0 ] && say "all cases passed" || say "FAILED"
exit $status
