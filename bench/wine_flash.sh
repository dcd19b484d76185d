#!/usr/bin/env bash
# The pacing of the Windows build under Wine: runs `vantor-flash.exe --simulate` RUNS times and
# prints, per run and overall, its wall time / 10,715 ms of mandated pauses and the CPU time of
# the program (and of the wineserver, which carries Wine's waitable timers) over its wall time.
# The start-up of Wine and the program (median of three runs of --version) is measured too, and
# the ratio is also given without it: that is the pacing alone. The load average is printed
# first: other programs running make every figure worse.
#
# usage: bench/wine_flash.sh build/windows/cli/vantor-flash.exe [RUNS]
set -euo pipefail
exe=$1
runs=${2:-3}
export WINEPREFIX=${WINEPREFIX:-$(dirname "$(dirname "$(realpath "$exe")")")/wineprefix}
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# A persistent wineserver with Wine's services already up, so that a run pays no Wine start-up
# beyond the program's own (about 0.03 s).
wineserver -p 2>/dev/null || true  # already running: fine
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
# The wineserver of this prefix: the one working in the directory named by the prefix's device and
# inode.
server=
id=$(printf 'server-%s-%x' "$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
for pid in $(pgrep wineserver || true); do
  case $(readlink "/proc/$pid/cwd" 2>/dev/null) in */"$id") server=$pid ;; esac
done
ticks=$(getconf CLK_TCK)
server_ticks() { if [ -n "$server" ]; then awk '{print $14 + $15}' "/proc/$server/stat"; else echo 0; fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
# What Wine's loader and the program's start cost before any pause: `--version` does nothing else.
for i in 1 2 3; do
  /usr/bin/time -f "%e" -a -o "$work/start" wine "$exe" --version >/dev/null 2>&1 </dev/null
done
start=$(sort -n "$work/start" | sed -n 2p)
for i in $(seq "$runs"); do
  before=$(server_ticks)
  /usr/bin/time -f "%e %U %S" -o "$work/time" wine "$exe" --simulate >"$work/out" 2>"$work/err" ||
    echo "run $i: exit $?"
  after=$(server_ticks)
  echo "$(cat "$work/time") $(((after - before)))" >>"$work/runs"
done
# Per run: wall, user, system (s), wineserver ticks.
awk -v ticks="$ticks" -v start="$start" '
  { r = $1 / 10.715; sum += r; if (r > worst) worst = r; cpu += $2 + $3; server += $4 / ticks
    wall += $1; j = ($1 - start) / 10.715; jsum += j; if (j > jworst) jworst = j
    printf "run %d: wall %.2f s = %.4f x (%.4f x without the start-up), program CPU %.2f %%, wineserver CPU %.2f %%\n",
           NR, $1, r, j, ($2 + $3) * 100 / $1, $4 / ticks * 100 / $1 }
  END { printf "start-up under Wine (median of 3 runs of --version): %.2f s\n", start
        printf "vantor-flash.exe --simulate under Wine: wall / 10,715 ms mean %.4f, worst %.4f over %d runs; without the start-up mean %.4f, worst %.4f (goal <= 1.01); CPU / wall: program %.2f %%, wineserver %.2f %% (goal <= 10 %%)\n",
               sum / NR, worst, NR, jsum / NR, jworst, cpu * 100 / wall, server * 100 / wall }' "$work/runs"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
