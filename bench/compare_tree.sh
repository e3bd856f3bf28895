#!/usr/bin/env bash
# Times `dirtwin32 --listing --mode=different --recursive` against the tree floor (every folder
# read once and every entry examined once on 8 threads sharing one queue) and
# `rsync -rn -a --itemize-changes` on two trees of FILES files in FOLDERS folders (90 % shared
# paths, 10 % of those with another time), then reports the ratios and the peak memory, with
# the peak of a flat pair of the same number of files beside it.
#   bench/compare_tree.sh BUILD_DIR [FILES=100000] [FOLDERS=5000] [WORK_DIR=/tmp/dirtwin-bench] [cold]
# With "cold" the page cache is dropped before every run (needs root).
set -euo pipefail
build=${1:?build directory with app/dirtwin32 and bench/}
files=${2:-100000}
folders=${3:-5000}
work=${4:-/tmp/dirtwin-bench}
cache=${5:-warm}
src=$work/tree-src-$files-$folders
dst=$work/tree-dst-$files-$folders
if [ ! -d "$src" ]; then
  mkdir -p "$work"
  "$build/bench/make_trees" "$src" "$dst" "$files" "$folders"
fi
flat_src=$work/src-$files
flat_dst=$work/dst-$files
if [ ! -d "$flat_src" ]; then
  "$build/bench/make_tree" "$flat_src" "$flat_dst" "$files"
fi
exe=$build/app/dirtwin32
prepare=()
if [ "$cache" = cold ]; then
  prepare=(--prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" --min-runs 5)
else
  prepare=(--warmup 3 --min-runs 10)
fi
json=$work/tree-$files-$folders-$cache.json
hyperfine "${prepare[@]}" -N \
  -n floor "$build/bench/tree_floor $src $dst" \
  -n dirtwin32 "$exe --listing --mode=different --recursive $src $dst" \
  -n rsync "rsync -rn -a --itemize-changes $src/ $dst/" \
  --export-markdown "$work/tree-$files-$folders-$cache.md" --export-json "$json" -i >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: r["median"] for name, r in runs.items()}
print(f"{'':10} {'median s':>9} {'/floor':>7} {'/rsync':>7}")
for name, m in median.items():
    print(f"{name:10} {m:9.3f} {m / median['floor']:7.2f} {m / median['rsync']:7.2f}")
PY
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 || true; }
tree_peak=$(peak "$exe" --listing --mode=different --recursive "$src" "$dst")
flat_peak=$(peak "$exe" --listing --mode=different "$flat_src" "$flat_dst")
rsync_peak=$(peak rsync -rn -a --itemize-changes "$src/" "$dst/")
echo "peak dirtwin32 tree: $((tree_peak / 1024)) MiB, flat: $((flat_peak / 1024)) MiB," \
  "tree/flat $(python3 -c "print(f'{$tree_peak / $flat_peak:.2f}')"); rsync: $((rsync_peak / 1024)) MiB"
