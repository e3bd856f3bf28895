#!/usr/bin/env bash
# Configures and builds one preset: scripts/build.sh [default|asan|release|ci|ci-asan]
# The ci presets are default and asan with warnings as errors, each in a build folder of its own
# (build/ci, build/ci-asan): a CI run neither changes the everyday build's cache nor rebuilds it.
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
