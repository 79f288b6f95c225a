#!/usr/bin/env bash
# Runs a command with an X display: as it is when DISPLAY is set, else under
# a virtual X server (Xvfb, 1280x1024, 24-bit colour) of its own, which ends
# with the command. The command's status is the script's.
# Usage: scripts/with-display.sh <program> [arguments...]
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
# A test of another screen size names it (WIDTHxHEIGHTxDEPTH) in
# SENTROVA_XVFB_SCREEN, and then always gets a server of its own.
screen="${SENTROVA_XVFB_SCREEN:-}"
if [ -n "${DISPLAY:-}" ] && [ -z "$screen" ]; then
  exec "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
  echo "$0: no DISPLAY and no Xvfb or xauth (install the xvfb and xauth packages)" >&2
  exit 2
fi

# The server picks a free display number itself (-displayfd) and writes it
# once it takes connections: runs started at once cannot pick the same
# number, as with xvfb-run -a, which looks for a free number before its
# server starts (two of many tests started at once then met on one server).
# A cookie of this run's own lets only its command in.
work=$(mktemp -d "${TMPDIR:-/tmp}/with-display.XXXXXX")
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$work/server" "$work/client"
# The server takes every cookie of its file, whatever display it names.
xauth -q -f "$work/server" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$work/server" -nolisten tcp -screen 0 "${screen:-1280x1024x24}" \
  3>"$work/display" 2>"$work/server.log" &
server=$!
number=""
for _ in $(seq 1 400); do
  number=$(tr -dc 0-9 <"$work/display")
  if [ -n "$number" ] || ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$number" ]; then
  echo "$0: the virtual X server did not start:" >&2
  cat "$work/server.log" >&2
  exit 2
fi
export DISPLAY=":$number"
export XAUTHORITY="$work/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
"$@"
status=$?
exit "$status"
