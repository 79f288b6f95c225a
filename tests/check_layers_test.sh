#!/usr/bin/env bash
# The layering check on a small tree: includes downwards and within a
# subsystem pass; upwards, sideways at the same height and into the tests'
# code are each reported once, by file and line.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/sysutils "$tree"/engine/media "$tree"/engine/streaming "$tree"/engine/textprotocols \
  "$tree"/src/DataWrapper "$tree"/engine/devices/manager "$tree"/console "$tree"/tests/peers
cat > "$tree"/engine/streaming/Session.cpp <<'SRC'
#include "engine/streaming/Session.h"
#include "engine/media/Probe.h"
#include "sysutils/Log.h"
#include <vector>
SRC
cat > "$tree"/src/DataWrapper/Layout.cpp <<'SRC'
#include "engine/devices/manager/Manager.h"
SRC
cat > "$tree"/engine/devices/manager/Manager.h <<'SRC'
#include "src/DataWrapper/Layout.h"
#include "engine/streaming/Session.h"
SRC
cat > "$tree"/engine/media/Probe.h <<'SRC'
// an upward include
#include "engine/devices/manager/Manager.h"
SRC
cat > "$tree"/engine/textprotocols/Client.cpp <<'SRC'
#include "engine/streaming/Session.h"
SRC
cat > "$tree"/engine/devices/manager/Call.cpp <<'SRC'
#include "engine/devices/manager/Manager.h"
void call(struct soap *context);
SRC
mkdir -p "$tree"/engine/soap
cat > "$tree"/engine/soap/Wrapper.cpp <<'SRC'
#include <stdsoap2.h>
void call(struct soap *context);
SRC
cat > "$tree"/console/main.cpp <<'SRC'
#include "sysutils/Log.h"
#include "peers/StreamingPeer.h"
SRC
expected="console/main.cpp:2: includes test code \"peers/StreamingPeer.h\"
engine/devices/manager/Call.cpp:2: uses the raw SOAP context outside engine/soap
engine/media/Probe.h:2: engine/media includes \"engine/devices/manager/Manager.h\" of engine/devices, which is not below it
engine/textprotocols/Client.cpp:1: engine/textprotocols includes \"engine/streaming/Session.h\" of engine/streaming, which is not below it"
set +e
actual=$(bash "$check" "$tree" | sort)
rc=$?
set -e
if [ "$actual" != "$expected" ] || [ "$rc" -ne 1 ]; then
  printf 'expected (status 1):\n%s\nactual (status %s):\n%s\n' "$expected" "$rc" "$actual"
  exit 1
fi
rm "$tree"/engine/media/Probe.h "$tree"/engine/textprotocols/Client.cpp "$tree"/console/main.cpp \
  "$tree"/engine/devices/manager/Call.cpp
bash "$check" "$tree"
echo "layering check: faults found, clean tree passed"
