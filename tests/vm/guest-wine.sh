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

# up cs result info waitfor await guest_upgrade guest_removal
. "$(dirname "$0")/guest-lib.sh"
SIM_OPTIONS=""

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

# A full upgrade with the controller arriving after the tool started.
if want upgrade; then
  heartbeat upgrade &
  hpid=$!
  if ! guest_upgrade upgrade 400 400 wine "$FLASH_EXE" -v; then
    # Whether Wine's HID bus has the controller at all, or only the notification went missing.
    timeout 120 wine "$FLASH_EXE" --list >/tmp/list-after.out 2>&1
    tr -d '\r' </tmp/list-after.out | sed 's/^/VMINFO list after: /'
  fi
  kill $hpid
  settle
fi

# The cable is pulled during the transfer: the job must end FAIL at once.
if want removal; then
  guest_removal removal 300 5000 wine "$FLASH_EXE" -v
fi

# The station: four controllers at once, the fourth through the mode switch. Wine's HID bus tells
# no place for a device, so each port is the interface's own path, which the arrival notice
# spells in upper case and the listing in lower case: each job must still find its controller.
# The switched controller comes back as a new interface at a port never seen, and the only port
# awaiting a return takes it. Its mode-switch interface is unnumbered: Windows (and Wine) pass
# the Get Version written with report id 0 and the Begin Download with id 3 to such a
# collection, where a numbered one would refuse the first. Each must PASS with the flash equal
# to the image, on a port of its own, with one log line naming the interface it opened last.
if want station; then
  heartbeat station &
  hpid=$!
  for n in 1 2 3 4; do rm -f /tmp/st$n.out; done
  rm -f /tmp/station.jsonl /tmp/flash.out /tmp/flash.err
  t0=$(cs)
  wine "$FLASH_EXE" --station --count 4 --timeout 120 --log 'Z:\tmp\station.jsonl' -v \
    >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  sleep 5
  pids=""
  for n in 1 2 3 4; do
    device=(--device upgrade)
    [ $n = 4 ] && device=(--device switch-unnumbered --reenumerate)
    "$SIM_UHID" "${device[@]}" --exit-when-done --expect-image "$IMAGE" --lifetime-ms 400000 \
      >/tmp/st$n.out 2>&1 &
    pids="$pids $!"
  done
  waitfor $fpid 400
  frc=$?
  for p in $pids; do waitfor "$p" 20; done
  kill $hpid
  secs=$(( ($(cs) - t0) / 100 ))
  tr -d '\r' </tmp/station.jsonl >/tmp/station.log 2>/dev/null
  lines=$(grep -c '^{' /tmp/station.log)
  ports=$(sed -n 's/.*"port":"\([^"]*\)".*/\1/p' /tmp/station.log | sort -u | wc -l)
  ok=1
  for n in 1 2 3 4; do
    grep uhid-result /tmp/st$n.out | grep -q "fileok=1.*flash=match" || ok=0
  done
  grep uhid-result /tmp/st4.out | grep -q "switch=1" || ok=0
  [ "$(grep -c '"path":"[^"]*vid_1d79&pid_05c5[^"]*".*"result":"PASS"' /tmp/station.log)" = 4 ] ||
    ok=0
  # The switched one: followed on the port of its mode-switch interface, one line.
  [ "$(grep -ic '"port":"[^"]*vid_0738&pid_2217[^"]*".*"switched":true' /tmp/station.log)" = 1 ] ||
    ok=0
  # Every -v line is headed by the interface of its job.
  grep -q '^: ' /tmp/flash.err && ok=0
  grep -q "4 passed, 0 failed" /tmp/flash.out || ok=0
  if [ $frc -eq 0 ] && [ "$lines" = 4 ] && [ "$ports" = 4 ] && [ $ok -eq 1 ]; then
    result station PASS "exit=$frc, 4 controllers at once, one through the mode switch: 4 PASS on 4 ports, 4 log lines, ${secs} s"
  else
    result station FAIL "exit=$frc lines=$lines ports=$ports ${secs} s"
    sed 's/^/VMINFO log: /' /tmp/station.log
    tr -d '\r' </tmp/flash.out | tail -12 | sed 's/^/VMINFO flash: /'
    tr -d '\r' </tmp/flash.err | grep -v '^$' | tail -8 | sed 's/^/VMINFO flash stderr: /'
    for n in 1 2 3 4; do grep uhid-result /tmp/st$n.out | sed "s/^/VMINFO sim$n: /"; done
  fi
  settle
fi

wineserver -k
info "done uptime=$(up)"
