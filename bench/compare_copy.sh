#!/usr/bin/env bash
# The copy's speed against its peers, each on the same file system as the program:
#   1. a GIB GiB file copied on a btrfs and an XFS loop image, where the copy clones the
#      source's blocks (cp, which clones there too, alongside);
#   2. COUNT files of 1-3 KB copied by the Copy command into an empty folder, against rsync -a;
#   3. a GIB GiB file copied by the copy primitive on WORK_DIR's own device, against cp.
#   bench/compare_copy.sh BUILD [GIB=4] [COUNT=100000] [WORK_DIR=/tmp]
#   e.g. bench/compare_copy.sh build/release
# Environment: ROUNDS (default 3). Needs root (or sudo) for the loop images, which are mounted
# in a private mount namespace (unshare -m) under a fresh directory and so vanish with it; the
# images themselves are sparse files removed on exit. Parts 2 and 3 need about 2 x GIB GiB free
# in WORK_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/rounds.sh
source "$here/rounds.sh"
usage="usage: compare_copy.sh BUILD [GIB] [COUNT] [WORK_DIR]"
build=${1:?$usage}
gib=${2:-4}
count=${3:-100000}
work=${4:-/tmp}
rounds=${ROUNDS:-3}
bench=$(cd "$build" && pwd)/bench/copy_bench
[ -x "$bench" ] || { echo "no $bench: build the release preset first" >&2; exit 2; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

bench_packages btrfs-progs xfsprogs rsync

scratch=$(mktemp -d "$work/dirtwin-copy.XXXXXX")
# shellcheck disable=SC2317  # run by the trap
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== copy benchmarks, $(date -u +%FT%TZ), $(uname -r), load: $(uptime)"

# 1. The clone, on each file system that shares blocks. The image is a sparse file a little
# larger than the source and its two copies need.
for kind in btrfs xfs; do
  image=$scratch/$kind.img
  truncate -s "$((gib * 3 + 2))G" "$image"
  case $kind in
    btrfs) mkfs=(mkfs.btrfs -q -f "$image") ;;
    xfs) mkfs=(mkfs.xfs -q -f -m reflink=1 "$image") ;;
  esac
  "${mkfs[@]}"
  mkdir "$scratch/$kind"
  echo "== $kind loop image, one $gib GiB file"
  # Inside its own mount namespace the mount never shows outside and ends with the shell.
  # shellcheck disable=SC2016  # expanded by the inner shell
  $sudo unshare -m -- sh -c 'mount --make-rprivate / && mount -o loop "$1" "$2" &&
      "$3" --dir "$2" --file-mib "$4" --files 0 --rounds "$5"' \
    sh "$image" "$scratch/$kind" "$bench" "$((gib * 1024))" "$rounds"
  rm -f "$image"
done

# 2. Many small files into an empty folder, against rsync -a.
echo "== $count files of 1-3 KB on $(stat -f -c %T "$scratch")"
"$bench" --dir "$scratch" --file-mib 0 --files "$count" --small-bytes 1000-3000 --peer rsync \
  --rounds "$rounds"

# 3. One large file on the disk's own file system, against cp.
echo "== one $gib GiB file on $(stat -f -c %T "$scratch")"
"$bench" --dir "$scratch" --file-mib "$((gib * 1024))" --files 0 --rounds "$rounds"
echo "load after: $(uptime)"
