#!/bin/sh
# Runs a test program under umockdev-wrapper, for listing the tests as well as for running them.
# The wrapper preloads umockdev's library ahead of a sanitizer runtime, which ASan would refuse;
# umockdev's own worker thread races inside umockdev, which TSan is told to ignore.
here=$(dirname "$0")
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:verify_asan_link_order=0"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS }halt_on_error=1 second_deadlock_stack=1 suppressions=$here/umockdev.tsan-suppressions"
exec umockdev-wrapper "$@"
