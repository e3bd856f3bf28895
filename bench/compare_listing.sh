#!/usr/bin/env bash
# Times `dirtwin32 --listing --mode different` against the listing floor and rsync on two
# directories of COUNT files (90 % shared names, 10 % of those with another time), warm cache.
#   bench/compare_listing.sh BUILD_DIR [COUNT=100000] [WORK_DIR=/tmp/dirtwin-bench]
set -euo pipefail
build=${1:?build directory with app/dirtwin32 and bench/}
count=${2:-100000}
work=${3:-/tmp/dirtwin-bench}
src=$work/src-$count
dst=$work/dst-$count
if [ ! -d "$src" ]; then
  mkdir -p "$work"
  "$build/bench/make_tree" "$src" "$dst" "$count"
fi
exe=$build/app/dirtwin32
hyperfine --warmup 3 --min-runs 10 -N \
  -n floor "$build/bench/list_floor $src $dst" \
  -n dirtwin32 "$exe --listing --mode different $src $dst" \
  -n rsync "rsync -n -a --itemize-changes $src/ $dst/" \
  --export-markdown "$work/compare-$count.md" -i
/usr/bin/time -v "$exe" --listing --mode different "$src" "$dst" 2>&1 >/dev/null |
  grep -E 'Maximum resident|Elapsed' || true
