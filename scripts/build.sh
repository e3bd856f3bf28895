#!/usr/bin/env bash
# Configures and builds one preset (default, asan or release): scripts/build.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DDIRTWIN_WERROR=ON)
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
