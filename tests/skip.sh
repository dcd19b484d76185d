# shellcheck shell=sh
# Sourced by the test scripts (sh and bash alike).
#
#   skip REASON...   the test cannot run here: says why and exits 77, which CTest counts as
#                    skipped. Under CI (CI=true) it exits 1 instead: CI installs everything the
#                    tests need, so a test that cannot run there has failed, and must not pass
#                    for one that ran.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "${0##*/}: FAILED: cannot run under CI (CI=true), where it must: $*"
    exit 1
  fi
  echo "${0##*/}: SKIPPED: $*"
  exit 77
}

# skip_status STATUS REASON...: passes STATUS on, except 77 (the program skipped itself; its own
# output said why), which goes through `skip`.
skip_status() {
  if [ "$1" -eq 77 ]; then
    shift
    skip "$@"
  fi
  exit "$1"
}
