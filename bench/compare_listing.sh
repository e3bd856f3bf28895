#!/usr/bin/env bash
# Times `dirtwin32 --listing --mode different` against the listing floors (serial, and the
# parallel probe: an ext4 directory read by 8 threads in ranges of its hash order, elsewhere its
# names examined on 8 threads) and rsync on two directories of COUNT files (90 % shared names,
# 10 % of those with another time), then reports the ratios and the peak memory of each.
#   bench/compare_listing.sh BUILD_DIR [COUNT=100000] [WORK_DIR=/tmp/dirtwin-bench] [cold]
# With "cold" the page cache is dropped before every run (needs root).
set -euo pipefail
build=${1:?build directory with app/dirtwin32 and bench/}
count=${2:-100000}
work=${3:-/tmp/dirtwin-bench}
cache=${4:-warm}
src=$work/src-$count
dst=$work/dst-$count
if [ ! -d "$src" ]; then
  mkdir -p "$work"
  "$build/bench/make_tree" "$src" "$dst" "$count"
fi
exe=$build/app/dirtwin32
# The probe's names are those of a plain readdir, or its times mean nothing.
"$build/bench/list_floor_par" --check "$src" "$dst" >/dev/null
prepare=()
if [ "$cache" = cold ]; then
  # hyperfine -N runs the preparation without a shell too.
  prepare=(--prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
else
  prepare=(--warmup 3)
fi
json=$work/compare-$count-$cache.json
hyperfine "${prepare[@]}" --min-runs 10 -N \
  -n floor "$build/bench/list_floor $src $dst" \
  -n floor-par "$build/bench/list_floor_par $src $dst" \
  -n dirtwin32 "$exe --listing --mode different $src $dst" \
  -n rsync "rsync -n -a --itemize-changes $src/ $dst/" \
  --export-markdown "$work/compare-$count-$cache.md" --export-json "$json" -i >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: r["median"] for name, r in runs.items()}
print(f"{'':10} {'median s':>9} {'/floor':>7} {'/floor-par':>10} {'/rsync':>7}")
for name, m in median.items():
    print(f"{name:10} {m:9.3f} {m / median['floor']:7.2f} {m / median['floor-par']:10.2f}"
          f" {m / median['rsync']:7.2f}")
PY
for run in "$exe --listing --mode different $src $dst" "rsync -n -a --itemize-changes $src/ $dst/"; do
  peak=$(/usr/bin/time -f %M $run 2>&1 >/dev/null | tail -1 || true)
  echo "peak ${run%% *}: $((peak / 1024)) MiB"
done
