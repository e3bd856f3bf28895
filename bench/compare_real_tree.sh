#!/usr/bin/env bash
# A real tree nobody here generated: the kernel source of Debian's linux-source-6.1 unpacked
# twice, in the second copy 200 files changed, 150 removed and 150 added. The Different rows
# of a recursive listing must be the files rsync's dry run names, letter case folded; both
# are timed, warm, a few rounds each.
#   bench/compare_real_tree.sh BUILD_DIR [WORK_DIR=/tmp/dirtwin-real-tree]
# The copies are made once and kept in WORK_DIR for later runs.
set -euo pipefail
build=$(cd "${1:?build directory with app/dirtwin32}" && pwd)
work=${2:-/tmp/dirtwin-real-tree}
here=$(dirname "$0")
# shellcheck source=bench/rounds.sh
source "$here/rounds.sh"
tarball=/usr/src/linux-source-6.1.tar.xz
bench_packages linux-source-6.1 rsync

if [ ! -f "$work/ready" ]; then
  rm -rf "$work"
  mkdir -p "$work/a"
  tar -xJf "$tarball" -C "$work/a" --strip-components=1
  cp -a "$work/a" "$work/b"
  # Every 300th file, in name order, is changed; the next one removed; beside the one after,
  # a new file is added. The changed files get a new time and a new size.
  (cd "$work/b" && find . -type f | LC_ALL=C sort | awk '
      NR % 300 == 1 && changed < 200 { changed++; print "change\t" $0 }
      NR % 300 == 2 && removed < 150 { removed++; print "remove\t" $0 }
      NR % 300 == 3 && added < 150 { added++; print "add\t" $0 }' >"$work/edits")
  touch -d "2030-01-01 00:00" "$work/changed-time"
  while IFS=$'\t' read -r what path; do
    case $what in
      change) echo "changed for the comparison" >>"$work/b/$path"; touch -r "$work/changed-time" "$work/b/$path" ;;
      remove) rm "$work/b/$path" ;;
      add) echo "added" >"$(dirname "$work/b/$path")/added-for-the-comparison-$RANDOM$RANDOM.txt" ;;
    esac
  done <"$work/edits"
  touch "$work/ready"
fi

files=$(find "$work/a" -type f | wc -l)
folders=$(find "$work/a" -type d | wc -l)
echo "tree: $files files in $folders folders; edits: $(cut -f1 "$work/edits" | sort | uniq -c | tr '\n' ' ')"

set +e
"$build/app/dirtwin32" --listing -r --hidden --mode=different --format=csv "$work/a" "$work/b" \
  >"$work/ours.csv"
status=$?
rsync -rn -a --delete --itemize-changes "$work/a/" "$work/b/" >"$work/rsync.txt"
set -e
echo "dirtwin32 exit status: $status (1: differences)"
python3 - "$work/ours.csv" "$work/rsync.txt" <<'PY'
import csv, sys
ours = set()
with open(sys.argv[1], newline="", encoding="utf-8", errors="surrogateescape") as f:
    for row in csv.DictReader(f):
        ours.add((row["source_name"] or row["target_name"]).lower())
theirs = set()
for line in open(sys.argv[2], encoding="utf-8", errors="surrogateescape"):
    line = line.rstrip("\n")
    if line.startswith("*deleting "):
        path = line[len("*deleting "):].strip()
    elif line[:2] in (">f", "<f", "cf"):
        path = line[12:]
    else:
        continue  # folders and links: not rows
    if not path.endswith("/"):
        theirs.add(path.lower())
print(f"Different rows: {len(ours)}; rsync's files: {len(theirs)}")
print(f"only ours: {sorted(ours - theirs)[:10]}")
print(f"only rsync's: {sorted(theirs - ours)[:10]}")
print("the same set" if ours == theirs else "NOT the same set")
sys.exit(0 if ours == theirs else 1)
PY

ROUNDS=${ROUNDS:-7} RATIOS="rsync" run_rounds \
  dirtwin32 "$build/app/dirtwin32 --listing -r --hidden --mode=different $work/a $work/b" \
  rsync "rsync -rn -a --delete --itemize-changes $work/a/ $work/b/"
