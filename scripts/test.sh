#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: scripts/test.sh [default|asan|ci|ci-asan]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
./scripts/setup-deps.sh
./scripts/build.sh "$preset"
# GUI tests run on the offscreen platform: no display is needed.
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)"
