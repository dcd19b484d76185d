#!/usr/bin/env bash
# vantor-flash end to end: a simulated upgrade recorded, the recording replayed, a failing
# recording replayed to the same failure, the mode-switch identity followed to its upgrade,
# Ctrl-C, a closed output pipe, quiet and verbose output, and a table of hostile inputs with
# the message and exit status each must give.
# Usage: cli_test.sh [EMULATOR...] VANTOR-FLASH (the emulator, Wine, for a Windows build). Under
# an emulator the cases that rest on POSIX signals, pipes, FIFOs and device files are skipped.
set -uo pipefail
flash=("$@")
emulated=$(($# > 1))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
# run OUT ARGS... and run2 OUT ERR ARGS...: the program's output into files (both streams in
# OUT, or each in its own), with the carriage returns of Windows line ends taken out; return
# the program's exit status. Output goes to files, never into a pipe: Wine's background
# processes would keep a pipe open.
run2() {
  local out=$1 err=$2
  shift 2
  "${flash[@]}" "$@" >"$out" 2>"$err"
  local status=$?
  sed -i 's/\r$//' "$out" "$err"
  return $status
}
run() {
  local out=$1
  shift
  "${flash[@]}" "$@" >"$out" 2>&1
  local status=$?
  sed -i 's/\r$//' "$out"
  return $status
}
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1 (expected $2, got $3)"; failures=$((failures + 1)); fi
}
# A check that cannot run because the program's output no longer says what the check looks
# for: said, and under CI (CI=true) a failure, so that no check drops out unseen.
cannot_check() {  # cannot_check WHAT WHY
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1 cannot be checked: $2"
    failures=$((failures + 1))
  else
    echo "not checked: $1: $2"
  fi
}

run "$work/good.out" --simulate --record "$work/good.jsonl"
check "simulated upgrade exits 0" 0 $?
check "simulated upgrade says PASS" 1 "$(grep -c '^status: PASS$' "$work/good.out")"
check "success text" 1 "$(grep -c '^Firmware update is successful,you can unplug the controller and close this application.$' "$work/good.out")"
check "record holds device + 2263 writes + 7 reads" 2271 "$(wc -l <"$work/good.jsonl")"
check "record's first line is the device" 1 "$(head -1 "$work/good.jsonl" | grep -c '^{"type":"device","path":".*","vendor_id":7545,"product_id":1477,"usage_page":12,"usage":1,"input_report_length":65,"output_report_length":65}$')"

run2 "$work/replay.out" "$work/replay.err" --replay "$work/good.jsonl"
check "replay of a good exchange exits 0" 0 $?
check "replay of a good exchange: nothing on standard error" 0 "$(wc -c <"$work/replay.err")"

# The tool writes something else than the recording holds (the first image byte of the first
# packet changed in the recording): the job fails at that write, naming it.
awk '!done && /"data":"00da8e/ { sub(/"data":"00da8e/, "\"data\":\"00da8f"); done = 1 } { print }' \
  "$work/good.jsonl" >"$work/differs.jsonl"
run2 "$work/differs.out" "$work/differs.err" --replay "$work/differs.jsonl"
check "replay of a different write exits 1" 1 $?
check "replay of a different write names it" \
  "vantor-flash: FAIL: data packet not written at image offset 0; replay: write 4 (line 7) differs from the recording at byte 2: recorded 8f, written 8e" \
  "$(cat "$work/differs.err")"
# A recording cut short: the job fails as soon as it runs out, not after the whole transfer.
head -100 "$work/good.jsonl" >"$work/short.jsonl"
run2 "$work/short.out" "$work/short.err" --replay "$work/short.jsonl"
check "replay of a short recording exits 1" 1 $?
check "replay of a short recording says where it ends" 1 \
  "$(grep -c '; replay: the recording ends after 99 reports$' "$work/short.err")"
check "replay of a short recording ends before the transfer would have" 0 \
  "$(grep -c '^progress: [1-9][0-9]%' "$work/short.out")"

# The device's first checksum payload spoiled: the replay must fail the same way.
awk 'BEGIN{n=0} /"type":"read"/{n++; if(n==4){sub(/"data":"00../,"\"data\":\"00ff")}} {print}' \
  "$work/good.jsonl" >"$work/bad.jsonl"
run "$work/bad.out" --replay "$work/bad.jsonl"
check "replay of a failing exchange exits 1" 1 $?
check "replay of a failing exchange says FAIL" 1 "$(grep -c '^status: FAIL$' "$work/bad.out")"

head -2 "$work/good.jsonl" >"$work/malformed.jsonl"
echo '{"type":"read","ok":yes}' >>"$work/malformed.jsonl"
run "$work/malformed.out" --replay "$work/malformed.jsonl"
check "malformed replay exits 2" 2 $?
check "malformed replay names the line" 1 "$(grep -c 'line 3:' "$work/malformed.out")"

# The mode-switch identity: the job restarts the controller into its upgrade mode, the tool
# waits for it and upgrades it; exit 0 only after PASS. Quiet: nothing on standard error,
# although the search met the missing upgrade identity on the way.
run2 "$work/switch.out" "$work/switch.err" --simulate=switch --record "$work/switch.jsonl"
check "mode-switch run exits 0" 0 $?
check "mode-switch run says the controller is restarting" 1 "$(grep -c 'restarting into its upgrade mode' "$work/switch.out")"
check "mode-switch run ends with PASS" "status: PASS" "$(grep '^status:' "$work/switch.out" | tail -1)"
check "mode-switch run shows the success text" 1 "$(grep -c '^Firmware update is successful' "$work/switch.out")"
check "quiet by default: nothing on standard error" 0 "$(wc -c <"$work/switch.err")"
# The recording holds the mode-switch interface only: replayed, no controller is there to upgrade.
run2 "$work/switch-replay.out" "$work/switch-replay.err" --replay "$work/switch.jsonl"
check "replay of the mode switch alone exits 3" 3 $?
check "replay of the mode switch alone says why" \
  "vantor-flash: the recording ends with the switch into the upgrade mode; it holds no upgrade" \
  "$(cat "$work/switch-replay.err")"
run2 "$work/verbose.out" "$work/verbose.err" --simulate=switch --version-only -v
check "version-only on the mode-switch identity exits 0" 0 $?
check "-v shows the debug output" 1 "$(grep -c '^Request interface data error$' "$work/verbose.err")"
check "-v names the interfaces looked at" 1 "$(grep -c '^looked at .*: 0738:2217, usage ' "$work/verbose.err")"
check "-v names the interface opened" 1 "$(grep -c '^opened ' "$work/verbose.err")"
check "-v shows the version read" 1 "$(grep -c '^read Ver: version 0403\.0201$' "$work/verbose.err")"
check "version-only prints the version" 1 "$(grep -c '^0403\.0201$' "$work/verbose.out")"
# A version that cannot be read: "Read Fail" on standard output, where the version would stand (as
# in the dialog's version field), and why on standard error.
head -1 "$work/good.jsonl" >"$work/device-only.jsonl"
run2 "$work/read-fail.out" "$work/read-fail.err" --replay "$work/device-only.jsonl" --version-only
check "a version that cannot be read exits 1" 1 $?
check "a version that cannot be read prints Read Fail" "Read Fail" "$(cat "$work/read-fail.out")"
check "a version that cannot be read says why on standard error" 1 \
  "$(grep -c '^vantor-flash: Read Fail: no Ver after Get Version: 4 reports read; replay: ' "$work/read-fail.err")"
run2 "$work/bad.out2" "$work/bad.err" --replay "$work/bad.jsonl"
check "a failure is one line on standard error, saying what went wrong" \
  "vantor-flash: FAIL: checksum readback differs" "$(tail -1 "$work/bad.err" | cut -d' ' -f1-5)"

if [ "$emulated" = 0 ]; then
  # A closed output pipe does not stop the job: it passes and its recording is whole.
  "${flash[@]}" --simulate --record "$work/pipe.jsonl" | head -1 >/dev/null
  check "closed output pipe: the job still exits 0" 0 "${PIPESTATUS[0]}"
  check "closed output pipe: the recording is whole" 2271 "$(wc -l <"$work/pipe.jsonl")"

  # Ctrl-C and termination during the transfer: cancelled, the recording finished and replayable.
  interrupt() {  # interrupt SIGNAL NAME EXPECTED_STATUS
    "${flash[@]}" --simulate --record "$work/$2.jsonl" >"$work/$2.out" 2>"$work/$2.err" &
    local pid=$! i
    for i in $(seq 300); do  # until the transfer is under way (100 lines recorded), at most 30 s
      [ "$(wc -l <"$work/$2.jsonl" 2>/dev/null || echo 0)" -ge 100 ] && break
      sleep 0.1
    done
    kill -"$1" "$pid"
    wait "$pid"
    check "$1 during the transfer exits $3" "$3" $?
    check "$1 says cancelled and what to do next" \
      "vantor-flash: cancelled during the upgrade: the controller's firmware may be incomplete.
Unplug the controller, turn it off, hold its A key and plug it in again, then run the upgrade again." \
      "$(cat "$work/$2.err")"
    check "$1: no PASS or FAIL" 0 "$(grep -c '^status: \(PASS\|FAIL\)' "$work/$2.out")"
    "${flash[@]}" --replay "$work/$2.jsonl" >/dev/null 2>&1
    check "$1: the cut recording is well-formed (replays to FAIL)" 1 $?
  }
  interrupt INT int 130
  interrupt TERM term 143

  # The station: the first Ctrl-C lets the running jobs go on, the second cancels them, and each
  # cancelled controller still gets its log line.
  "${flash[@]}" --station --simulate=3 --log "$work/station.jsonl" >"$work/station.out" 2>&1 &
  pid=$!
  for i in $(seq 300); do  # until all three jobs run, at most 30 s
    [ "$(grep -c ': Connected, ' "$work/station.out")" -ge 3 ] && break
    sleep 0.1
  done
  kill -INT "$pid"
  for i in $(seq 300); do
    grep -q '^Ctrl-C: no new controllers are taken' "$work/station.out" && break
    sleep 0.1
  done
  check "station: the first Ctrl-C leaves the jobs running" 0 \
    "$(grep -c ': FAIL\|: PASS' "$work/station.out")"
  kill -INT "$pid"
  wait "$pid"
  check "station: the second Ctrl-C cancels the jobs and exits 130" 130 $?
  check "station: every cancelled job is logged" 3 \
    "$(grep -c '"result":"FAIL","reason_word":"cancelled","reason":"cancelled"' "$work/station.jsonl")"
else
  echo "skipped under the emulator: closed output pipe, SIGINT and SIGTERM"
fi

# Hostile inputs: each refused with its reason and exit status, before any job.
head -c $((17 * 1024 * 1024)) /dev/zero >"$work/huge.jsonl"
mkfifo "$work/fifo"
mkdir "$work/dir"
sed 's/"product_id":1477/"product_id":1478/' "$work/good.jsonl" >"$work/other.jsonl"
sed '1s/"path":"[^"]*"/"path":"\\u001b]0;owned\\u0007"/' "$work/good.jsonl" >"$work/escape.jsonl"
ln -s good.jsonl "$work/link.jsonl"
hostile() {  # hostile STATUS MESSAGE ARGS...
  local status=$1 message=$2
  shift 2
  local out
  run "$work/hostile.out" "$@"
  local got=$?
  out=$(cat "$work/hostile.out")
  if [ "$got" = "$status" ] && [[ "$out" == *"$message"* ]]; then
    echo "ok: $* -> $status, $message"
    passes=$((passes + 1))
  else
    echo "FAILED: $* (expected $status and \"$message\", got $got and \"$out\")"
    failures=$((failures + 1))
  fi
}
# Rows that rest on POSIX files (FIFOs, device files, symbolic links, errno texts).
posix_hostile() {
  if [ "$emulated" = 0 ]; then hostile "$@"; else echo "skipped under the emulator: ${*:3}"; fi
}
# No controller at the path asked for: the wait ends at --timeout with exit 3.
hostile 3 "vantor-flash: no controller found within 1 s" --simulate --path /no/such/interface --timeout 1
hostile 2 "unknown option --bogus (try --help)" --bogus
hostile 2 "--replay is given twice" --replay "$work/good.jsonl" --replay "$work/good.jsonl"
hostile 2 "--record needs a file name, not the option --simulate" --record --simulate
hostile 2 "--replay needs a file name" --replay
hostile 2 "--list records nothing" --list --simulate --record "$work/x.jsonl"
hostile 2 "--list runs no job" --list --version-only
hostile 2 "--simulate and --replay exclude each other" --simulate --replay "$work/good.jsonl"
hostile 2 "--timeout abc: a number of seconds above 0 expected" --simulate --timeout abc
hostile 2 "--jobs 0: a whole number from 1 to 128 expected" --station --jobs 0
hostile 2 "--simulate=8 needs --station" --simulate=8
hostile 2 "file too large" --replay "$work/huge.jsonl"
posix_hostile 2 "is a pipe (FIFO)" --replay "$work/fifo"
posix_hostile 2 "is a directory" --replay "$work/dir"
# A log that is a FIFO is refused at once: opened as a file it would hold the station until a
# reader came, and no stop signal would end it.
posix_hostile 2 "cannot write the log $work/fifo: a pipe or a socket, not a file" \
  --station --simulate=1 --log "$work/fifo"
posix_hostile 2 "missing.jsonl: No such file or directory" --replay "$work/missing.jsonl"
hostile 2 "matches neither identity: product_id 1478 differs from the upgrade identity's 1477" \
  --replay "$work/other.jsonl"
hostile 2 "names the recording being replayed" --replay "$work/good.jsonl" --record "$work/good.jsonl"
posix_hostile 2 "names the recording being replayed" --replay "$work/good.jsonl" --record "$work/../$(basename "$work")/link.jsonl"
posix_hostile 2 "cannot write the recording $work/dir: Is a directory" --simulate --record "$work/dir"
hostile 0 '\x1b]0;owned\x07' --list --replay "$work/escape.jsonl"
posix_hostile 4 "the recording /dev/full could not be written completely: No space left on device" \
  --replay "$work/good.jsonl" --record /dev/full
# A job that failed stays a failure (1) when its recording was lost too, and says both.
posix_hostile 1 "the recording /dev/full could not be written completely: No space left on device" \
  --replay "$work/bad.jsonl" --record /dev/full
posix_hostile 1 "vantor-flash: FAIL: checksum readback differs" --replay "$work/bad.jsonl" --record /dev/full
if [ "$(id -u)" != 0 ]; then
  cp "$work/good.jsonl" "$work/locked.jsonl"
  chmod 000 "$work/locked.jsonl"
  hostile 2 "Permission denied" --replay "$work/locked.jsonl"
else
  echo "skipped: an unreadable replay file (root reads everything)"
fi
check "the replayed recording survived the refused --record" 2271 "$(wc -l <"$work/good.jsonl")"
run "$work/escape.out" --list --replay "$work/escape.jsonl"
check "no control character reaches the terminal" 0 "$(grep -c $'\x1b' "$work/escape.out")"
run "$work/help.out" --help
grep -q 'SHA-256 [0-9a-f]\{64\}' "$work/help.out"
check "help shows the image's SHA-256" 0 $?
run "$work/version.out" --version
check "--version prints the version and names the image" 1 \
  "$(grep -c '^vantor-flash [0-9]\+\.[0-9]\+\.[0-9]\+ ([a-z]\+ firmware image, SHA-256 [0-9a-f]\{12\}\.\.\.)$' "$work/version.out")"
# The image named by --version is the one --help gives in full.
sha=$(grep -o 'SHA-256 [0-9a-f]\{64\}' "$work/help.out" | cut -c9-20)
kind=supplied
grep -q 'test image' "$work/help.out" && kind=test
check "--version names the $kind image $sha" 1 \
  "$(grep -c "($kind firmware image, SHA-256 $sha\.\.\.)" "$work/version.out")"
if grep -q '^  This is the generated test image: this build refuses real controllers\.$' "$work/help.out"; then
  run "$work/real.out"
  check "a test-image build refuses real controllers" 2 $?
  check "the refusal says why" 1 "$(grep -c 'carries the generated test image and refuses real controllers' "$work/real.out")"
elif grep -q '^Firmware image: 141974 bytes$' "$work/help.out"; then
  echo "a build with a supplied image: the refusal of real controllers does not apply"
else
  cannot_check "the refusal of real controllers by a test-image build" \
    "--help says neither that the image is the test image nor that it is a supplied one"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
