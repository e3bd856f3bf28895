#!/usr/bin/env bash
# The cost of reading a snapshot against listing its folder: `dirtwin32 --listing SIDE EMPTY` of
# a flat folder of COUNT files (made by bench/make_tree if missing) and of its snapshot (made by
# `--snapshot` if missing), against an empty folder, in alternating rounds; with BEFORE_BUILD
# also that build's snapshot read. Prints the medians of wall time and peak memory (the maximum
# resident size, as /usr/bin/time gives it) and whether the folder and the snapshot list the
# same rows.
#   bench/snapshot_read.sh BUILD_DIR [COUNT=1000000] [WORK_DIR=/tmp/dirtwin-bench] [BEFORE_BUILD]
#   e.g. bench/snapshot_read.sh build/release 1000000 /tmp/dirtwin-bench /work/before/build/release
# Environment: ROUNDS (default 7) rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/rounds.sh
source "$here/rounds.sh"
build=${1:?usage: snapshot_read.sh BUILD_DIR [COUNT] [WORK_DIR] [BEFORE_BUILD]}
count=${2:-1000000}
work=${3:-/tmp/dirtwin-bench}
before=${4:-}
src=$work/src-$count
dst=$work/dst-$count
empty=$work/empty
exe=$build/app/dirtwin32
mkdir -p "$work" "$empty"
if [ ! -d "$src" ]; then
  "$build/bench/make_tree" "$src" "$dst" "$count"
fi
snapshot=$work/src-$count.json
if [ ! -s "$snapshot" ]; then
  "$exe" --snapshot "$src" >"$snapshot.part"
  mv "$snapshot.part" "$snapshot"
fi
echo "snapshot: $snapshot, $(stat -c %s "$snapshot") bytes"
commands=(folder "$exe --listing $src $empty" snapshot "$exe --listing $snapshot $empty")
if [ -n "$before" ]; then
  commands+=(before-snap "$before/app/dirtwin32 --listing $snapshot $empty")
fi
RATIOS="folder" run_rounds "${commands[@]}"
# The snapshot stands for its folder: the same listing below its first line, which names the side.
a=$("$exe" --listing "$src" "$empty" | tail -n +2 | sha256sum)
b=$("$exe" --listing "$snapshot" "$empty" | tail -n +2 | sha256sum)
[ "$a" = "$b" ] && echo "the folder and its snapshot list the same bytes" ||
  { echo "DIFFERENT listings of the folder and its snapshot"; exit 1; }
