#!/usr/bin/env bash
# Builds the native library and kzplay, then shows the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target kzplay
sample=samples/sample.kz
if [ -f "$sample" ]; then
  build/native/tools/kzplay/kzplay "$sample"
else
  build/native/tools/kzplay/kzplay --version
fi
