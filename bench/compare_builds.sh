#!/usr/bin/env bash
# Sets two builds side by side on two directories of COUNT files (made by bench/make_tree if
# missing: 90 % shared names, 10 % of those with another time): `dirtwin32 --listing --mode
# different` of the BEFORE build and of the MAIN build, and the parallel probe
# (bench/list_floor_par of the main build), in alternating rounds; then rsync once.
#   bench/compare_builds.sh BEFORE_BUILD MAIN_BUILD [COUNT=100000] [WORK_DIR=/tmp/dtb] [warm|cold]
#   e.g. bench/compare_builds.sh /work/wt-before/build/release build/release 3000000
# With "cold" the page cache is dropped before every run, rsync's too (needs root).
# Environment: ROUNDS (default 7) rounds; RSYNC=0 leaves rsync out.
# Prints: whether the probe finds the names of a plain readdir; whether both builds list the same
# bytes with the same exit status (--mode different and --mode all); a table of the medians of
# wall time and peak memory with their ratios to the probe and to the before build, and the load;
# rsync's time and peak, and the memory bound of 1.5x rsync's peak + 20 MiB.
# Exits 1 if the probe or the listings disagree (after the timings).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/rounds.sh
source "$here/rounds.sh"
before=${1:?usage: compare_builds.sh BEFORE_BUILD MAIN_BUILD [COUNT] [WORK_DIR] [warm|cold]}
main=${2:?usage: compare_builds.sh BEFORE_BUILD MAIN_BUILD [COUNT] [WORK_DIR] [warm|cold]}
count=${3:-100000}
work=${4:-/tmp/dtb}
cache=${5:-warm}
src=$work/src-$count
dst=$work/dst-$count
drop="sync; echo 3 > /proc/sys/vm/drop_caches"
case $cache in
  warm) ;;
  cold) [ -w /proc/sys/vm/drop_caches ] || { echo "cold runs need root" >&2; exit 2; } ;;
  *) echo "the cache is warm or cold, not $cache" >&2; exit 2 ;;
esac
if [ ! -d "$src" ]; then
  # Both directories whole or the figures mean nothing: refuse rather than fill the disk's inodes.
  mkdir -p "$work"
  free=$(df --output=iavail "$work" | tail -1)
  if [ "$free" -lt $((2 * count + 100000)) ]; then
    echo "$work has $free free inodes; two directories of $count files need $((2 * count))" >&2
    exit 2
  fi
  echo "making $src and $dst ..."
  "$main/bench/make_tree" "$src" "$dst" "$count"
fi

status=0
echo "== $count files a side, $cache, $(date -u +%FT%TZ)"
if "$main/bench/list_floor_par" --check "$src" "$dst" >/dev/null; then
  echo "probe finds the names of a plain readdir"
else
  echo "PROBE DIFFERS from readdir"
  status=1
fi
for mode in different all; do
  same_listing "--mode $mode" "$before/app/dirtwin32" "$main/app/dirtwin32" \
    --listing --mode "$mode" "$src" "$dst" || status=1
done

prepare=""
[ "$cache" = cold ] && prepare=$drop
PREPARE=$prepare RATIOS="probe before" run_rounds \
  probe "$main/bench/list_floor_par $src $dst" \
  before "$before/app/dirtwin32 --listing --mode different $src $dst" \
  main "$main/app/dirtwin32 --listing --mode different $src $dst"

if [ "${RSYNC:-1}" != 0 ]; then
  [ "$cache" = cold ] && sh -c "$drop"
  peak_file=$(mktemp)
  /usr/bin/time -o "$peak_file" -f "%e s %M KiB" rsync -n -a --itemize-changes "$src/" "$dst/" \
    >/dev/null
  read -r seconds _ kib _ <"$peak_file"
  rm -f "$peak_file"
  echo "rsync -n -a --itemize-changes, once: $seconds s, peak $((kib / 1024)) MiB;" \
    "bound for the peak: 1.5 x rsync's + 20 MiB = $((kib * 3 / 2 / 1024 + 20)) MiB"
  echo "load: $(uptime)"
fi
exit $status
