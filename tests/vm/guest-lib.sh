# shellcheck shell=sh disable=SC3043  # busybox sh and bash both have "local"
# Shared by the scripts that run in the VM guests (sourced: by guest-init.sh under busybox sh, by
# guest-wine.sh under bash): the guest's clock, bounded waits, the result lines, and the cases
# every guest runs against the uhid provider, whatever runs vantor-flash there.
#
# The cases use the caller's SIM_UHID (the provider), IMAGE (the test image) and SIM_OPTIONS
# (extra options for the provider, e.g. a flash fault; may be empty).

up() { cut -d' ' -f1 /proc/uptime; }
# Time in hundredths of a second since boot, for durations and deadlines (no leading zeros: a
# shell would read "08" as a bad octal number).
cs() { up | tr -d '.' | sed 's/^0*\(.\)/\1/'; }
result() { echo "VMTEST $1 $2 $3"; }
info() { echo "VMINFO $*"; }

# Deadlines are on the guest's clock: under emulation a "sleep 0.1" loop runs much slower than
# its count of sleeps says.
# waitfor PID SECONDS: the exit status of PID, or 124 after killing it when it ran too long.
waitfor() {
  local end
  end=$(($(cs) + $2 * 100))
  while kill -0 "$1" 2>/dev/null; do
    if [ "$(cs)" -ge $end ]; then
      kill -9 "$1" 2>/dev/null
      wait "$1" 2>/dev/null
      return 124
    fi
    sleep 0.1
  done
  wait "$1"
}

# await FILE TEXT SECONDS: until FILE holds TEXT; 1 when it did not within SECONDS.
await() {
  local end
  end=$(($(cs) + $3 * 100))
  until grep -q "$2" "$1" 2>/dev/null; do
    [ "$(cs)" -ge $end ] && return 1
    sleep 0.1
  done
}

# await_count PATTERN TEXT COUNT SECONDS: until the files PATTERN names (a glob, expanded when
# looked at) hold at least COUNT lines with TEXT; 1 when they did not within SECONDS.
await_count() {
  local end
  end=$(($(cs) + $4 * 100))
  # shellcheck disable=SC2086  # PATTERN is a glob
  until [ "$(cat $1 2>/dev/null | grep -c "$2")" -ge "$3" ]; do
    [ "$(cs)" -ge $end ] && return 1
    sleep 0.1
  done
}

# The last lines of the tool's and the provider's output, for the log of a failed case.
_guest_outputs() {
  tr -d '\r' </tmp/flash.out 2>/dev/null | tail -"$1" | sed 's/^/VMINFO flash: /'
  tr -d '\r' </tmp/flash.err 2>/dev/null | grep -v '^$' | tail -"$1" | sed 's/^/VMINFO flash stderr: /'
  tail -"$1" /tmp/sim.out 2>/dev/null | sed 's/^/VMINFO sim: /'
}

# guest_upgrade NAME SECONDS LIFETIME COMMAND...
# An upgrade with the controller arriving after the tool started. COMMAND runs vantor-flash; it
# must say it waits, learn of the controller through the arrival (whose path passed the upgrade
# path test: "Connected") and succeed within SECONDS; the provider checks the flash byte for byte
# against IMAGE and sees each 65-byte report as written (report id 0 in byte 0). The controller
# goes away after LIFETIME seconds: shorter than SECONDS, a job still waiting on it then ends by
# the removal with its own exit status; as long, it is still there for a look after a failure.
# Prints "VMTEST NAME PASS|FAIL ..."; returns 1 after a FAIL.
guest_upgrade() {
  local name="$1" secs="$2" lifetime="$3" fpid spid frc sim tw waited
  shift 3
  # Output of an earlier run must not be taken for this one's (a redirection empties the file
  # only once the new process has started).
  rm -f /tmp/flash.out /tmp/flash.err /tmp/sim.out
  "$@" >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  await /tmp/flash.out "Waiting for the controller" "$secs" || info "$name: no waiting line"
  tw=$(cs)
  # shellcheck disable=SC2086  # SIM_OPTIONS holds separate options
  "$SIM_UHID" --device upgrade --exit-when-done --expect-image "$IMAGE" ${SIM_OPTIONS:-} \
    --lifetime-ms $((lifetime * 1000)) >/tmp/sim.out 2>&1 &
  spid=$!
  waitfor $fpid "$secs"
  frc=$?
  waitfor $spid 20
  sim=$(grep uhid-result /tmp/sim.out)
  waited=0
  grep -q "Waiting for the controller" /tmp/flash.out && grep -q "Connected" /tmp/flash.out &&
    waited=1
  if [ $frc -eq 0 ] && [ $waited -eq 1 ] && echo "$sim" | grep -q "fileok=1" &&
     grep -q "output report of 65 bytes, byte 0 = 00, byte 1 = CD" /tmp/sim.out &&
     echo "$sim" | grep -q "flash=match" && grep -q "Firmware update is successful" /tmp/flash.out
  then
    result "$name" PASS "exit=$frc seconds-after-arrival=$(( ($(cs) - tw) / 100 )) $sim"
    return 0
  fi
  result "$name" FAIL "exit=$frc waited=$waited seconds-after-arrival=$(( ($(cs) - tw) / 100 )) $sim"
  _guest_outputs 8
  return 1
}

# guest_removal NAME SECONDS MAX_DELAY_MS COMMAND...
# The cable is pulled during the transfer (at the 400th write): the job COMMAND runs must end FAIL
# (exit 1) within MAX_DELAY_MS of the removal. SECONDS bounds the wait for the controller and for
# the transfer to reach that write.
guest_removal() {
  local name="$1" secs="$2" max_ms="$3" fpid spid frc t_unplug delay
  shift 3
  rm -f /tmp/flash.out /tmp/flash.err /tmp/sim.out
  "$@" >/tmp/flash.out 2>/tmp/flash.err &
  fpid=$!
  await /tmp/flash.out "Waiting for the controller" "$secs" || info "$name: no waiting line"
  "$SIM_UHID" --device upgrade --unplug-at-write 400 --lifetime-ms $((secs * 1000)) \
    >/tmp/sim.out 2>&1 &
  spid=$!
  waitfor $spid "$secs"
  t_unplug=$(cs)
  waitfor $fpid 60
  frc=$?
  delay=$(( ($(cs) - t_unplug) * 10 ))
  if [ $frc -eq 1 ] && grep -q "unplugged at write 400" /tmp/sim.out && [ $delay -le "$max_ms" ] &&
     grep -q "FAIL" /tmp/flash.out; then
    result "$name" PASS "exit=$frc ended ${delay} ms after the unplug"
    return 0
  fi
  result "$name" FAIL "exit=$frc ended ${delay} ms after the unplug (at most ${max_ms} ms)"
  _guest_outputs 6
  return 1
}
