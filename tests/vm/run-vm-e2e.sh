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
#   VANTOR_VM_ONLY        run only one case (upgrade, foreign, hotplug, switch, collections, removal,
#                         wrong-page, permissions, hidraw, station, station-kill, station-pulls)
#   VANTOR_VM_SEED        the seed of station-pulls' random choices (default: a new one, printed)
#   VANTOR_VM_PULLS       station-pulls' number of trials (default 2)
#   VANTOR_VM_TIMEOUT     seconds before the VM is killed (default 480)
#
# Exit status: 0 all cases passed, 1 a case failed or the VM did not finish, 77 skipped (no QEMU,
# no kernel package to be had, or a missing tool; under CI a failure, see tests/skip.sh).
set -u -o pipefail

SRC=${1:?source dir}
WORK=${2:?work dir}
MAKE_TEST_IMAGE=${3:?vantor-make-test-image}
CASES="upgrade foreign-list failed-open foreign-upgrade hotplug switch collections removal wrong-page permissions cancel roundtrip station station-kill station-pulls"

say() { echo "vm-e2e: $*"; }
. "$SRC/tests/skip.sh"  # skip REASON: exit 77 (skipped), or 1 under CI

for tool in qemu-system-x86_64 dpkg-deb cpio gzip cmake; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
BUSYBOX=$(command -v busybox || true)
[ -n "$BUSYBOX" ] && ! ldd "$BUSYBOX" >/dev/null 2>&1 || skip "a static busybox is needed (busybox-static)"

mkdir -p "$WORK/kernel"
WORK=$(cd "$WORK" && pwd)

# --- The kernel: Debian's linux-image-amd64 points at the current linux-image-X-amd64 package.
. "$SRC/tests/vm/vm-kernel.sh"
vm_kernel "$WORK/kernel"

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
cp "$SRC/tests/vm/guest-lib.sh" "$ROOT/lib/guest-lib.sh"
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

# The HID modules with their dependencies.
vm_modules "$ROOT" hid hid-generic uhid || exit 1

INITRD="$WORK/initramfs.cpio.gz"
(cd "$ROOT" && find . | cpio -o -H newc --quiet | gzip -1) >"$INITRD"

# --- Boot.
APPEND="console=ttyS0 panic=-1 loglevel=3"
[ -n "${VANTOR_VM_FAULT:-}" ] && APPEND="$APPEND vantor.fault=$VANTOR_VM_FAULT"
# The seed of the pulled controllers' choices: printed, so that a failed trial can be run again.
SEED=${VANTOR_VM_SEED:-$(( $(date +%s%N) % 1000000000 ))}
say "station-pulls: seed $SEED, ${VANTOR_VM_PULLS:-2} trials (VANTOR_VM_SEED=$SEED repeats them)"
APPEND="$APPEND vantor.seed=$SEED vantor.pulls=${VANTOR_VM_PULLS:-2}"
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

vm_verdict "$LOG" $CASES
