#!/bin/sh
# /init of the test VM: a busybox system with the HID modules, the uhid provider and
# vantor-flash. Runs each case and prints one line per case:
#   VMTEST <case> PASS|FAIL <detail>
# then VMTEST-END and powers off. Options come from the kernel command line:
#   vantor.fault=corrupt   the controller stores one flash byte wrongly (the upgrade must FAIL)
#   vantor.only=CASE       run only that case
#   vantor.seed=N          the seed of the station-pulls case's random choices
#   vantor.pulls=N         that case's number of trials (default 2)

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp
mount -t tmpfs tmpfs /tmp

. /lib/guest-lib.sh  # up cs result info waitfor await guest_upgrade guest_removal
echo "VMINFO booted uptime=$(up)"

FAULT=""
ONLY=""
SEED=1
PULLS=2
for arg in $(cat /proc/cmdline); do
  case "$arg" in
    vantor.fault=*) FAULT="${arg#vantor.fault=}" ;;
    vantor.only=*) ONLY="${arg#vantor.only=}" ;;
    vantor.seed=*) SEED="${arg#vantor.seed=}" ;;
    vantor.pulls=*) PULLS="${arg#vantor.pulls=}" ;;
  esac
done

# No udev here: load the modules by hand, dependencies first (the order file lists them so).
# Without hid-generic no driver binds to the uhid devices and no hidraw node appears.
for m in $(cat /lib/modules/order); do
  insmod "/lib/modules/$m" || echo "VMINFO insmod $m failed"
done
[ -c /dev/uhid ] || echo "VMINFO /dev/uhid missing"

IMAGE=/test_image.bin
SIM_UHID=vantor-sim-uhid
SIM_OPTIONS=""
[ "$FAULT" = corrupt ] && SIM_OPTIONS="--corrupt-flash-at 5000"

# Each case starts on an empty bus, so leftovers of the last one cannot be mistaken for its own.
want() {
  [ -z "$ONLY" ] || [ "$ONLY" = "$1" ] || return 1
  rm -f /tmp/*.out /tmp/*.err
  nodes_at_most 0 || echo "VMINFO hidraw nodes left over: $(ls /sys/class/hidraw)"
}

# Waiting for conditions rather than for time (each bounded, so that nothing hangs).
nodes() { ls /sys/class/hidraw 2>/dev/null | wc -l; }
# The kernel adds a uhid device's hidraw node shortly after the provider created it.
nodes_at_least() {
  _t=0
  while [ "$(nodes)" -lt "$1" ]; do
    [ $_t -ge 100 ] && return 1
    sleep 0.1
    _t=$((_t + 1))
  done
}
nodes_at_most() {
  _t=0
  while [ "$(nodes)" -gt "$1" ]; do
    [ $_t -ge 100 ] && return 1
    sleep 0.1
    _t=$((_t + 1))
  done
}

# An upgrade over hidraw: vantor-flash is started first and must learn of the arrival through
# libudev.
if want upgrade; then
  guest_upgrade upgrade 90 60 vantor-flash
fi

if want foreign; then
  # A mouse and a keyboard beside the controller: listed, not matched, not disturbing the job.
  vantor-sim-uhid --device mouse --lifetime-ms 100000 >/tmp/mouse.out 2>&1 &
  mpid=$!
  vantor-sim-uhid --device keyboard --lifetime-ms 100000 >/tmp/kbd.out 2>&1 &
  kpid=$!
  nodes_at_least 2
  vantor-flash --list >/tmp/list.out 2>&1
  lrc=$?
  if [ $lrc -eq 0 ] && grep -q "046d:c077" /tmp/list.out && grep -q "413c:2107" /tmp/list.out &&
     ! grep -q "controller: upgrade" /tmp/list.out; then
    result foreign-list PASS "$(grep -c hidraw /tmp/list.out) interfaces listed, none matched"
    sed 's/^/VMINFO list: /' /tmp/list.out
  else
    result foreign-list FAIL "exit=$lrc"
    cat /tmp/list.out
  fi
  # The failed opening with only foreign interfaces present.
  vantor-hidraw-probe open 5 >/tmp/probe.out 2>&1
  prc=$?
  if [ $prc -eq 3 ]; then
    result failed-open PASS "$(grep failed-open /tmp/probe.out | sed 's/^probe: //')"
  else
    result failed-open FAIL "exit=$prc $(cat /tmp/probe.out)"
  fi
  vantor-hidraw-probe costs 20 >/tmp/probe.out 2>&1
  echo "VMINFO $(cat /tmp/probe.out)"
  guest_upgrade foreign-upgrade 90 60 vantor-flash
  kill $mpid $kpid 2>/dev/null
  waitfor $mpid 5
  waitfor $kpid 5
fi

if want hotplug; then
  # Notifications: a keyboard present before the watch starts and removed during it, then the
  # controller and a mouse that come and go. Each removal must carry its arrival's (or listed)
  # path, and only the controller's path passes the upgrade path test.
  vantor-sim-uhid --device keyboard --lifetime-ms 30000 >/tmp/kbd.out 2>&1 &
  kpid=$!
  nodes_at_least 1
  vantor-hidraw-probe watch 8 >/tmp/watch.out 2>&1 &
  wpid=$!
  await /tmp/watch.out "probe: watching" 30
  vantor-sim-uhid --device upgrade --lifetime-ms 1500 >/tmp/sim.out 2>&1 &
  spid=$!
  vantor-sim-uhid --device mouse --lifetime-ms 1500 >/tmp/mouse.out 2>&1 &
  mpid=$!
  kill $kpid
  waitfor $kpid 5
  waitfor $wpid 20
  waitfor $spid 5
  waitfor $mpid 5
  h=/tmp/watch.out
  if grep -q "arrivals=1 removals=1 upgrade=1 listed=0 opened=1 path=.*VID_1D79&PID_05C5#/dev/hidraw" $h &&
     grep -q "arrivals=1 removals=1 upgrade=0 listed=0 opened=1 path=.*VID_046D&PID_C077#" $h &&
     grep -q "arrivals=0 removals=1 upgrade=0 listed=1 opened=0 path=.*VID_413C&PID_2107#" $h &&
     [ "$(grep -c hotplug $h)" -eq 3 ]; then
    result hotplug PASS "arrival and removal paths agree for 3 interfaces"
    sed "s/^probe: /VMINFO /" $h
  else
    result hotplug FAIL "$(grep -c hotplug $h) paths"
    cat $h
  fi
fi

if want switch; then
  # The mode-switch interface: vantor-flash sends Get Version and Begin Download (report id 3);
  # the controller comes back under the upgrade identity, and vantor-flash, still waiting for
  # it, upgrades it: exit 0 only after PASS.
  vantor-sim-uhid --device switch --reenumerate --lifetime-ms 150000 >/tmp/sim.out 2>&1 &
  spid=$!
  nodes_at_least 1
  timeout 150 vantor-flash --timeout 60 >/tmp/flash.out 2>/tmp/flash.err
  frc=$?
  await /tmp/sim.out "created upgrade" 10 && nodes_at_least 1
  vantor-flash --list >/tmp/list.out 2>&1
  kill $spid 2>/dev/null
  waitfor $spid 10
  # Get Version goes out with report id 0, Begin Download with report id 3, both 32 bytes long,
  # and the device receives them as written.
  if [ $frc -eq 0 ] && grep -q "mode switch requested" /tmp/sim.out &&
     grep -q "restarting into its upgrade mode" /tmp/flash.out &&
     grep -q "^status: PASS$" /tmp/flash.out &&
     grep -q "output report of 32 bytes, byte 0 = 00, byte 1 = CD" /tmp/sim.out &&
     grep -q "output report of 32 bytes, byte 0 = 03, byte 1 = CD" /tmp/sim.out &&
     grep -q "controller: upgrade interface" /tmp/list.out; then
    result switch PASS "exit=$frc, Begin Download with report id 3 in 32 bytes, re-enumerated as upgrade and upgraded"
  else
    result switch FAIL "exit=$frc"
    tail -5 /tmp/flash.out; tail -5 /tmp/flash.err; cat /tmp/sim.out /tmp/list.out
  fi
fi

if want collections; then
  # A controller whose node carries a second top-level collection ahead of its own (a gamepad,
  # after re-enumeration a mouse) and streams that collection's input ahead of every reply: each
  # collection is listed as an interface of its own, the jobs open the controller's collection,
  # and its reads pass over the other collection's reports.
  rm -f /tmp/sim.out
  vantor-sim-uhid --device switch-gamepad --reenumerate --exit-when-done --expect-image $IMAGE \
    --lifetime-ms 120000 >/tmp/sim.out 2>&1 &
  spid=$!
  nodes_at_least 1
  vantor-flash --list >/tmp/list1.out 2>&1
  # One run: the mode switch, then, once the controller is back under its upgrade identity, the
  # upgrade. The re-enumerated node is listed while the job runs.
  timeout 180 vantor-flash >/tmp/flash1.out 2>/tmp/flash1.err &
  fpid=$!
  await /tmp/sim.out "created upgrade-mouse" 60 && nodes_at_least 1
  vantor-flash --list >/tmp/list2.out 2>&1
  waitfor $fpid 170
  wait $fpid
  frc1=$?
  waitfor $spid 10
  sim=$(grep uhid-result /tmp/sim.out)
  if [ $frc1 -eq 0 ] &&
     [ "$(grep -c 'VID_0738&PID_2217&Col0[12]#/dev/hidraw' /tmp/list1.out)" -eq 2 ] &&
     grep -q "0738:2217  usage ff00:0001  input 32  output 32  controller: mode-switch interface" /tmp/list1.out &&
     [ "$(grep -c 'VID_1D79&PID_05C5&Col0[12]#/dev/hidraw' /tmp/list2.out)" -eq 2 ] &&
     grep -q "1d79:05c5  usage 000c:0001  input 65  output 65  controller: upgrade interface" /tmp/list2.out &&
     grep -q "output report of 32 bytes, byte 0 = 03, byte 1 = CD" /tmp/sim.out &&
     echo "$sim" | grep -q "fileok=1" && echo "$sim" | grep -q "flash=match" &&
     ! echo "$sim" | grep -q "streamed=0" &&
     grep -q "restarting into its upgrade mode" /tmp/flash1.out &&
     grep -q "Firmware update is successful" /tmp/flash1.out; then
  result collections PASS "two interfaces per node, mode switch and upgrade through the right one: $sim"
    sed 's/^/VMINFO list: /' /tmp/list1.out /tmp/list2.out
  else
    result collections FAIL "exit=$frc1 $sim"
    cat /tmp/list1.out /tmp/list2.out; tail -5 /tmp/flash1.out /tmp/flash1.err; cat /tmp/sim.out
  fi
fi

# The cable is pulled during the transfer: the job must end FAIL at once.
if want removal; then
  guest_removal removal 60 3000 vantor-flash
fi

if want wrong-page; then
  # Right ids, wrong usage page: listed but not matched; the opening finds nothing.
  vantor-sim-uhid --device wrong-page --lifetime-ms 30000 >/tmp/sim.out 2>&1 &
  spid=$!
  nodes_at_least 1
  vantor-flash --list >/tmp/list.out 2>&1
  vantor-hidraw-probe open 1 >/tmp/probe.out 2>&1
  prc=$?
  kill $spid 2>/dev/null
  waitfor $spid 10
  if [ $prc -eq 3 ] && grep -q "1d79:05c5  usage ff00:0001" /tmp/list.out &&
     ! grep -q "controller: upgrade" /tmp/list.out; then
    result wrong-page PASS "listed, not matched, opening failed"
  else
    result wrong-page FAIL "probe exit=$prc"
    cat /tmp/list.out /tmp/probe.out
  fi
fi

if want permissions; then
  # An ordinary user, no udev rule: the nodes are root's (0600), so vantor-flash must say how to
  # get access instead of waiting in silence.
  vantor-sim-uhid --device upgrade --lifetime-ms 30000 >/tmp/sim.out 2>&1 &
  spid=$!
  nodes_at_least 1
  su user -s /bin/sh -c "/bin/vantor-flash --list" >/tmp/list.out 2>&1
  su user -s /bin/sh -c "/bin/vantor-flash --timeout 5 -v" >/tmp/flash.out 2>/tmp/flash.err
  frc=$?
  kill $spid 2>/dev/null
  waitfor $spid 10
  # The wait gives up after 5 s (exit 3); -v shows the refusal in the debug output.
  if grep -q "permission denied" /tmp/list.out && grep -q "70-vantor.rules" /tmp/list.out &&
     grep -q "70-vantor.rules" /tmp/flash.out && grep -qi "permission denied" /tmp/flash.err &&
     [ $frc -eq 3 ]; then
    result permissions PASS "denied access reported with the udev rule (job: exit $frc)"
  else
    result permissions FAIL "exit=$frc"
    cat /tmp/list.out /tmp/flash.out /tmp/flash.err
  fi
fi

if want hidraw; then
  # The backend on its own: cancelling a blocked read, and the round trip through the kernel.
  vantor-sim-uhid --device upgrade --lifetime-ms 60000 >/tmp/sim.out 2>&1 &
  spid=$!
  nodes_at_least 1
  vantor-hidraw-probe cancel >/tmp/probe.out 2>&1
  crc=$?
  if [ $crc -eq 0 ]; then
    result cancel PASS "$(sed 's/^probe: //' /tmp/probe.out)"
  else
    result cancel FAIL "$(cat /tmp/probe.out)"
  fi
  vantor-hidraw-probe roundtrip 500 >/tmp/probe.out 2>&1
  rrc=$?
  if [ $rrc -eq 0 ]; then
    result roundtrip PASS "$(sed 's/^probe: //' /tmp/probe.out)"
  else
    result roundtrip FAIL "$(cat /tmp/probe.out)"
  fi
  kill $spid 2>/dev/null
  waitfor $spid 10
fi

# The station: four controllers at once, each on a port of its own (HID_PHYS), one arriving in
# its mode-switch identity and one storing a wrong flash byte. Three PASS with the flash equal to
# the image, one FAIL, four log lines; the mode-switch one goes on on its port in the same line.
if want station; then
  for n in 1 2 3 4; do rm -f /tmp/st$n.out; done
  rm -f /tmp/station.jsonl
  vantor-flash --station --count 4 --timeout 30 --log /tmp/station.jsonl \
    >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  sleep 1
  vantor-sim-uhid --device upgrade --phys vm-port-1 --exit-when-done --expect-image "$IMAGE" \
    --lifetime-ms 200000 >/tmp/st1.out 2>&1 &
  p1=$!
  vantor-sim-uhid --device switch --reenumerate --phys vm-port-2 --exit-when-done \
    --expect-image "$IMAGE" --lifetime-ms 200000 >/tmp/st2.out 2>&1 &
  p2=$!
  vantor-sim-uhid --device upgrade --phys vm-port-3 --corrupt-flash-at 5000 \
    --expect-image "$IMAGE" --lifetime-ms 200000 >/tmp/st3.out 2>&1 &
  p3=$!
  vantor-sim-uhid --device upgrade --phys vm-port-4 --exit-when-done --expect-image "$IMAGE" \
    --lifetime-ms 200000 >/tmp/st4.out 2>&1 &
  p4=$!
  waitfor $fpid 200
  frc=$?
  kill $p3 2>/dev/null
  for p in $p1 $p2 $p3 $p4; do waitfor $p 20; done
  lines=$(grep -c '^{' /tmp/station.jsonl 2>/dev/null)
  ok=1
  for n in 1 2 4; do
    grep uhid-result /tmp/st$n.out | grep -q "fileok=1.*flash=match" || ok=0
    grep -q "\"port\":\"vm-port-$n\".*\"result\":\"PASS\"" /tmp/station.jsonl || ok=0
  done
  grep uhid-result /tmp/st3.out | grep -q "fileok=0" || ok=0
  grep -q '"port":"vm-port-3".*"result":"FAIL"' /tmp/station.jsonl || ok=0
  grep -q '"port":"vm-port-2","path":"[^"]*VID_1D79&PID_05C5[^"]*","arrived_as":"mode switch","switched":true' \
    /tmp/station.jsonl || ok=0
  grep -q "3 passed, 1 failed: vm-port-3" /tmp/flash.out || ok=0
  if [ $frc -eq 1 ] && [ "$lines" = 4 ] && [ $ok -eq 1 ]; then
    result station PASS "exit=$frc, 4 controllers at once: 3 PASS with the image, 1 FAIL, 4 log lines"
  else
    result station FAIL "exit=$frc lines=$lines"
    sed 's/^/VMINFO log: /' /tmp/station.jsonl
    tail -12 /tmp/flash.out | sed 's/^/VMINFO flash: /'
    tail -5 /tmp/flash.err | sed 's/^/VMINFO flash stderr: /'
    for n in 1 2 3 4; do grep uhid-result /tmp/st$n.out | sed "s/^/VMINFO sim$n: /"; done
  fi
fi

# A station killed outright mid-run: the line of every controller that had ended is whole, and
# nothing else is logged. The second controller arrives in its mode-switch identity and is killed
# mid-transfer in its upgrade mode. Then a station started while both are still attached takes
# each of them once: the first again, and the one left in its upgrade mode, whose flash then
# holds the image.
if want station-kill; then
  t0=$(cs)
  rm -rf /tmp/station.jsonl /tmp/station2.jsonl /tmp/rec
  mkdir /tmp/rec
  vantor-flash --station --log /tmp/station.jsonl --record-dir /tmp/rec \
    >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  sleep 1
  vantor-sim-uhid --device upgrade --phys vm-port-1 --expect-image "$IMAGE" \
    --lifetime-ms 200000 >/tmp/st1.out 2>&1 &
  p1=$!
  await /tmp/station.jsonl "PASS" 120
  vantor-sim-uhid --device switch --reenumerate --phys vm-port-2 --expect-image "$IMAGE" \
    --lifetime-ms 200000 >/tmp/st2.out 2>&1 &
  p2=$!
  # Mid-transfer of the second controller after its switch: 400 of its 2,254 data packets
  # recorded as written.
  ok=1
  await_count "/tmp/rec/*vm-port-2*" '"data":"00da' 400 90 || { ok=0; info "station-kill: no transfer seen"; }
  kill -9 $fpid
  wait $fpid 2>/dev/null
  lines=$(wc -l </tmp/station.jsonl)
  last=$(tail -c 2 /tmp/station.jsonl | od -An -c | tr -d ' ')
  [ "$lines" = 1 ] && grep '^{.*"port":"vm-port-1"' /tmp/station.jsonl | grep -q '"result":"PASS"' &&
    [ "$last" = '}\n' ] || ok=0
  grep -q "uhid: mode switch requested" /tmp/st2.out || ok=0

  # The next station, with both controllers attached before it starts; it stops 5 s after the
  # last job ended, time for a controller taken twice to show.
  t1=$(cs)
  vantor-flash --station --timeout 5 --log /tmp/station2.jsonl >/tmp/flash2.out 2>/tmp/flash2.err &
  f2=$!
  waitfor $f2 150
  f2rc=$?
  kill $p1 $p2 2>/dev/null
  for p in $p1 $p2; do waitfor $p 20; done
  lines2=$(grep -c '^{.*}$' /tmp/station2.jsonl 2>/dev/null)
  for n in 1 2; do
    grep uhid-result /tmp/st$n.out | grep -q "fileok=1.*flash=match" || ok=0
    [ "$(grep -c "^vm-port-$n: Connected" /tmp/flash2.out)" = 1 ] || ok=0
    grep "\"port\":\"vm-port-$n\"" /tmp/station2.jsonl | grep -q '"result":"PASS"' || ok=0
  done
  grep '"port":"vm-port-2"' /tmp/station2.jsonl | grep -q '"arrived_as":"upgrade"' || ok=0
  if [ $ok -eq 1 ] && [ $f2rc -eq 0 ] && [ "$lines2" = 2 ]; then
    result station-kill PASS "killed mid-transfer: the ended controller's line is whole, nothing else; the next station took both attached controllers once, the one left in its upgrade mode upgraded to the image ($(( (t1 - t0) / 100 )) s + $(( ($(cs) - t1) / 100 )) s)"
  else
    result station-kill FAIL "lines=$lines last=$last next station: exit=$f2rc lines=$lines2"
    sed 's/^/VMINFO log: /' /tmp/station.jsonl
    tail -5 /tmp/flash.out | sed 's/^/VMINFO flash: /'
    sed 's/^/VMINFO log2: /' /tmp/station2.jsonl
    tail -8 /tmp/flash2.out | sed 's/^/VMINFO flash2: /'
    tail -5 /tmp/flash2.err | sed 's/^/VMINFO flash2 stderr: /'
    for n in 1 2; do grep uhid-result /tmp/st$n.out | sed "s/^/VMINFO sim$n: /"; done
  fi
fi

# Sixteen controllers at once, one of them pulled: in each trial a controller chosen at random is
# unplugged (its uhid device destroyed) at a random write of its transfer. The other 15 PASS with
# their flash equal to the image; the pulled one FAILs at once (its job ends well before the 60 s
# of silence would end it) with the reason word "removed"; the log has 16 lines.
# pull_trial TRIAL PORT WRITE: prints one VMINFO line; returns 1 when the trial failed.
pull_trial() {
  local t=$1 k=$2 w=$3 n opt pids fpid frc lines delay ok t0 line
  rm -f /tmp/station.jsonl /tmp/st*.out /tmp/flash.out /tmp/flash.err
  t0=$(cs)
  vantor-flash --station --count 16 --timeout 60 -v --log /tmp/station.jsonl \
    >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  sleep 1
  pids=""
  for n in $(seq 16); do
    opt="--exit-when-done"
    [ "$n" -eq "$k" ] && opt="--unplug-at-write $w"
    # shellcheck disable=SC2086  # opt holds separate options
    vantor-sim-uhid --device upgrade --phys "vm-port-$n" $opt --expect-image "$IMAGE" \
      --lifetime-ms 300000 >"/tmp/st$n.out" 2>&1 &
    pids="$pids $!"
  done
  waitfor $fpid 400
  frc=$?
  for n in $pids; do waitfor "$n" 20; done
  lines=$(grep -c '^{.*}$' /tmp/station.jsonl 2>/dev/null)
  line=$(grep "\"port\":\"vm-port-$k\"" /tmp/station.jsonl)
  # From the removal (the provider's clock reading after destroying the device) to the end of
  # the pulled controller's job (its start and length in the log), in ms: both on the guest's
  # clock, to the second of the day.
  delay=$( (sed -n 's/.*removed at \([0-9.]*\) s UTC.*/\1/p' "/tmp/st$k.out"
            echo "$line" | sed -n 's/.*"start":"[^T]*T\([0-9:.]*\)Z","seconds":\([0-9.]*\).*/\1 \2/p') |
    awk 'NR == 1 { u = $1 % 86400 }
         NR == 2 { split($1, h, ":"); e = h[1] * 3600 + h[2] * 60 + h[3] + $2
                   d = e - u; if (d < -43200) d += 86400; printf "%d", d * 1000 + (d < 0 ? -0.5 : 0.5) }')
  ok=1
  for n in $(seq 16); do
    [ "$n" -eq "$k" ] && continue
    grep uhid-result "/tmp/st$n.out" | grep -q "fileok=1.*flash=match" || ok=0
    grep "\"port\":\"vm-port-$n\"" /tmp/station.jsonl | grep -q '"result":"PASS"' || ok=0
  done
  grep -q "unplugged at write $w," "/tmp/st$k.out" || ok=0
  echo "$line" | grep -q '"result":"FAIL".*"reason_word":"removed"' || ok=0
  # Never before the removal (but for the log's rounding to the ms), and at most 15 s after it:
  # a quarter of the 60 s of silence after which a job fails a controller that went quiet without
  # its writes failing. (Alone, such a job ends 10-50 ms after the removal; here the one virtual
  # CPU is shared by 16 jobs and 15 providers, and under TCG on a busy host the job's end came
  # 0.1-11 s after it.)
  [ -n "$delay" ] && [ "$delay" -ge -2 ] && [ "$delay" -le 15000 ] || ok=0
  if [ $frc -eq 1 ] && [ "$lines" = 16 ] && [ $ok -eq 1 ]; then
    info "station-pulls trial $t: PASS port vm-port-$k pulled at write $w, FAIL removed ${delay} ms after the removal, 15 PASS with the image, 16 lines, $((($(cs) - t0) / 100)) s"
    return 0
  fi
  info "station-pulls trial $t: FAIL port vm-port-$k pulled at write $w: exit=$frc lines=$lines delay=${delay:-none} ms, $((($(cs) - t0) / 100)) s"
  info "station-pulls pulled line: $line"
  grep "vm-port-$k" /tmp/flash.err | tail -15 | sed 's/^/VMINFO flash -v: /'
  grep -v "\"port\":\"vm-port-$k\"" /tmp/station.jsonl | grep -v '"result":"PASS"' |
    sed 's/^/VMINFO log: /'
  tail -4 /tmp/flash.out | sed 's/^/VMINFO flash: /'
  for n in $(seq 16); do
    grep uhid-result "/tmp/st$n.out" | grep -v "fileok=1.*flash=match" | sed "s/^/VMINFO sim$n: /"
  done
  return 1
}

if want station-pulls; then
  echo "VMINFO station-pulls: seed $SEED, $PULLS trials"
  t0=$(cs)
  passed=0
  # Each trial's port (1-16) and write: from the 8th to the 2,257th of the 2,263 writes of an
  # upgrade, so the transfer of the image's 2,254 data packets is under way.
  # shellcheck disable=SC2013  # one word TRIAL:PORT:WRITE per trial
  for tkw in $(awk -v s="$SEED" -v n="$PULLS" 'BEGIN { srand(s)
      for (i = 1; i <= n; i++) print i ":" 1 + int(rand() * 16) ":" 8 + int(rand() * 2250) }'); do
    # shellcheck disable=SC2046  # TRIAL:PORT:WRITE split into three
    pull_trial $(echo "$tkw" | tr ':' ' ') && passed=$((passed + 1))
  done
  if [ $passed -eq "$PULLS" ]; then
    result station-pulls PASS "$passed of $PULLS trials: 16 controllers at once, the pulled one FAIL removed, 15 PASS with the image, 16 log lines (seed $SEED, $((($(cs) - t0) / 100)) s)"
  else
    result station-pulls FAIL "$passed of $PULLS trials passed (seed $SEED, $((($(cs) - t0) / 100)) s)"
  fi
fi

# Kernel warnings of the HID layer (a full uhid output queue drops reports, for instance).
dmesg | grep -iE 'uhid|hid|hidraw' | grep -iE 'queue|full|overflow|error|fail|warn' | sed 's/^/VMINFO kernel: /'
echo "VMINFO done uptime=$(up)"
echo "VMTEST-END"
sync
poweroff -f
