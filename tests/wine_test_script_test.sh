#!/usr/bin/env bash
# tools/wine-test.sh starts a program once more only when Wine ended it silently with a failure,
# and otherwise passes its status and both streams through unchanged. A stand-in for Wine plays
# each case: it reads what to do from a file, one line per start.
set -uo pipefail
script=${1:?usage: wine_test_script_test.sh WINE-TEST.SH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
# Each start takes the next line of $PLAN: "silent STATUS" or "say STATUS".
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$n" >"$COUNT"
read -r what status < <(sed -n "${n}p" "$PLAN")
if [ "$what" = say ]; then
  echo "out of $1"
  echo "err of $1" >&2
fi
exit "$status"
STANDIN
chmod +x "$work/wine"
failures=0
# case NAME PLAN EXPECTED-STATUS EXPECTED-STARTS EXPECTED-STDOUT-LINES
case_() {
  local name=$1 plan=$2 want_status=$3 want_starts=$4 want_out=$5
  printf '%b' "$plan" >"$work/plan"
  rm -f "$work/count"
  PLAN="$work/plan" COUNT="$work/count" VANTOR_WINE="$work/wine" \
    bash "$script" prog.exe >"$work/out" 2>"$work/err"
  local status=$? starts out_lines
  starts=$(cat "$work/count")
  out_lines=$(grep -c "^out of prog.exe$" "$work/out")
  if [ "$status" = "$want_status" ] && [ "$starts" = "$want_starts" ] &&
    [ "$out_lines" = "$want_out" ] && ! grep -q "^err of" "$work/out" &&
    { [ "$want_out" = 0 ] || grep -q "^err of prog.exe$" "$work/err"; }; then
    echo "ok: $name"
  else
    echo "FAILED: $name: status $status (want $want_status), starts $starts (want $want_starts), stdout lines $out_lines (want $want_out)"
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  fi
}
case_ "a passing program runs once" 'say 0\n' 0 1 1
case_ "a failing program that wrote runs once and keeps its status" 'say 3\nsay 0\n' 3 1 1
case_ "a silent success runs once" 'silent 0\n' 0 1 0
case_ "a silent failure runs again" 'silent 1\nsay 0\n' 0 2 1
case_ "a second silent failure is the result" 'silent 1\nsilent 1\nsay 0\n' 1 2 0
grep -q "before it wrote anything" "$work/err" || {
  echo "FAILED: a silent failure is not said on stderr"
  failures=$((failures + 1))
}
exit $((failures > 0))
