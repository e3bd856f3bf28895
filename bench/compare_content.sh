#!/usr/bin/env bash
# Times `dirtwin32 --listing --compare=content` on PAIRS pairs of 1 MiB files (all equal but a
# few) against the content floor (both files of each pair read and compared on 8 threads),
# `diff -rq` and `rsync -rn -c`, and reports the ratios.
#   bench/compare_content.sh BUILD_DIR [PAIRS=2000] [WORK_DIR=/tmp/dirtwin-content] [cold]
# With "cold" the page cache is dropped before every run (needs root), and two more floors are
# timed: both trees read once by `cat` on one thread ("cat") and on 8 ("cat8"). BEFORE=PROGRAM
# times another build of dirtwin32 in the same run too ("before"), for a change's effect.
set -euo pipefail
build=${1:?build directory with app/dirtwin32 and bench/}
pairs=${2:-2000}
work=${3:-/tmp/dirtwin-content}
cache=${4:-warm}
src=$work/src-$pairs
dst=$work/dst-$pairs
if [ ! -d "$src" ]; then
  mkdir -p "$src" "$dst"
  for i in $(seq 1 "$pairs"); do
    head -c 1048576 /dev/urandom > "$src/file$i.bin"
    cp -p "$src/file$i.bin" "$dst/file$i.bin"
  done
  # A few differ in their last byte, with their size and time kept.
  for i in 7 $((pairs / 2)) "$pairs"; do
    printf 'x' | dd of="$dst/file$i.bin" bs=1 seek=1048575 conv=notrunc status=none
    touch -r "$src/file$i.bin" "$dst/file$i.bin"
  done
fi
prepare=(--warmup 2)
if [ "$cache" = cold ]; then
  prepare=(--prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'")
fi
extra=()
if [ -n "${BEFORE:-}" ]; then
  extra+=(-n before "$BEFORE --listing --mode different --compare=content $src $dst")
fi
if [ "$cache" = cold ]; then
  extra+=(-n cat "sh -c 'cat $src/* $dst/* > /dev/null'")
  extra+=(-n cat8 "sh -c 'ls -d $src/* $dst/* | xargs -P 8 -n 64 cat > /dev/null'")
fi
json=$work/content-$pairs-$cache.json
hyperfine "${prepare[@]}" --min-runs 7 -N -i \
  -n floor "$build/bench/content_floor $src $dst" \
  -n dirtwin32 "$build/app/dirtwin32 --listing --mode different --compare=content $src $dst" \
  "${extra[@]}" \
  -n diff "diff -rq $src $dst" \
  -n rsync "rsync -rn -c --itemize-changes $src/ $dst/" \
  --export-json "$json" >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"{'':10} {'median s':>9} {'/floor':>7}")
for name, m in runs.items():
    print(f"{name:10} {m:9.3f} {m / runs['floor']:7.2f}")
PY
