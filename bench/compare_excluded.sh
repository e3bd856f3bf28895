#!/usr/bin/env bash
# Times `dirtwin32 --listing --mode=different -r --exclude=node_modules/` on two trees of FILES
# files in FOLDERS folders, and on the same trees with a node_modules folder of EXCLUDED files
# (in EXCLUDED/20 folders) inside each side, then reports the ratio: an excluded folder is never
# read, so it should cost next to nothing (target: within 1.2x).
#   bench/compare_excluded.sh BUILD_DIR [FILES=100000] [FOLDERS=5000] [EXCLUDED=500000]
#                             [WORK_DIR=/tmp/dirtwin-bench]
set -euo pipefail
build=${1:?build directory with app/dirtwin32 and bench/}
files=${2:-100000}
folders=${3:-5000}
excluded=${4:-500000}
work=${5:-/tmp/dirtwin-bench}
src=$work/tree-src-$files-$folders
dst=$work/tree-dst-$files-$folders
if [ ! -d "$src" ]; then
  mkdir -p "$work"
  "$build/bench/make_trees" "$src" "$dst" "$files" "$folders"
fi
# The same trees (the maker is deterministic), each with its large folder to leave out.
xsrc=$work/excl-src-$files-$folders-$excluded
xdst=$work/excl-dst-$files-$folders-$excluded
if [ ! -d "$xsrc" ]; then
  "$build/bench/make_trees" "$xsrc" "$xdst" "$files" "$folders"
  "$build/bench/make_trees" "$xsrc/node_modules" "$xdst/node_modules" "$excluded" \
    "$((excluded / 20))"
fi
exe=$build/app/dirtwin32
json=$work/excluded-$files-$folders-$excluded.json
hyperfine --warmup 3 --min-runs 10 -N \
  -n alone "$exe --listing --mode=different -r --exclude=node_modules/ $src $dst" \
  -n with-excluded "$exe --listing --mode=different -r --exclude=node_modules/ $xsrc $xdst" \
  -n not-excluded "$exe --listing --mode=different -r $xsrc $xdst" \
  --export-json "$json" -i >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
# The processor time beside the wall time: on a busy machine it is the steadier of the two.
cpu = {name: r["user"] + r["system"] for name, r in runs.items()}
print(f"{'':14} {'median s':>9} {'/alone':>7} {'cpu s':>7} {'/alone':>7}")
for name, r in runs.items():
    m = r["median"]
    print(f"{name:14} {m:9.3f} {m / runs['alone']['median']:7.2f} {cpu[name]:7.3f}"
          f" {cpu[name] / cpu['alone']:7.2f}")
PY
