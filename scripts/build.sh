#!/usr/bin/env bash
# Configures and builds one preset: scripts/build.sh [default|asan|release|ci|ci-asan]
# The ci presets are default and asan with warnings as errors, in the same build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
if [ "${CI:-}" = "true" ] && [[ "$preset" != ci* ]]; then
  # Warnings are errors only in the ci presets: a CI build of another would let them through.
  echo "build.sh: under CI build a ci preset (ci, ci-asan), not '$preset'" >&2
  exit 2
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
