#!/usr/bin/env bash
# Checks that the tree's dependencies point one way: a source file includes
# headers of its own subsystem or of a lower one, never of a higher one nor of
# a sibling at the same height, and nothing outside tests/, bench/ and fuzz/
# includes anything from tests/; and the gSOAP runtime's context stays inside
# engine/soap (code above it goes through SoapContextWrapper). Prints each
# offending line; exits 1 if any.
# Usage: scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

dirs=()
for d in sysutils engine src Classes console; do
  [ -d "$d" ] && dirs+=("$d")
done

status=0
find "${dirs[@]}" -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.mm' \) -print0 |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk '
    # Subsystem of a path (a source file or an included header), or "".
    function subsystem(p,   parts) {
      if (p ~ /^sysutils\//) return "sysutils"
      if (p ~ /^engine\/[^\/]+\//) { split(p, parts, "/"); return "engine/" parts[2] }
      if (p ~ /^src\/DataWrapper\//) return "engine/devices"
      if (p ~ /^Classes\//) return "Classes"
      if (p ~ /^console\//) return "console"
      return ""
    }
    BEGIN {
      # A file may include its own subsystem and those of lower heights only.
      height["sysutils"] = 0
      height["engine/media"] = 1
      height["engine/textprotocols"] = 2; height["engine/streaming"] = 2
      height["engine/soap"] = 3
      height["engine/devices"] = 4; height["engine/agents"] = 4
      height["engine/core"] = 5
      height["engine/sdk"] = 6
      height["Classes"] = 7
      height["console"] = 8
      bad = 0
    }
    {
      # file:line:#include "header"
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      number = rest; sub(/:.*/, "", number)
      header = rest; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      from = subsystem(file)
      if (from == "") next
      if (!(from in height)) {
        if (!(from in told)) print file ": subsystem " from " has no place in the layering (scripts/check-layers.sh)"
        told[from] = 1; bad = 1; next
      }
      if (header ~ /^(tests|peers|support)\//) {
        dir = file; sub(/\/[^\/]*$/, "", dir)
        if (system("test -e \"" dir "/" header "\"") != 0) {
          print file ":" number ": includes test code \"" header "\""
          bad = 1
        }
        next
      }
      to = subsystem(header)
      if (to == "" || to == from) next
      if (!(to in height) || height[to] >= height[from]) {
        print file ":" number ": " from " includes \"" header "\" of " to ", which is not below it"
        bad = 1
      }
    }
    END { exit bad }' || status=1

# The raw context: the runtime's header, the struct, the calls that make,
# free or reach into one, and the wrapper's own accessor.
find "${dirs[@]}" -path engine/soap -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.mm' \) -print0 |
  xargs -0 grep -HnE '#[[:space:]]*include[[:space:]]*<stdsoap2\.h>|\<struct soap\>|'\
'\<soap_(new1?|free|destroy|end|done|init|delete)\(|GetSoap\(' |
  sed 's/^\([^:]*:[0-9]*\):.*/\1: uses the raw SOAP context outside engine\/soap/' && status=1
exit $status
