#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: scripts/run.sh [SOURCE TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
./scripts/build.sh default
exec ./build/default/app/dirtwin32 "$@"
