#!/bin/bash
# The cases of the Windows build on a real kernel HID device, run in the guest (in a chroot on the
# host's root, see guest-wine-init.sh): vantor-flash.exe under Wine, whose HID bus reads the
# kernel's hidraw nodes, against the simulated controller served through /dev/uhid. Prints one
# line per case, VMTEST <case> PASS|FAIL <detail>. vantor-flash.exe runs with -v, so its
# diagnostics (the failing call, the path, the system's text) are in the log.
#
#   guest-wine.sh WORK    WORK/guest.env names the programs, the image and the Wine prefix
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
WORK=$1
. "$WORK/guest.env"  # FLASH_EXE SIM_UHID IMAGE UDEV_DEB ONLY

up() { cut -d' ' -f1 /proc/uptime; }
cs() { up | tr -d '.'; }  # hundredths of a second since boot
result() { echo "VMTEST $1 $2 $3"; }
info() { echo "VMINFO $*"; }

# Deadlines are on the guest's clock: under emulation a "sleep 0.1" loop runs much slower than
# its count of sleeps says.
# waitfor PID SECONDS: the exit status of PID, or 124 after killing it when it ran too long.
waitfor() {
  local end=$(($(cs) + $2 * 100))
  while kill -0 "$1" 2>/dev/null; do
    if [ "$(cs)" -ge $end ]; then
      kill -9 "$1" 2>/dev/null
      wait "$1" 2>/dev/null
      return 124
    fi
    sleep 0.2
  done
  wait "$1"
}
# await FILE TEXT SECONDS: until FILE holds TEXT.
await() {
  local end=$(($(cs) + $3 * 100))
  until grep -q "$2" "$1" 2>/dev/null; do
    [ "$(cs)" -ge $end ] && return 1
    sleep 0.2
  done
}
want() { [ -z "$ONLY" ] || [ "$ONLY" = "$1" ]; }
# Every 30 s, the last line vantor-flash.exe printed (a slow emulated run shows it is moving).
heartbeat() {
  while sleep 30; do
    info "$1 at $(up) s: $(tr -d '\r' </tmp/flash.out 2>/dev/null | tail -1 | tail -c 120)"
    ps -eo pcpu,comm --sort=-pcpu | sed -n 2,4p | tr '\n' ' ' | sed 's/^/VMINFO busiest: /;s/$/\n/' 
  done
}

# A udev daemon: Wine's HID bus hears of hidraw nodes that come and go only through it. The
# package is unpacked aside (unpacked onto / it would replace the /bin symlink of a merged /usr)
# with its rules put in place; udevadm runs as the daemon under that name.
mkdir -p /opt/udev /run/udev
dpkg-deb -x "$UDEV_DEB" /opt/udev || info "cannot unpack $UDEV_DEB"
cp -r /opt/udev/lib/udev /usr/lib/
mkdir -p /usr/lib/systemd
ln -sf /opt/udev/bin/udevadm /usr/lib/systemd/systemd-udevd
/usr/lib/systemd/systemd-udevd --daemon || info "systemd-udevd did not start"

# The prefix was made on the host (winebus reads hidraw, no SDL, no display driver); the overlay
# makes it writable here. One persistent wineserver, and Wine's services started away from any
# output that a case waits on, so that each program starts warm.
export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all HOME=/root
t0=$(cs)
wineserver -p
wine cmd.exe /c exit >/tmp/wine-start.log 2>&1
info "Wine started in $(( ($(cs) - t0) * 10 )) ms"

# What the Windows build lists before any controller is there (Wine's own devices, if any).
timeout 300 wine "$FLASH_EXE" --list >/tmp/list.out 2>&1
info "vantor-flash.exe --list: exit $? at $(up) s"
tr -d '\r' </tmp/list.out | sed 's/^/VMINFO list: /'

# Until the controller has gone and Wine has heard of it, no case begins.
settle() { sleep 2; }

# A full upgrade with the controller arriving after the tool started; the provider compares the
# flash with the image byte for byte.
if want upgrade; then
  rm -f /tmp/flash.out /tmp/flash.err /tmp/sim.out
  t0=$(cs)
  wine "$FLASH_EXE" -v >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  heartbeat upgrade &
  hpid=$!
  await /tmp/flash.out "Waiting for the controller" 180 || info "no waiting line"
  info "upgrade: vantor-flash.exe waiting after $(( ($(cs) - t0) * 10 )) ms; the controller arrives"
  tw=$(cs)
  "$SIM_UHID" --device upgrade --exit-when-done --expect-image "$IMAGE" --lifetime-ms 400000 \
    >/tmp/sim.out 2>&1 &
  spid=$!
  waitfor $fpid 400
  frc=$?
  waitfor $spid 20
  kill $hpid
  sim=$(grep uhid-result /tmp/sim.out)
  secs=$(( ($(cs) - tw) / 100 ))
  waited=0
  grep -q "Waiting for the controller" /tmp/flash.out && grep -q "Connected" /tmp/flash.out &&
    waited=1
  if [ $frc -eq 0 ] && [ $waited -eq 1 ] && echo "$sim" | grep -q "fileok=1" &&
     echo "$sim" | grep -q "flash=match" && grep -q "Firmware update is successful" /tmp/flash.out
  then
    result upgrade PASS "exit=$frc seconds-after-arrival=$secs $sim"
  else
    result upgrade FAIL "exit=$frc waited=$waited seconds=$secs $sim"
    # Whether Wine's HID bus has the controller at all, or only the notification went missing.
    timeout 120 wine "$FLASH_EXE" --list >/tmp/list-after.out 2>&1
    tr -d '\r' </tmp/list-after.out | sed 's/^/VMINFO list after: /' 
    tr -d '\r' </tmp/flash.out | tail -8
    tr -d '\r' </tmp/flash.err | tail -15
    tail -5 /tmp/sim.out
  fi
  settle
fi

# The cable is pulled during the transfer: the job must end FAIL at once.
if want removal; then
  rm -f /tmp/flash.out /tmp/flash.err /tmp/sim.out
  wine "$FLASH_EXE" -v >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  await /tmp/flash.out "Waiting for the controller" 180 || info "no waiting line"
  info "removal: vantor-flash.exe waiting; the controller arrives"
  "$SIM_UHID" --device upgrade --unplug-at-write 400 --lifetime-ms 400000 >/tmp/sim.out 2>&1 &
  spid=$!
  waitfor $spid 300
  t_unplug=$(cs)
  waitfor $fpid 60
  frc=$?
  delay=$(( ($(cs) - t_unplug) * 10 ))
  if [ $frc -eq 1 ] && grep -q "unplugged at write 400" /tmp/sim.out && [ $delay -le 5000 ] &&
     grep -q "FAIL" /tmp/flash.out; then
    result removal PASS "exit=$frc ended ${delay} ms after the unplug"
  else
    result removal FAIL "exit=$frc ended ${delay} ms after the unplug"
  fi
  tr -d '\r' </tmp/flash.out | tail -4 | sed 's/^/VMINFO flash: /'
  tr -d '\r' </tmp/flash.err | grep -v "^$" | tail -6 | sed 's/^/VMINFO flash stderr: /'
  tail -3 /tmp/sim.out | sed 's/^/VMINFO sim: /'
fi

wineserver -k
info "done uptime=$(up)"
