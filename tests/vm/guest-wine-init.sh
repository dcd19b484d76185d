#!/bin/sh
# /init of the VM that runs the Windows build under Wine: a busybox initramfs that mounts the
# host's root (shared read-only over 9p) under a tmpfs overlay, so the guest has a whole userland
# with Wine in it and may write anywhere without touching the host, then runs the cases
# (guest-wine.sh, named on the kernel command line) in a chroot there and powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "VMINFO booted uptime=$(cut -d' ' -f1 /proc/uptime)"

SCRIPT=""
WORK=""
for arg in $(cat /proc/cmdline); do
  case "$arg" in
    vantor.script=*) SCRIPT="${arg#vantor.script=}" ;;
    vantor.work=*) WORK="${arg#vantor.work=}" ;;
  esac
done

for m in $(cat /lib/modules/order); do
  insmod "/lib/modules/$m" || echo "VMINFO insmod $m failed"
done

fail() {
  echo "VMINFO $*"
  echo "VMTEST-END"
  poweroff -f
}
mkdir -p /host /rw /root
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /host ||
  fail "cannot mount the host's root"
mount -t tmpfs -o size=1200m tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /root ||
  fail "cannot put the overlay on the host's root"
mount --move /proc /root/proc
mount --move /sys /root/sys
mount --move /dev /root/dev
mkdir -p /root/dev/pts /root/dev/shm
mount -t devpts devpts /root/dev/pts
mount -t tmpfs tmpfs /root/dev/shm
mount -t tmpfs tmpfs /root/tmp
mount -t tmpfs tmpfs /root/run

chroot /root /bin/bash "$SCRIPT" "$WORK"
echo "VMTEST-END"
sync
poweroff -f
