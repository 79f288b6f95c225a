#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the
# benchmarks as a short smoke run (CTest label "bench") whose figures are
# printed but do not decide the outcome. Arguments are handed to ctest
# instead (e.g. -R sysutils_tests), which then runs exactly what they select.
# SENTROVA_CMAKE_ARGS adds configure options (CI: lighter debug information,
# test programs compiled as combined units).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/stage.sh
source scripts/stage.sh
bash scripts/install-deps.sh
jobs=$(nproc)
stage build
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${SENTROVA_CMAKE_ARGS:-}
cmake --build build -j"$jobs"
if [ $# -gt 0 ]; then
  exec ctest --test-dir build --output-on-failure -j"$jobs" "$@"
fi
stage tests
ctest --test-dir build --output-on-failure -j"$jobs" -LE bench
stage "benchmarks (smoke run, not gating)"
if ! ctest --test-dir build -L bench -V > build/bench.log 2>&1; then
  echo "warning: a benchmark failed (not gating)"
fi
# The programs' own lines only, without CTest's framing.
sed -nE 's/^[0-9]+: //p' build/bench.log | grep -vE '^(Test command|Working Directory|Environment variables|Test timeout|SENTROVA_TEST_MEDIA)' || true
stage
