#!/usr/bin/env bash
# Sets the window against the command line and against a peer (FreeFileSync) on the same two
# trees of FILES files in FOLDERS folders (made by bench/make_trees, as bench/compare_tree.sh
# makes them), in alternating warm rounds (one untimed round first):
#   cli           `dirtwin32 --listing --mode=different --recursive SRC DST`, start to exit;
#   window        `window_bench SRC DST --recursive` on the offscreen platform, start to exit;
#                 its own figure, from main() to the first paint of the listed grid, is
#                 printed for each run after the table;
#   freefilesync  a batch job of the peer comparing SRC and DST by time and size with every
#                 sync direction set to none, start to exit, on a virtual X server that is
#                 already running; the comparison time its log gives (whole seconds) and the
#                 items it found are printed for each run after the table;
#   ffs-window    the peer's main window opened on the same comparison (it compares at once),
#                 start until its title, which shows the comparison's progress, shows the
#                 job's name again, then closed (SIGTERM); that time is printed for each run.
#   bench/compare_peer_tree.sh BUILD_DIR [FILES=1000000] [FOLDERS=50000] [WORK_DIR=/tmp/dirtwin-bench19]
#   e.g. ROUNDS=3 bench/compare_peer_tree.sh build/release
# Environment: ROUNDS (default 7).
# Every program reads the trees through read-only bind mounts of them (the kernel's, so no
# cost is added), and the peer runs as the user nobody with its settings, logs and job in a
# temporary folder: run as root it would take its settings folder from the password file, not
# from HOME, and nobody cannot write the trees either. Installs freefilesync, xvfb and
# x11-utils if missing; needs root (or sudo) to mount. Everything made here is undone on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/rounds.sh
source "$here/rounds.sh"
build=${1:?build directory with app/dirtwin32 and bench/}
files=${2:-1000000}
folders=${3:-50000}
work=${4:-/tmp/dirtwin-bench19}
src=$work/tree-src-$files-$folders
dst=$work/tree-dst-$files-$folders
if [ ! -d "$src" ]; then
  mkdir -p "$work"
  "$build/bench/make_trees" "$src" "$dst" "$files" "$folders"
fi
exe=$build/app/dirtwin32
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

# The peer, the virtual X server and xwininfo (x11-utils, which reads the peer's window
# titles).
bench_packages freefilesync xvfb x11-utils

tmp=$(mktemp -d /tmp/dirtwin-peer.XXXXXX)
chmod 755 "$tmp"
xvfb_pid=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  for m in "$tmp/src" "$tmp/dst"; do
    if mountpoint -q "$m"; then $sudo umount "$m" || $sudo umount -l "$m"; fi
  done
  # The mount points are removed only once empty, never anything through a mount.
  rmdir "$tmp/src" "$tmp/dst" 2>/dev/null || true
  if ! mountpoint -q "$tmp/src" 2>/dev/null && ! mountpoint -q "$tmp/dst" 2>/dev/null; then
    $sudo rm -rf "$tmp/peer"
    rm -rf "$tmp/display" "$tmp/xvfb.log" "$tmp/config" "$tmp/runtime"
    rmdir "$tmp" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for side in src dst; do
  mkdir "$tmp/$side"
  tree=$src
  [ "$side" = dst ] && tree=$dst
  $sudo mount --bind "$tree" "$tmp/$side"
  $sudo mount -o remount,ro,bind "$tmp/$side"
  if ! findmnt -n -o OPTIONS --mountpoint "$tmp/$side" | tr , '\n' | grep -qx ro; then
    echo "could not make $tmp/$side read-only" >&2
    exit 2
  fi
done
view_src=$tmp/src
view_dst=$tmp/dst
# Our runs start from the default settings, not the host's (the window's size among
# them), and leave the host's alone.
mkdir -m 700 "$tmp/config" "$tmp/runtime"
ours="env XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime"

# The peer's home: its settings (no lock files in the compared folders, plain-text logs, the
# progress window closed at the end, no box for the pairs whose names differ in letter case
# only, which would end the job: the log still lists them), the job and the logs. Owned by
# nobody, who runs it.
peer=$tmp/peer
mkdir -p "$peer/home/.config/FreeFileSync" "$peer/logs"
cat >"$peer/home/.config/FreeFileSync/GlobalSettings.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<FreeFileSync XmlType="GLOBAL" XmlFormat="25">
    <LockDirectoriesDuringSync Enabled="false"/>
    <LogFiles MaxAge="30" Format="Text"/>
    <ProgressDialog AutoClose="true"/>
    <OptionalDialogs>
        <WarnUnresolvedConflicts Show="false"/>
    </OptionalDialogs>
</FreeFileSync>
EOF
# Compared by time and size; none of the six kinds of difference has a direction, so the
# synchronization that follows the comparison has nothing to do. Errors end the job (no box).
# The window's job is the same less the batch part.
cat >"$peer/job.ffs_batch" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<FreeFileSync XmlType="BATCH" XmlFormat="17">
    <Compare>
        <Variant>TimeAndSize</Variant>
        <Symlinks>Exclude</Symlinks>
        <IgnoreTimeShift/>
    </Compare>
    <Synchronize>
        <Variant>Custom</Variant>
        <CustomDirections>
            <LeftOnly>none</LeftOnly>
            <RightOnly>none</RightOnly>
            <LeftNewer>none</LeftNewer>
            <RightNewer>none</RightNewer>
            <Different>none</Different>
            <Conflict>none</Conflict>
        </CustomDirections>
        <DetectMovedFiles>false</DetectMovedFiles>
        <DeletionPolicy>Permanent</DeletionPolicy>
        <VersioningFolder Style="Replace"/>
    </Synchronize>
    <Filter>
        <Include>
            <Item>*</Item>
        </Include>
        <Exclude/>
        <SizeMin Unit="None">0</SizeMin>
        <SizeMax Unit="None">0</SizeMax>
        <TimeSpan Type="None">0</TimeSpan>
    </Filter>
    <FolderPairs>
        <Pair>
            <Left>$view_src</Left>
            <Right>$view_dst</Right>
        </Pair>
    </FolderPairs>
    <Errors Ignore="false" Retry="0" Delay="5"/>
    <PostSyncCommand Condition="Completion"/>
    <LogFolder>$peer/logs</LogFolder>
    <EmailNotification Condition="Always"/>
    <Batch>
        <ProgressDialog Minimized="false" AutoClose="true"/>
        <ErrorDialog>Cancel</ErrorDialog>
        <PostSyncAction>None</PostSyncAction>
    </Batch>
</FreeFileSync>
EOF
sed -e 's/XmlType="BATCH"/XmlType="GUI"/' -e '/<Batch>/,/<\/Batch>/d' \
  -e 's#^</FreeFileSync>#    <Gui>\n        <GridViewType>Action</GridViewType>\n    </Gui>\n&#' \
  "$peer/job.ffs_batch" >"$peer/job.ffs_gui"
# Starts the peer's window, watches the titles of the X server's windows until the main
# window's has shown the comparison's progress and then the job's name again, prints that
# time and closes the window.
cat >"$peer/window_probe.py" <<'EOF'
import re, subprocess, sys, time
display, job, command = sys.argv[1], sys.argv[2], sys.argv[3:]
def titles():
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", display],
                          capture_output=True, text=True).stdout
    return set(re.findall(r'^\s+0x[0-9a-f]+ "(.*)":', tree, re.M))
start = time.perf_counter()
peer = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
progress, done = False, None
while done is None and time.perf_counter() - start < 600 and peer.poll() is None:
    seen = titles()
    if any(re.search(r"Scanning|Comparing|Initializing", t) for t in seen):
        progress = True
    elif progress and job in seen:
        done = time.perf_counter() - start
    else:
        time.sleep(0.01)
peer.terminate()
peer.wait()
if done is None:
    print(f"no end of the comparison seen; last titles {sorted(titles())}")
    sys.exit(1)
print(f"launch to compared grid: {done:.3f} s")
EOF
$sudo chown -R 65534:65534 "$peer"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# One X server for every run, as a desktop has one: its start is no part of any figure. It
# lets any local client in (-ac), so that nobody can draw on it.
$sudo Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -ac \
  3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
display=:$(head -1 "$tmp/display")
[ "$display" != : ] || { echo "Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2; exit 2; }

peer_run="env HOME=$peer/home XDG_CONFIG_HOME=$peer/home/.config DISPLAY=$display"
peer_window="python3 $peer/window_probe.py $display $peer/job.ffs_gui $peer_run"
peer_window+=" ${as_nobody[*]} FreeFileSync $peer/job.ffs_gui"
peer_run+=" ${as_nobody[*]} FreeFileSync $peer/job.ffs_batch"
if [ -n "$sudo" ]; then
  peer_run="sudo $peer_run"
  peer_window="sudo $peer_window"
fi
echo "== $files files in $folders folders a side, read-only views of $src and $dst," \
  "$(date -u +%FT%TZ)"
echo "dirtwin32 $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?') ($build)," \
  "$(dpkg-query -W -f '${Package} ${Version}' freefilesync), X server $display"
cli="$ours $exe --listing --mode=different --recursive $view_src $view_dst"
window="$ours QT_QPA_PLATFORM=offscreen $build/bench/window_bench $view_src $view_dst --recursive"
echo "cli:          $cli"
echo "window:       $window"
echo "freefilesync: $peer_run"
echo "ffs-window:   $peer_window"
# What each side holds, for the peer's count of items found (files and folders of both).
"$exe" --listing --mode=different --recursive --format=csv "$view_src" "$view_dst" >"$tmp/different.csv" || true
python3 - "$tmp/different.csv" "$view_src" "$view_dst" <<'PY'
import collections, csv, os, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
verdicts = collections.Counter(r["verdict"] for r in rows)
counts = []
for side in sys.argv[2:]:
    folders = files = 0
    for _, dirs, names in os.walk(side):
        folders += len(dirs)
        files += len(names)
    counts.append((files, folders))
print(f"dirtwin32 different rows: {len(rows)} ({', '.join(f'{v} {n}' for v, n in sorted(verdicts.items()))})")
print(f"files and folders below each side: {counts[0][0]} + {counts[0][1]}, {counts[1][0]} + {counts[1][1]}:"
      f" {sum(f + d for f, d in counts)} items in all")
PY
rm -f "$tmp/different.csv"

out=$tmp/rounds.txt
RATIOS="cli window" KEEP_OUTPUT="window ffs-window" run_rounds \
  cli "$cli" \
  window "$window" \
  freefilesync "$peer_run" \
  ffs-window "$peer_window" | tee "$out"

# The window's own figure and the peer's logs, the untimed first round left out (its log is
# the oldest).
python3 - "$out" "$peer/logs" <<'PY'
import glob, os, re, statistics, sys
own = [float(m.group(1)) for m in re.finditer(r"launch to painted grid: ([0-9.]+) s", open(sys.argv[1]).read())]
if own:
    print(f"window, main() to painted grid: median {statistics.median(own):.3f} s of {len(own)}"
          f" ({' '.join(f'{t:.3f}' for t in own)})")
theirs = [float(m.group(1)) for m in re.finditer(r"launch to compared grid: ([0-9.]+) s", open(sys.argv[1]).read())]
if theirs:
    print(f"ffs-window, start to the comparison's end in its title: median {statistics.median(theirs):.3f} s"
          f" of {len(theirs)} ({' '.join(f'{t:.3f}' for t in theirs)})")
logs = sorted(glob.glob(os.path.join(sys.argv[2], "*.log")))[1:]
elapsed = []
for path in logs:
    text = open(path, encoding="utf-8", errors="replace").read()
    found = re.search(r"Comparison finished: ([\d,.]+) items found .{1,3} Time elapsed: (\d+):(\d+):(\d+)", text)
    # Done with warnings is done: the one expected lists the pairs whose names differ in
    # letter case only, which it leaves alone.
    ok = "Completed" in text and "Items processed: 0 (0 bytes)" in text and "Errors:" not in text
    conflicts = re.search(r"unresolved conflicts.*?Showing \d+ of (\d+) items", text, re.S)
    if found:
        h, m, s = (int(g) for g in found.group(2, 3, 4))
        elapsed.append(h * 3600 + m * 60 + s)
    print(f"freefilesync log {os.path.basename(path)}: "
          + (f"{found.group(1)} items found, comparison {found.group(2)}:{found.group(3)}:{found.group(4)}"
             if found else "no comparison line")
          + (f", {conflicts.group(1)} unresolved conflicts (not synchronized)" if conflicts else "")
          + ("" if ok else " -- NOT completed with nothing processed"))
    if not ok:
        print("\n".join(text.splitlines()[:30]))
if elapsed:
    print(f"freefilesync, comparison time in its log: median {statistics.median(elapsed)} s of {len(elapsed)}")
PY
rm -f "$out"
