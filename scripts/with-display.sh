#!/usr/bin/env bash
# Runs a command with an X display: as it is when DISPLAY is set, else under
# a virtual X server (xvfb-run, 1280x1024, 24-bit colour) of its own.
# Usage: scripts/with-display.sh <program> [arguments...]
#
# xvfb-run -a picks the first free display number and then starts the server,
# so two runs starting at once may pick the same one and one server fails to
# start. Such a start is tried again (the command itself never ran then, which
# a marker file written by the command's side tells apart from the command's
# own failure).
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <program> [arguments...]" >&2
  exit 2
fi
# The test programs need no session bus: without one, Qt's X11 support starts
# no bus thread of its own, and libdbus leaves no connection state at exit.
export DBUS_SESSION_BUS_ADDRESS=disabled:
# Nor the machine's sound server: audio goes to OpenAL-soft's null output
# (the tests that must hear it use its loopback device) unless the caller
# names another.
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
# The X keyboard library hands strndup a name with its exact length and no
# terminator behind it: the sanitizer's strict string checks would read that
# as an overflow inside the library. The other checks stay on.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "$0: no DISPLAY and no xvfb-run (install the xvfb package)" >&2
  exit 2
fi

marker=$(mktemp "${TMPDIR:-/tmp}/with-display.XXXXXX")
trap 'rm -f "$marker"' EXIT
rm -f "$marker"
status=1
for attempt in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'touch "$0"; exec "$@"' "$marker" "$@"
  status=$?
  if [ -e "$marker" ]; then
    exit $status
  fi
  sleep "0.$((RANDOM % 9 + 1))"
done
echo "$0: the virtual X server did not start ($attempt attempts)" >&2
exit $status
