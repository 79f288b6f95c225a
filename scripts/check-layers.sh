#!/usr/bin/env bash
# Checks that the tree's dependencies point one way: a source file includes
# headers of its own subsystem or of a lower one, never of a higher one nor of
# a sibling at the same height, and nothing outside tests/, bench/ and fuzz/
# includes anything from tests/; and the gSOAP runtime's context stays inside
# engine/soap (code above it goes through SoapContextWrapper). Inside a
# subsystem whose sub-folders are ordered below, the same holds between its
# sub-folders (the files directly in the subsystem's folder are named "."). A
# header that only includes another one (a forwarding header) is reported too:
# include the real one. The desktop client's Utility, Platform and Records folders
# take from the engine only the flat interface's public headers. Prints each
# offending line; exits 1 if any.
# Usage: scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

dirs=()
for d in sysutils engine src Classes; do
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
      return ""
    }
    # Sub-folder of a path inside its subsystem: "." for the files directly in it.
    function subfolder(p, s,   rest, parts) {
      if (s == "engine/devices" && p ~ /^src\/DataWrapper\//) return "DataWrapper"
      rest = substr(p, length(s) + 2)
      if (rest !~ /\//) return "."
      split(rest, parts, "/"); return parts[1]
    }
    # Orders the sub-folders of subsystem s: heights from low to high, split by
    # "|"; folders at one height are siblings.
    function order(s, list,   heights, names, i, j, n, m) {
      n = split(list, heights, "|")
      for (i = 1; i <= n; i++) {
        m = split(heights[i], names, " ")
        for (j = 1; j <= m; j++) inner[s, names[j]] = i
      }
      ordered[s] = 1
    }
    BEGIN {
      # A file may include its own subsystem and those of lower heights only.
      height["sysutils"] = 0
      height["engine/media"] = 1
      height["engine/textprotocols"] = 2; height["engine/streaming"] = 2
      height["engine/soap"] = 3
      height["engine/devices"] = 4
      height["engine/agents"] = 5
      height["engine/core"] = 6
      height["engine/sdk"] = 7
      height["Classes"] = 8
      order("sysutils", ". | common")
      order("engine/media", ". | audio plugins")
      order("engine/textprotocols", ". | transport | rosp | ropp | player | live")
      order("engine/streaming", "common | live | event playback | query | export")
      order("engine/soap", "envelope | firstgen management recording")
      order("engine/devices", "support rpc | agents logs cache playback DataWrapper | servers emap | manager")
      order("Classes", "Utility Platform Records Rules UIKit | Bridge | Audio | Store Account | Screens | App")
      # Sub-folders of the desktop client that take nothing from the engine
      # but the public records of the flat interface.
      recordsOnly["Classes", "Utility"] = 1; recordsOnly["Classes", "Platform"] = 1
      recordsOnly["Classes", "Records"] = 1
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
      if (to == "") next
      if (to == from) {
        if (!(from in ordered)) next
        a = subfolder(file, from); b = subfolder(header, from)
        if (a == b) next
        if (!((from, a) in inner)) {
          if (!((from, a) in toldInner)) print file ": sub-folder " a " of " from " has no place in its order (scripts/check-layers.sh)"
          toldInner[from, a] = 1; bad = 1; next
        }
        if (!((from, b) in inner) || inner[from, b] >= inner[from, a]) {
          print file ":" number ": " a " of " from " includes \"" header "\" of " b ", which is not below it"
          bad = 1
        }
        next
      }
      if ((from, subfolder(file, from)) in recordsOnly && to ~ /^engine\// &&
          header !~ /^engine\/sdk\/rosdk\.(h|hpp)$/) {
        print file ":" number ": " subfolder(file, from) " of " from " includes \"" header "\"; only the records of the flat interface (engine/sdk/rosdk.h) are allowed there"
        bad = 1
        next
      }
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

find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' \) -print0 |
  xargs -0 awk '
    function verdict() {
      if (file != "" && includes > 0 && !other) {
        print file ": only includes another header; include that one instead"
        bad = 1
      }
    }
    FNR == 1 { verdict(); file = FILENAME; includes = 0; other = 0 }
    /^[[:space:]]*#[[:space:]]*include/ { includes++; next }
    /^[[:space:]]*(#[[:space:]]*pragma[[:space:]]+once)?[[:space:]]*$/ { next }
    /^[[:space:]]*(\/\/|\/\*|\*)/ { next }
    # An include guard is no content of its own.
    /^[[:space:]]*#[[:space:]]*(ifndef[[:space:]]+[A-Za-z0-9_]+|define[[:space:]]+[A-Za-z0-9_]+|endif)[[:space:]]*(\/\/.*)?$/ { next }
    { other = 1 }
    END { verdict(); exit bad }' || status=1
exit "$status"
