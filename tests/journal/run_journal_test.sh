#!/usr/bin/env bash
# Structured entries against the real systemd journal, and shipped to a collector with the
# journal's own tools. In a private mount namespace (tmpfs over /run/systemd, /run/log and
# /var/log/journal, so the machine's own journal is never touched) the test starts
# systemd-journald, runs a command that sends entries, reads them back with `journalctl -o json`
# and checks them (check_entries.py); then it starts systemd-journal-remote on a free loopback
# port, ships the journal to it with systemd-journal-upload and checks the entries that arrived.
#
# usage: run_journal_test.sh fields PROGRAM
#          PROGRAM is vantor_journal_send (send_entry.cpp): with no journal running, sending fails
#          with its reason; with one, an entry with a bad field name is refused and a station
#          result's fields arrive byte for byte; UnderSystemd() says no for a plain run and yes
#          when its output is a journal stream that JOURNAL_STREAM names.
#        run_journal_test.sh station N COMMAND...
#          COMMAND (run in an empty directory) must exit 0 after sending N results of one
#          station run, one per port, each a PASS with every field, e.g.
#          run_journal_test.sh station 3 vantor-flash --station --simulate=3 --count 3 --journal
# Needs root (a mount namespace of its own); skipped with the reason where it cannot run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/skip.sh
. "$here/../skip.sh"

usage() {
  echo "usage: $0 fields PROGRAM | station N COMMAND..." >&2
  exit 2
}
[ $# -ge 2 ] || usage
case $1 in
  fields) [ $# -eq 2 ] || usage ;;
  station) if [ $# -lt 3 ] || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then usage; fi ;;
  *) usage ;;
esac

if [ -z "${VANTOR_JOURNAL_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "not root: the test needs a mount namespace of its own for its journald"
  for tool in unshare mount journalctl python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing (Debian packages util-linux, mount, systemd, python3)"
  done
  for daemon in systemd-journald systemd-journal-remote systemd-journal-upload; do
    [ -x "/lib/systemd/$daemon" ] ||
      skip "/lib/systemd/$daemon is missing (Debian packages systemd and systemd-journal-remote)"
  done
  unshare -m true 2>/dev/null || skip "unshare -m is refused here (no mount namespaces in this container)"
  # The mounts below vanish with the namespace when the test ends, however it ends.
  VANTOR_JOURNAL_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mode=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# show FILE: its lines, indented, for a failure's context.
show() { sed 's/^/    /' "$1" >&2; }

# wait_for TEST_COMMAND WHAT: polls TEST_COMMAND every 50 ms for up to 20 s.
wait_for() {
  local i
  for ((i = 0; i < 400; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  fail "$2 within 20 s"
}

mkdir -p /run/systemd /run/log
mount -t tmpfs tmpfs /run/systemd
mount -t tmpfs tmpfs /run/log
[ ! -d /var/log/journal ] || mount -t tmpfs tmpfs /var/log/journal
mkdir -p /run/systemd/journal

if [ "$mode" = fields ]; then
  program=$1
  echo "== no journal running"
  "$program" no-journal || fail "sending without a journal"
fi

echo "== systemd-journald"
/lib/systemd/systemd-journald >"$work/journald.log" 2>&1 &
pids+=($!)
journald=$!
wait_for "[ -S /run/systemd/journal/socket ] || ! kill -0 $journald 2>/dev/null" \
  "systemd-journald did not open its socket"
kill -0 "$journald" 2>/dev/null || {
  show "$work/journald.log"
  fail "systemd-journald ended at its start"
}

mkdir "$work/run"
if [ "$mode" = fields ]; then
  run_id=$(tr -d - </proc/sys/kernel/random/uuid)
  check=(expect "$work/expected.json")
  echo "== $program send $run_id"
  VANTOR_JOURNAL_EXPECT="$work/expected.json" "$program" send "$run_id" || fail "$program send"

  echo "== UnderSystemd"
  status=0
  "$program" under-systemd >/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "UnderSystemd() with output to a pipe: exit $status, want 1 (no)"
  # A journal stream as systemd gives a service: systemd-cat connects the output to journald's
  # stream socket; JOURNAL_STREAM names it as systemd would.
  status=0
  # shellcheck disable=SC2016
  systemd-cat -t vantor-journal-test sh -c \
    'JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec "$0" under-systemd' "$program" ||
    status=$?
  [ "$status" -eq 0 ] || fail "UnderSystemd() with output to the journal: exit $status, want 0 (yes)"
  echo "ok: UnderSystemd() says no for a pipe, yes for a journal stream"
else
  count=$1
  shift
  check=(station "$count")
  echo "== $*"
  status=0
  (cd "$work/run" && "$@") >"$work/command.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    show "$work/command.log"
    fail "$* exited with $status"
  fi
  tail -n 3 "$work/command.log"
fi

echo "== journalctl -o json"
# --sync returns once journald has written everything sent before it.
journalctl --sync
journalctl -o json --no-pager >"$work/local.json"
echo "$(wc -l <"$work/local.json") entries in the journal"
python3 "$here/check_entries.py" "$work/local.json" "${check[@]}" ||
  fail "the entries in the journal are not what was sent"

echo "== systemd-journal-upload to systemd-journal-remote on loopback"
journal_dir=$(find /run/log/journal -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$journal_dir" ] || fail "journald wrote no journal under /run/log/journal"
mkdir "$work/remote"
# A free port, taken by the collector a moment later; another program may be quicker, so a few
# ports are tried.
remote=""
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /lib/systemd/systemd-journal-remote --listen-http="127.0.0.1:$port" --split-mode=none \
    --output="$work/remote/all.journal" >"$work/remote.log" 2>&1 &
  remote=$!
  wait_for "(exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || ! kill -0 $remote 2>/dev/null" \
    "systemd-journal-remote did not listen on 127.0.0.1:$port"
  kill -0 "$remote" 2>/dev/null && break
  echo "attempt $attempt: port $port was taken"
  remote=""
done
[ -n "$remote" ] || {
  show "$work/remote.log"
  fail "systemd-journal-remote did not start"
}
pids+=("$remote")
timeout 60 /lib/systemd/systemd-journal-upload --url="http://127.0.0.1:$port" \
  --save-state="$work/upload.state" --follow=no --directory="$journal_dir" >"$work/upload.log" 2>&1 || {
  show "$work/upload.log"
  fail "systemd-journal-upload failed"
}
tail -n 1 "$work/upload.log"
# The collector writes what it received when it stops.
kill -TERM "$remote"
wait "$remote" || true
journalctl --file="$work/remote/all.journal" -o json --no-pager >"$work/remote.json"
echo "$(wc -l <"$work/remote.json") entries at the collector"
python3 "$here/check_entries.py" "$work/remote.json" "${check[@]}" ||
  fail "the entries at the collector are not what was sent"

echo "PASS: journal entries as sent, locally and at the collector"
