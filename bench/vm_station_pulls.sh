#!/usr/bin/env bash
# Sixteen uhid controllers at once on the real kernel in the VM, one of them pulled at a random
# write of its transfer in each trial (the vm_e2e case station-pulls, which CI runs with 2
# trials): prints each trial, the counts and the times.
#
#   bash bench/vm_station_pulls.sh [TRIALS [SEED [MAKE_TEST_IMAGE [WORK_DIR]]]]
#
# Defaults: 20 trials, a new seed (printed; give it again to repeat the same pulls),
# build/default/tools/vantor-make-test-image, and build/default/tests/vm/work (the VM's build and
# kernel package shared with the CTest test vm_e2e). Exit status: that of tests/vm/run-vm-e2e.sh.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-20}
seed=${2:-$(($(date +%s%N) % 1000000000))}
make_image=${3:-$src/build/default/tools/vantor-make-test-image}
work=${4:-$src/build/default/tests/vm/work}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
# A trial takes under a minute of the guest's time on a busy host; the boot less than one.
VANTOR_VM_ONLY=station-pulls VANTOR_VM_PULLS=$trials VANTOR_VM_SEED=$seed \
  VANTOR_VM_TIMEOUT=${VANTOR_VM_TIMEOUT:-$((120 + trials * 120))} \
  bash "$src/tests/vm/run-vm-e2e.sh" "$src" "$work" "$make_image" |
  grep -vE '^VMINFO (flash|log|sim|kernel)' | grep -v 'station-pulls trial'
status=${PIPESTATUS[0]}
log="$work/console.log.txt"
echo "--- trials (seed $seed)"
grep -E '^VMINFO station-pulls' "$log" | grep -v 'seed' | sed 's/^VMINFO //'
# Counts, and the times of the trials and of the pulled controllers' ends after their removal.
grep -E '^VMINFO station-pulls trial' "$log" | awk -v want="$trials" '
  { n++; if ($5 == "PASS") { ok++ } else { bad++ } }
  / PASS / { match($0, /FAIL removed [0-9]+ ms/); d = substr($0, RSTART + 13, RLENGTH - 16) + 0
             delays[++nd] = d; if (d > dmax) dmax = d; dsum += d }
  { match($0, /, [0-9]+ s$/); s = substr($0, RSTART + 2, RLENGTH - 4) + 0; ssum += s
    if (s > smax) smax = s }
  END {
    printf "trials: %d of %d ran, %d passed, %d failed\n", n, want, ok, bad
    for (i = 2; i <= nd; i++) for (j = i; j > 1 && delays[j - 1] > delays[j]; j--) {
      t = delays[j]; delays[j] = delays[j - 1]; delays[j - 1] = t }
    if (nd) printf "pulled controller FAIL removed after its removal: median %d ms, mean %.0f ms, max %d ms\n", delays[int((nd + 1) / 2)], dsum / nd, dmax
    if (n) printf "trial (16 controllers, guest clock): mean %.1f s, max %d s\n", ssum / n, smax
  }'
echo "whole run (build, boot, trials): $(($(date +%s) - start)) s"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
