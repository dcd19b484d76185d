#!/bin/bash
# The Windows build on a real kernel HID stack: boots Debian's kernel under QEMU (TCG) with the
# host's root shared read-only over 9p, and in the guest runs vantor-flash.exe under Wine, whose
# HID bus reads the kernel's hidraw nodes, against the simulated controller that
# vantor-sim-uhid presents through /dev/uhid. The cases are in guest-wine.sh; this script
# prepares the guest, prints its console and checks one PASS line per case.
#
#   run-vm-wine.sh SOURCE_DIR WORK_DIR MAKE_TEST_IMAGE SIM_UHID
#
# SOURCE_DIR       the project's source tree
# WORK_DIR         scratch space (the Windows build, the Wine prefix, initramfs, console log)
# MAKE_TEST_IMAGE  the vantor-make-test-image program of the calling build
# SIM_UHID         the vantor-sim-uhid program of the calling build
#
# vantor-flash.exe is cross-built in WORK_DIR/build-windows with the generated test image passed
# in explicitly (a test-image build refuses real devices, and to vantor-flash.exe the uhid device
# is a real one). That build never leaves WORK_DIR.
#
# Environment:
#   VANTOR_VM_FLASH_EXE      a vantor-flash.exe to use instead of building one (it must embed
#                            the test image as its firmware, not as a test-image build)
#   VANTOR_VM_KERNEL_DEB     a linux-image-*-amd64 .deb to use instead of fetching one
#   VANTOR_VM_KERNEL_CACHE   where fetched kernel packages are kept (default WORK_DIR/kernel)
#   VANTOR_VM_ONLY           run only one case (upgrade, removal, station)
#   VANTOR_VM_TIMEOUT        seconds before the VM is killed (default 900)
#
# Exit status: 0 all cases passed, 1 a case failed or the VM did not finish, 77 skipped (no QEMU,
# Wine, mingw-w64 or kernel package; under CI a failure, see tests/skip.sh).
set -u -o pipefail

SRC=${1:?source dir}
WORK=${2:?work dir}
MAKE_TEST_IMAGE=${3:?vantor-make-test-image}
SIM_UHID=${4:?vantor-sim-uhid}
CASES="upgrade removal station"

say() { echo "vm-wine: $*"; }
. "$SRC/tests/skip.sh"  # skip REASON: exit 77 (skipped), or 1 under CI

for tool in qemu-system-x86_64 dpkg-deb cpio gzip cmake wine wineboot wineserver apt-get; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
BUSYBOX=$(command -v busybox || true)
[ -n "$BUSYBOX" ] && ! ldd "$BUSYBOX" >/dev/null 2>&1 || skip "a static busybox is needed (busybox-static)"
[ -x "$SIM_UHID" ] || skip "no vantor-sim-uhid"

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
SRC=$(cd "$SRC" && pwd)

. "$SRC/tests/vm/vm-kernel.sh"
vm_kernel "${VANTOR_VM_KERNEL_CACHE:-$WORK/kernel}"

# --- vantor-flash.exe, built with the test image given explicitly.
IMAGE="$WORK/test_image.bin"
"$MAKE_TEST_IMAGE" "$IMAGE" || { say "cannot generate the test image"; exit 1; }
FLASH_EXE=${VANTOR_VM_FLASH_EXE:-}
if [ -z "$FLASH_EXE" ]; then
  TOOLCHAIN="$SRC/cmake/toolchains/mingw-w64-x86_64.cmake"
  [ -f "$TOOLCHAIN" ] || skip "no toolchain file for the Windows build"
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "mingw-w64 is not installed"
  BUILD="$WORK/build-windows"
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_FIRMWARE="$IMAGE" -DVANTOR_BUILD_TESTS=OFF \
      -DVANTOR_BUILD_BENCH=OFF -DVANTOR_BUILD_FUZZ=OFF >"$WORK/configure.log" 2>&1 ||
      { say "configure failed, see $WORK/configure.log"; exit 1; }
  fi
  cmake --build "$BUILD" -j2 --target vantor-flash >"$WORK/build.log" 2>&1 ||
    { say "build failed, see $WORK/build.log"; exit 1; }
  FLASH_EXE="$BUILD/cli/vantor-flash.exe"
fi
[ -f "$FLASH_EXE" ] || { say "no $FLASH_EXE"; exit 1; }
# The guest sees WORK_DIR at the same path through the shared root, except under the places it
# mounts afresh (its own /tmp, /run, /dev, /proc, /sys): what the guest reads (the programs, the
# udev package, the Wine prefix) then goes to a folder it can see.
case "$WORK/" in
  /tmp/* | /run/* | /dev/* | /proc/* | /sys/*)
    WORK=/var/tmp/vantor-vm-wine-$(id -u)
    say "the work folder is hidden from the guest; using $WORK for what the guest reads"
    mkdir -p "$WORK"
    ;;
esac
mkdir -p "$WORK/bin"
cp "$FLASH_EXE" "$WORK/bin/vantor-flash.exe"
cp "$SIM_UHID" "$WORK/bin/vantor-sim-uhid"
cp "$SRC/tests/vm/guest-wine.sh" "$SRC/tests/vm/guest-lib.sh" "$WORK/bin/"
cp "$IMAGE" "$WORK/bin/test_image.bin"
IMAGE="$WORK/bin/test_image.bin"
FLASH_EXE="$WORK/bin/vantor-flash.exe"
SIM_UHID="$WORK/bin/vantor-sim-uhid"

# --- The udev daemon for the guest (from Debian's package, unpacked in the guest).
UDEV_DEB=$(ls "$WORK"/udev_*.deb 2>/dev/null | head -1)
if [ -z "$UDEV_DEB" ]; then
  (cd "$WORK" && apt-get download udev >/dev/null 2>&1) || skip "the udev package cannot be fetched"
  UDEV_DEB=$(ls "$WORK"/udev_*.deb | head -1)
fi

# --- The Wine prefix, made here: Wine's HID bus reads hidraw (not SDL, not evdev input), and
# there is no display in the guest. The guest uses it copy-on-write.
PREFIX="$WORK/wineprefix"
if [ ! -f "$PREFIX/.vantor-ready" ]; then
  rm -rf "$PREFIX"
  cat >"$WORK/winebus.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\winebus]
"Enable SDL"=dword:00000000
"DisableInput"=dword:00000001

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"
REG
  (
    export WINEPREFIX="$PREFIX" WINEDEBUG=-all
    wineboot -i >"$WORK/wineboot.log" 2>&1 &&
      wine regedit /S "$WORK/winebus.reg" >>"$WORK/wineboot.log" 2>&1 &&
      wineserver -w
  ) || { say "cannot make the Wine prefix, see $WORK/wineboot.log"; exit 1; }
  touch "$PREFIX/.vantor-ready"
fi

cat >"$WORK/guest.env" <<ENV
FLASH_EXE='$FLASH_EXE'
SIM_UHID='$SIM_UHID'
IMAGE='$IMAGE'
UDEV_DEB='$UDEV_DEB'
ONLY='${VANTOR_VM_ONLY:-}'
ENV
[ -n "${VANTOR_VM_ONLY:-}" ] && CASES=$VANTOR_VM_ONLY

# --- The initramfs: busybox, the modules for 9p, the overlay and HID, and the init script.
ROOT="$WORK/initramfs"
rm -rf "$ROOT"
mkdir -p "$ROOT"/{bin,dev,proc,sys,tmp,lib/modules}
cp "$BUSYBOX" "$ROOT/bin/busybox"
ln -s busybox "$ROOT/bin/sh"
cp "$SRC/tests/vm/guest-wine-init.sh" "$ROOT/init"
chmod +x "$ROOT/init"
vm_modules "$ROOT" virtio_pci 9pnet_virtio 9p overlay evdev hid hid-generic uhid || exit 1
INITRD="$WORK/initramfs.cpio.gz"
(cd "$ROOT" && find . | cpio -o -H newc --quiet | gzip -1) >"$INITRD"

# --- Boot. "-smap": with it, QEMU 7.2's TCG makes the guest kernel oops in Wine's processes.
# One virtual CPU, as in the Linux VM test: the provider runs as soon as a report arrives.
LOG="$WORK/console.log"
say "booting (log: $LOG)"
start=$(date +%s)
timeout --kill-after=10 "${VANTOR_VM_TIMEOUT:-900}" qemu-system-x86_64 -accel tcg \
  -cpu max,-smap -smp 1 -m 2048 -nographic -no-reboot -kernel "$VMLINUZ" -initrd "$INITRD" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -append "console=ttyS0 panic=-1 loglevel=4 vantor.script=$WORK/bin/guest-wine.sh vantor.work=$WORK" \
  </dev/null | tee "$LOG" | grep --line-buffered -E '^(VMTEST|VMINFO)'
qemu_rc=$?
say "VM ran $(($(date +%s) - start)) s (qemu exit $qemu_rc)"

vm_verdict "$LOG" $CASES
