#!/usr/bin/env bash
# Runs every libFuzzer binary in <fuzz-bin folder> (default build-asan/fuzz-bin)
# within one total time budget shared by all targets, FUZZ_JOBS at a time.
# Each target starts from its hand-made seeds (fuzz/corpus/<target>) and the
# corpus kept in the repository (fuzz/kept/<target>). With FUZZ_REFRESH=1, the
# kept corpus and what the run found are merged and minimised into
# fuzz/kept/<target> (only inputs that reach what the seeds do not, see
# refresh_kept): commit the result.
#   FUZZ_BUDGET  total seconds of wall time for all targets (default 240)
#   FUZZ_JOBS    targets run at once (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${1:-build-asan/fuzz-bin}
budget=${FUZZ_BUDGET:-240}
jobs=${FUZZ_JOBS:-2}
refresh=${FUZZ_REFRESH:-0}

shopt -s nullglob
targets=()
for t in "$bin"/*; do
  if [ -f "$t" ] && [ -x "$t" ]; then targets+=("$t"); fi
done
n=${#targets[@]}
if [ "$n" -eq 0 ]; then echo "no fuzz targets in $bin"; exit 0; fi
rounds=$(( (n + jobs - 1) / jobs ))
seconds=$(( budget / rounds ))
if [ "$seconds" -lt 5 ]; then seconds=5; fi
echo "$n targets, $jobs at a time, ${seconds}s each (budget ${budget}s)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Makes fuzz/kept/<target> the smallest set of inputs, from the kept corpus
# and what this run found, that reaches what the hand-made seeds do not: the
# merge starts from the seeds and adds only inputs that reach something new,
# smallest first, so an old kept input that a newer one covers goes.
refresh_kept() {
  local target=$1 name=$2 fresh=$3 log=$4
  local kept="$root/fuzz/kept/$name" merged="$work/$name.merged" seeds="$root/fuzz/corpus/$name"
  mkdir -p "$merged"
  if [ -d "$seeds" ]; then
    for f in "$seeds"/*; do
      if [ -f "$f" ]; then cp "$f" "$merged/seed-$(basename "$f")"; fi
    done
  fi
  local inputs=("$fresh")
  if [ -d "$kept" ]; then inputs+=("$kept"); fi
  "$target" -merge=1 -rss_limit_mb=2048 -timeout=10 "$merged" "${inputs[@]}" >/dev/null 2>>"$log" || return 1
  rm -rf "$kept.new"
  mkdir -p "$kept.new"
  for f in "$merged"/*; do
    case $(basename "$f") in
      seed-*) ;;
      *) cp "$f" "$kept.new/" ;;
    esac
  done
  rm -rf "$kept"
  if [ -n "$(ls -A "$kept.new")" ]; then mv "$kept.new" "$kept"; else rm -rf "$kept.new"; fi
  echo "kept corpus: $(find "$kept" -type f 2>/dev/null | wc -l) inputs" >>"$log"
}

run_one() {
  local target=$1 name
  name=$(basename "$target")
  local fresh="$work/$name.new" log="$work/$name.log"
  mkdir -p "$fresh"
  local dirs=("$fresh")
  for d in "$root/fuzz/kept/$name" "$root/fuzz/corpus/$name"; do
    if [ -d "$d" ]; then dirs+=("$d"); fi
  done
  local status=0
  # The engine's own log lines go to standard output; libFuzzer reports on
  # standard error, which is what is worth keeping.
  "$target" "${dirs[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 >/dev/null 2>"$log" || status=$?
  if [ "$status" -eq 0 ] && [ "$refresh" = 1 ]; then
    refresh_kept "$target" "$name" "$fresh" "$log" || status=$?
  fi
  {
    echo "-- $name (${seconds}s)"
    if [ "$status" -ne 0 ]; then
      cat "$log"
      echo "fuzz target $name failed"
    else
      grep -E '^(#[0-9]+.*DONE|Done|stat::number_of_executed_units|MERGE-OUTER: [0-9]+ new files|kept corpus:)' "$log" || tail -n 3 "$log"
    fi
  } > "$work/$name.report"
  echo "$status" > "$work/$name.status"
}

running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait || true

failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  cat "$work/$name.report" 2>/dev/null || echo "-- $name: no report"
  if [ "$(cat "$work/$name.status" 2>/dev/null || echo 1)" != 0 ]; then failed=1; fi
done
exit "$failed"
