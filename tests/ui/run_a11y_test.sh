#!/bin/sh
# Runs an accessibility check (of the GTK demo or of the station window) on a virtual X server
# inside its own D-Bus session, where GTK reaches the accessibility bus (at-spi) through the
# session bus.
# Skipped (see tests/skip.sh) when the virtual X server, D-Bus, at-spi or its Python client is
# missing.
. "$(dirname "$0")/../skip.sh"
demo="$1"; check="$2"
for tool in xvfb-run Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found"
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ] && [ ! -x /usr/lib/at-spi2-core/at-spi-bus-launcher ]; then
  skip "at-spi bus launcher not found (package at-spi2-core)"
fi
# The Python that has the at-spi client (the system's, whatever python3 comes first in PATH).
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import gi; gi.require_version("Atspi", "2.0")' >/dev/null 2>&1; then
    python="$candidate"
    break
  fi
done
if [ -z "$python" ]; then
  skip "no Python with the at-spi client (python3-gi, gir1.2-atspi-2.0)"
fi
unset NO_AT_BRIDGE GTK_A11Y
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$python" "$check" "$demo"
skip_status $? "the accessibility check found no at-spi client (see above)"
