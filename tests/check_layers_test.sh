#!/usr/bin/env bash
# The layering check on a small tree: includes downwards and within a
# sub-folder pass; upwards, sideways at the same height and into the tests'
# code are each reported once, by file and line, between subsystems and
# between the sub-folders of one subsystem alike (the data wrappers count as
# a sub-folder of the devices layer); a sub-folder left out of its
# subsystem's order is reported once, and so is a header that only includes
# another one (with or without an include guard).
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/sysutils "$tree"/engine/media "$tree"/engine/streaming "$tree"/engine/textprotocols \
  "$tree"/src/DataWrapper "$tree"/engine/devices/manager "$tree"/engine/devices/support "$tree"/Classes/App \
  "$tree"/tests/peers "$tree"/engine/textprotocols/transport "$tree"/engine/textprotocols/rosp \
  "$tree"/engine/textprotocols/live "$tree"/engine/streaming/event "$tree"/engine/streaming/playback \
  "$tree"/engine/devices/gadgets "$tree"/engine/devices/servers "$tree"/engine/agents
cat > "$tree"/engine/streaming/Session.cpp <<'SRC'
#include "engine/streaming/Session.h"
#include "engine/media/Probe.h"
#include "sysutils/Log.h"
#include <vector>
SRC
cat > "$tree"/src/DataWrapper/Layout.cpp <<'SRC'
#include "src/DataWrapper/Layout.h"
#include "engine/devices/support/Text.h"
SRC
cat > "$tree"/engine/textprotocols/live/Group.cpp <<'SRC'
#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/live/Group.h"
#include "engine/textprotocols/rosp/Client.h"
#include "engine/textprotocols/transport/Socket.h"
SRC
cat > "$tree"/engine/textprotocols/rosp/Client.cpp <<'SRC'
#include "engine/textprotocols/transport/Socket.h"
// the client reaching up into the live view
#include "engine/textprotocols/live/Group.h"
SRC
cat > "$tree"/engine/textprotocols/RpTypes.h <<'SRC'
#include "engine/textprotocols/transport/Socket.h"
typedef int RpResult;
SRC
cat > "$tree"/engine/streaming/event/Session.cpp <<'SRC'
#include "engine/streaming/playback/Player.h"
SRC
cat > "$tree"/engine/devices/support/Text.h <<'SRC'
#include "src/DataWrapper/Layout.h"
struct Text {};
SRC
cat > "$tree"/engine/devices/gadgets/Gadget.h <<'SRC'
#include "engine/devices/support/Text.h"
#include "engine/devices/manager/Manager.h"
struct Gadget {};
SRC
cat > "$tree"/engine/devices/manager/Manager.h <<'SRC'
#include "src/DataWrapper/Layout.h"
#include "engine/streaming/Session.h"
class Manager;
SRC
cat > "$tree"/sysutils/OldName.h <<'SRC'
// kept for code that still includes it from here
#pragma once
#include "sysutils/Log.h"
SRC
cat > "$tree"/sysutils/Guarded.h <<'SRC'
#ifndef SYSUTILS_GUARDED_H
#define SYSUTILS_GUARDED_H
#include "sysutils/Log.h"
#endif  // SYSUTILS_GUARDED_H
SRC
cat > "$tree"/sysutils/Log.h <<'SRC'
#pragma once
#include <string>
#define LOG_LIMIT 4096
void Log(const std::string& line);
SRC
cat > "$tree"/engine/media/Probe.h <<'SRC'
// an upward include
#include "engine/devices/manager/Manager.h"
int Probe();
SRC
cat > "$tree"/engine/textprotocols/Client.cpp <<'SRC'
#include "engine/streaming/Session.h"
SRC
# The server agents stand above the device manager, which knows them by the
# interfaces below it alone.
cat > "$tree"/engine/devices/servers/IAgent.h <<'SRC'
#pragma once
#include <string>
struct IAgent {};
SRC
cat > "$tree"/engine/agents/Agent.h <<'SRC'
#pragma once
#include "engine/devices/servers/IAgent.h"
#include "engine/devices/manager/Manager.h"
struct Agent : IAgent {};
SRC
cat > "$tree"/engine/devices/manager/Factory.cpp <<'SRC'
#include "engine/devices/servers/IAgent.h"
#include "engine/agents/Agent.h"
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
# The desktop client's helpers see the engine through the flat interface's
# records alone.
mkdir -p "$tree"/Classes/Utility "$tree"/Classes/Platform
cat > "$tree"/Classes/Utility/Dates.cpp <<'SRC'
#include "engine/sdk/rosdk.h"
#include "engine/sdk/RecordConversions.h"
#include "sysutils/Log.h"
SRC
cat > "$tree"/Classes/Platform/Thread.cpp <<'SRC'
#include "engine/sdk/rosdk.hpp"
#include "sysutils/Log.h"
SRC
cat > "$tree"/Classes/App/main.cpp <<'SRC'
#include "sysutils/Log.h"
#include "peers/StreamingPeer.h"
SRC
expected="Classes/App/main.cpp:2: includes test code \"peers/StreamingPeer.h\"
Classes/Utility/Dates.cpp:2: Utility of Classes includes \"engine/sdk/RecordConversions.h\"; only the records of the flat interface (engine/sdk/rosdk.h) are allowed there
engine/devices/gadgets/Gadget.h: sub-folder gadgets of engine/devices has no place in its order (scripts/check-layers.sh)
engine/devices/manager/Call.cpp:2: uses the raw SOAP context outside engine/soap
engine/devices/manager/Factory.cpp:2: engine/devices includes \"engine/agents/Agent.h\" of engine/agents, which is not below it
engine/devices/support/Text.h:1: support of engine/devices includes \"src/DataWrapper/Layout.h\" of DataWrapper, which is not below it
engine/media/Probe.h:2: engine/media includes \"engine/devices/manager/Manager.h\" of engine/devices, which is not below it
engine/streaming/event/Session.cpp:1: event of engine/streaming includes \"engine/streaming/playback/Player.h\" of playback, which is not below it
engine/textprotocols/Client.cpp:1: engine/textprotocols includes \"engine/streaming/Session.h\" of engine/streaming, which is not below it
engine/textprotocols/RpTypes.h:1: . of engine/textprotocols includes \"engine/textprotocols/transport/Socket.h\" of transport, which is not below it
engine/textprotocols/rosp/Client.cpp:3: rosp of engine/textprotocols includes \"engine/textprotocols/live/Group.h\" of live, which is not below it
sysutils/Guarded.h: only includes another header; include that one instead
sysutils/OldName.h: only includes another header; include that one instead"
set +e
actual=$(bash "$check" "$tree" | LC_ALL=C sort)
rc=$?
set -e
if [ "$actual" != "$expected" ] || [ "$rc" -ne 1 ]; then
  printf 'expected (status 1):\n%s\nactual (status %s):\n%s\n' "$expected" "$rc" "$actual"
  exit 1
fi
rm "$tree"/Classes/Utility/Dates.cpp "$tree"/engine/media/Probe.h "$tree"/engine/textprotocols/Client.cpp "$tree"/Classes/App/main.cpp \
  "$tree"/engine/devices/manager/Call.cpp "$tree"/engine/devices/manager/Factory.cpp \
  "$tree"/engine/textprotocols/rosp/Client.cpp "$tree"/engine/textprotocols/RpTypes.h \
  "$tree"/engine/streaming/event/Session.cpp "$tree"/engine/devices/support/Text.h "$tree"/engine/devices/gadgets/Gadget.h \
  "$tree"/sysutils/OldName.h "$tree"/sysutils/Guarded.h
bash "$check" "$tree"
echo "layering check: faults found, clean tree passed"
