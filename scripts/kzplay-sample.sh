#!/usr/bin/env bash
# Builds the library, kzplay and the sample recording, then plays the sample:
# in a window when there is a display, else the headless view (info, a
# snapshot and a contact sheet written beside the sample, a one-line summary).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target kzplay kzplay_sample
sample=build/native/samples/sample.kz
kzplay=build/native/tools/kzplay/kzplay
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$kzplay" play "$sample"
fi
exec "$kzplay" sample "$sample"
