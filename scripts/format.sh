#!/usr/bin/env bash
# Formats the tracked C and C++ sources with clang-format and the project's
# .clang-format; with --check, changes nothing and lists the files that differ
# (exit 1 if any). Left out: the interface headers soapcpp2 reads (their
# gSOAP directives and attribute marks are not C++), and the numeric tables
# taken as they stand from a published standard.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}

files() {
  git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    grep -vE '^engine/soap/(management|recording|firstgen|shared)/(schema/.*|[a-z_]+\.h)$|^engine/soap/envelope/env\.h$' |
    grep -vE '^engine/media/audio/g7221/tables/'
}

if [ "$mode" = --check ]; then
  # Formats copies in a scratch folder and compares them with the tree.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  files | tar -cf - -T - | tar -xf - -C "$scratch"
  cp .clang-format "$scratch"/
  (cd "$scratch" && find . -type f ! -name .clang-format -print0 |
    xargs -0 -r -P"$(nproc)" -n 20 clang-format -i --style=file)
  differ=$(files | while IFS= read -r f; do cmp -s "$f" "$scratch/$f" || echo "$f"; done)
  if [ -n "$differ" ]; then
    echo "$differ" | sed 's/^/not formatted: /'
    echo "run: bash scripts/format.sh"
    exit 1
  fi
  exit 0
fi
files | xargs -r -P"$(nproc)" -n 20 clang-format -i --style=file
