#!/usr/bin/env bash
# The station window's own cost above the terminal station, for the same controllers: N simulated
# controllers plugged in 0.5 s apart (every third through the mode switch), once upgraded by
# `vantor-flash --station --simulate=N` writing plain lines to a pipe, once by
# `vantor-station-demo --simulate=N` under Xvfb. For each: CPU time over wall time in % of one
# core (the program's own; for the window also without its start-up, from its first frame on, and
# with the X server it draws on), peak RSS, and the
# jobs' pacing from the log: each upgrade-identity PASS's seconds over one job's 10.715 s of
# pauses. For the window also its first frame and how often the tiles were refreshed.
# The demo's 4th controller corrupts a sector and its 7th is pulled out mid-transfer (2 of N
# jobs do less work), so the window's figure is, if anything, a little low: about 2/N of the
# terminal station's own CPU.
#   bash bench/ui/station_window_cost.sh DEMO FLASH [N ...]     (default N: 8 32)
set -euo pipefail
demo="$1"; flash="$2"; shift 2
sizes=("$@"); [ ${#sizes[@]} -gt 0 ] || sizes=(8 32)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# The window's sounds play on ALSA's null device, from a home folder of the bench's own.
printf 'pcm.!default { type null }\n' >"$work/.asoundrc"
TIMEFORMAT='%R %U %S'

pacing() {  # LOG: the slowest and the median upgrade-identity PASS over one job's pauses
  python3 - "$1" <<'PY'
import json, statistics, sys
s = [json.loads(l)["seconds"] for l in open(sys.argv[1])
     if '"result":"PASS"' in l and '"arrived_as":"upgrade"' in l]
print(f"{max(s) / 10.715:.4f} {statistics.median(s) / 10.715:.4f} {len(s)}")
PY
}

echo "| N | run | wall | CPU (own) | CPU (own, after the first frame) | CPU (with X) | peak RSS | pacing (slowest, median) | first frame | refresh |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in "${sizes[@]}"; do
  rm -f "$work/t$n.jsonl" "$work/w$n.jsonl"
  { time "$flash" --station --simulate="$n" --log "$work/t$n.jsonl" >"$work/t$n.out" 2>&1 || true; } \
    2>"$work/t$n.time"
  read -r t_wall t_user t_sys <"$work/t$n.time"
  t_cpu=$(python3 -c "print(f'{100*($t_user+$t_sys)/$t_wall:.2f}')")
  read -r t_slow t_med t_count < <(pacing "$work/t$n.jsonl")
  echo "| $n | terminal | ${t_wall} s | ${t_cpu} % | | | | $t_slow, $t_med ($t_count jobs) | | |"

  { time HOME="$work" xvfb-run -a -s "-screen 0 1920x1080x24" "$demo" --simulate="$n" \
      --close-when-done --measure --log "$work/w$n.jsonl" >"$work/w$n.out" 2>"$work/w$n.err" ||
      true; } 2>"$work/w$n.time"
  read -r x_wall x_user x_sys <"$work/w$n.time"
  value() { sed -n "s/^$1 //p" "$work/w$n.out"; }
  run_s=$(value run-s); cpu_s=$(value cpu-s); rss=$(value peak-rss-kib)
  cpu0=$(value cpu-s-at-first-frame); frame_ms=$(value first-frame-ms)
  w_cpu=$(python3 -c "print(f'{100*$cpu_s/$run_s:.2f}')")
  w_run=$(python3 -c "print(f'{100*($cpu_s-$cpu0)/($run_s-$frame_ms/1000):.2f}')")
  x_cpu=$(python3 -c "print(f'{100*($x_user+$x_sys)/$x_wall:.2f}')")
  read -r w_slow w_med w_count < <(pacing "$work/w$n.jsonl")
  echo "| $n | window | ${run_s} s | ${w_cpu} % | ${w_run} % | ${x_cpu} % | $((rss / 1024)) MiB |" \
       "$w_slow, $w_med ($w_count jobs) | $frame_ms ms | $(value refreshes-per-s) per s |"
  above() { python3 -c "print(f'{$1-$t_cpu:+.2f} %')"; }
  echo "| $n | window − terminal | | $(above "$w_cpu") | $(above "$w_run") | $(above "$x_cpu") | | | | |"
done
