#!/usr/bin/env bash
# A launch URL given on the command line carries a site's password: once the
# client has read it, the process's arguments (/proc/PID/cmdline, which any
# local user can read) no longer hold its text.
# Usage: launch_url_argument_test.sh <sentrova> <scratch folder>
set -uo pipefail
client=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
# version=1&sid=Gate7&username=admin&pwd=hunter2-secret
query=$(printf 'version=1&sid=Gate7&username=admin&pwd=hunter2-secret' | base64 -w0)
url="sentrova://import?$query"
"$client" --data "$scratch/data" "$url" >"$scratch/out.txt" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
for _ in $(seq 1 600); do
  grep -q "secrets kept in" "$scratch/out.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "secrets kept in" "$scratch/out.txt"; then
  echo "the client did not start:" >&2
  cat "$scratch/out.txt" >&2
  exit 1
fi
arguments=$(tr '\0' ' ' <"/proc/$pid/cmdline")
status=0
if [[ "$arguments" == *"$query"* || "$arguments" == *"sentrova://"* ]]; then
  echo "the launch URL is still in the process's arguments: $arguments" >&2
  status=1
fi
if [[ "$arguments" != *"--data"* ]]; then
  echo "other arguments went too: $arguments" >&2
  status=1
fi
kill -TERM "$pid"
wait "$pid" 2>/dev/null
trap - EXIT
exit $status
