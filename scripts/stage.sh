# Sourced by scripts/test.sh and .ci/run: `stage <title>` prints the title as
# "== <title>" and, for the stage it ends, the wall time and the CPU time of
# the processes it ran, so a slow run shows where its time went. `stage` with
# no title ends the last stage.
if [ -z "${SENTROVA_STAGE_FILE:-}" ]; then
  SENTROVA_STAGE_FILE=$(mktemp)
  SENTROVA_STAGE_NAME=""
  SENTROVA_STAGE_START=$(date +%s)
  SENTROVA_STAGE_CPU=0
fi

# CPU seconds of every finished child of this shell (user + system), from
# what `times` wrote.
stage_cpu() {
  awk 'NR == 2 { t = 0
         for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
         printf "%.0f\n", t }' "$SENTROVA_STAGE_FILE"
}

stage() {
  local now cpu
  now=$(date +%s)
  # `times` must run in this shell: in a subshell it reports that subshell's
  # children.
  times > "$SENTROVA_STAGE_FILE"
  cpu=$(stage_cpu)
  if [ -n "$SENTROVA_STAGE_NAME" ]; then
    echo "-- $SENTROVA_STAGE_NAME: $((now - SENTROVA_STAGE_START)) s wall, $((cpu - SENTROVA_STAGE_CPU)) CPU-s"
  fi
  SENTROVA_STAGE_NAME=${1:-}
  SENTROVA_STAGE_START=$now
  SENTROVA_STAGE_CPU=$cpu
  if [ -n "$SENTROVA_STAGE_NAME" ]; then
    echo "== $SENTROVA_STAGE_NAME"
  else
    rm -f "$SENTROVA_STAGE_FILE"
  fi
}
