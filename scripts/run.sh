#!/usr/bin/env bash
# Installs what is missing, builds the desktop client `sentrova` and the demo
# peers, and starts the client beside them: a loopback fake recorder and a
# fake management site serving generated video, named in the client's site
# list (a data folder of the demo's own, build/demo-data). The peers stop
# when the client ends. The build is registered with the desktop as the
# handler of the client's launch URLs (scripts/install-desktop-entry.sh).
#
# Without a display the client runs under a virtual X server and walks its
# screens (the site list, both demo sites' grids, one camera, its PTZ mode,
# menu and playback, the digital outputs, the events and an event's
# playback, the My View editor, the demo site's camera in playback, the
# account form), saves a screenshot of each and prints where they are; the
# walk fails when a screen does not come up or shows no moving video where
# video is due. Arguments go to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target sentrova sentrova_demo_peers

data=$(pwd)/build/demo-data
mkdir -p "$data"
# The desktop opens the client's launch URLs (a site's QR code from a
# browser or a code reader) with this build, on the demo's data folder: a
# URL opened while the client runs goes to it.
bash scripts/install-desktop-entry.sh "$(pwd)/build/bin/sentrova" --data "$data"
# The demo's generated video is kept beside the test media.
export SENTROVA_TEST_MEDIA=${SENTROVA_TEST_MEDIA:-$(pwd)/build/test-media}

if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/sentrova_demo_peers "$data" build/bin/sentrova --data "$data" "$@"
fi

shots=$(pwd)/build/walk
rm -rf "$shots"
bash scripts/with-display.sh build/bin/sentrova_demo_peers "$data" build/bin/sentrova --data "$data" --walk "$shots" "$@"
echo "Screenshots of the walk: $shots"
