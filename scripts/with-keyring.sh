#!/usr/bin/env bash
# Runs a command beside a Secret Service of its own: a private session bus
# (dbus-run-session) with GNOME Keyring's secrets component on it, whose
# login keyring is made and unlocked with a throwaway password in a home
# folder of the run's own, never the user's. Bus and service end with the
# command.
# Usage: scripts/with-keyring.sh [--prompter] <program> [arguments...]
# --prompter (or SENTROVA_KEYRING_PROMPTER=1): the keyring's real prompter
# (gcr-prompter) shows its unlock prompts on the command's X display
# (scripts/with-display.sh gives a virtual one), as on a desktop; the command
# finds SENTROVA_KEYRING_PROMPTER=1 set. Without it the prompter is started
# with no display.
set -uo pipefail
prompter="${SENTROVA_KEYRING_PROMPTER:-0}"
if [ "${1:-}" = "--prompter" ]; then
  prompter=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--prompter] <program> [arguments...]" >&2
  exit 2
fi
if [ "$prompter" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  echo "$0: --prompter needs an X display (run under scripts/with-display.sh)" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/with-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
# The daemon runs in the foreground as a child of this run, so that it ends
# with the command even when the command ends before the daemon is on the bus
# (a daemon that forked away then would outlive the bus).
# Without --prompter the bus starts the keyring's prompter with no display:
# a prompt to unlock the keyring (a test that locks it) fails at once, as one
# the user dismissed, and never waits for a click on a virtual display. With
# it, the prompter shows on the command's display and waits for an answer.
export SENTROVA_KEYRING_PROMPTER="$prompter"
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  if [ "$SENTROVA_KEYRING_PROMPTER" = 1 ]; then
    dbus-update-activation-environment DISPLAY XAUTHORITY WAYLAND_DISPLAY= >/dev/null 2>&1
  else
    dbus-update-activation-environment DISPLAY= WAYLAND_DISPLAY= >/dev/null 2>&1
  fi
  printf throwaway | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  "$@"
  status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit $status' with-keyring "$@"
