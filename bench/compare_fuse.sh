#!/usr/bin/env bash
# Sets two builds side by side on file systems other than the disk's: the pair of COUNT files
# in WORK_DIR (made by bench/compare_builds.sh or bench/make_tree) seen read-only through a FUSE
# file system (bindfs), and a copy of it on tmpfs. On each, `dirtwin32 --listing --mode
# different` of the BEFORE and the MAIN build and the parallel probe run in alternating rounds
# (warm: one untimed round first).
#   bench/compare_fuse.sh BEFORE_BUILD MAIN_BUILD [COUNT=100000] [WORK_DIR=/tmp/dtb]
#   e.g. bench/compare_fuse.sh /work/wt-before/build/release build/release
# Environment: ROUNDS (default 7); BINDFS_OPTIONS, more options for bindfs (default none).
# Prints for each file system: whether both builds list the same bytes with the same exit
# status, and a table of the medians of wall time and peak memory with their ratios to the probe
# and to the before build, with the load. Needs root (or FUSE for the user and sudo) to mount.
# The mounts are temporary, under a fresh directory, and undone on exit; the pair itself is
# only read. Exits 1 if the listings of the two builds differ.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/rounds.sh
source "$here/rounds.sh"
usage="usage: compare_fuse.sh BEFORE_BUILD MAIN_BUILD [COUNT] [WORK_DIR]"
before=${1:?$usage}
main=${2:?$usage}
count=${3:-100000}
work=${4:-/tmp/dtb}
src=$work/src-$count
dst=$work/dst-$count
if [ ! -d "$src" ] || [ ! -d "$dst" ]; then
  echo "no pair $src, $dst: make it first (bench/compare_builds.sh makes it)" >&2
  exit 2
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

bench_packages bindfs

mounts=$(mktemp -d /tmp/dirtwin-fuse.XXXXXX)
shm_copy=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for m in "$mounts/src" "$mounts/dst" "$mounts/tmpfs"; do
    if mountpoint -q "$m"; then
      fusermount -u "$m" 2>/dev/null || $sudo umount "$m" || $sudo umount -l "$m"
    fi
  done
  # Only empty mount points are removed here, never anything through a mount.
  rmdir "$mounts"/* "$mounts" 2>/dev/null || true
  if [ -n "$shm_copy" ]; then rm -rf "$shm_copy"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir "$mounts/src" "$mounts/dst" "$mounts/tmpfs"

status=0
compare() {
  local title=$1 s=$2 d=$3
  echo "== $title ($(stat -f -c %T "$s")): $count files a side, $(date -u +%FT%TZ)"
  same_listing "$title, --mode different" "$before/app/dirtwin32" "$main/app/dirtwin32" \
    --listing --mode different "$s" "$d" || status=1
  RATIOS="probe before" run_rounds \
    probe "$main/bench/list_floor_par $s $d" \
    before "$before/app/dirtwin32 --listing --mode different $s $d" \
    main "$main/app/dirtwin32 --listing --mode different $s $d"
}

# shellcheck disable=SC2086  # BINDFS_OPTIONS is a list of options
$sudo bindfs -r ${BINDFS_OPTIONS:-} "$src" "$mounts/src"
# shellcheck disable=SC2086
$sudo bindfs -r ${BINDFS_OPTIONS:-} "$dst" "$mounts/dst"
echo "bindfs $(bindfs --version 2>&1 | head -1), options: -r ${BINDFS_OPTIONS:-}"
compare "FUSE (bindfs, read-only)" "$mounts/src" "$mounts/dst"
fusermount -u "$mounts/src"
fusermount -u "$mounts/dst"

# tmpfs: a mount of its own, else a directory in /dev/shm. The files are sparse, so the copy
# takes memory for the names and inodes only.
if $sudo mount -t tmpfs -o size=1g,mode=0755 dirtwin-bench "$mounts/tmpfs" 2>/dev/null; then
  tmp_root=$mounts/tmpfs
else
  shm_copy=$(mktemp -d /dev/shm/dirtwin-bench.XXXXXX)
  tmp_root=$shm_copy
fi
cp -a --sparse=always "$src" "$dst" "$tmp_root/"
compare "tmpfs" "$tmp_root/$(basename "$src")" "$tmp_root/$(basename "$dst")"
exit $status
