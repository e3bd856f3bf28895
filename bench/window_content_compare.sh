#!/usr/bin/env bash
# The window comparing 2×PAIRS files by content, from launch to the painted grid with its
# verdicts, against Meld's folder comparison (by content, its default) on the same folders,
# both on one X server; runs alternate, and the medians are printed.
#   bench/window_content_compare.sh BUILD_DIR [PAIRS=10000] [WORK_DIR=/tmp/dirtwin-window]
# Needs Xvfb and meld (apt-get install xvfb meld); PAIRS pairs of 32 KiB, one in 1000 differing
# in its last byte, all of the same size and time.
set -euo pipefail
build=${1:?build directory with bench/window_bench}
pairs=${2:-10000}
work=${3:-/tmp/dirtwin-window}
src=$work/src-$pairs
dst=$work/dst-$pairs
if [ ! -d "$src" ]; then
  python3 - "$src" "$dst" "$pairs" <<'PY'
import os, sys
src, dst, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(src); os.makedirs(dst)
for i in range(pairs):
    data = os.urandom(32768)
    name = f"photo_{i:05d}.jpg"
    with open(f"{src}/{name}", "wb") as f: f.write(data)
    if i % 1000 == 7: data = data[:-1] + bytes([data[-1] ^ 1])
    with open(f"{dst}/{name}", "wb") as f: f.write(data)
    st = os.stat(f"{src}/{name}")
    os.utime(f"{dst}/{name}", ns=(st.st_atime_ns, st.st_mtime_ns))
PY
fi
# Meld run as its own program does, ending at the first paint after its scan.
cat >"$work/meld_probe.py" <<'PY'
import os, runpy, sys
sys.argv = ["meld", sys.argv[1], sys.argv[2]]
meld = runpy.run_path("/usr/bin/meld", run_name="meld_main")
for step in ("environment_hacks", "setup_logging", "check_requirements", "setup_glib_logging",
             "setup_resources", "setup_settings"):
    meld[step]()
import meld.dirdiff as dirdiff
original = dirdiff.DirDiff._search_recursively_iter
def scan_then_exit(self, rootpath):
    yield from original(self, rootpath)
    if self._scan_in_progress == 0:
        top = self.get_toplevel()
        top.get_frame_clock().connect("after-paint", lambda *args: os._exit(0))
        top.queue_draw()
dirdiff.DirDiff._search_recursively_iter = scan_then_exit
sys.exit(meld["run_application"]())
PY
Xvfb :87 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
sleep 1
DISPLAY=:87 HOME=$work XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb \
  python3 - "$build" "$src" "$dst" "$work" "${RUNS:-5}" <<'PY'
import statistics, subprocess, sys, time
build, src, dst, work, runs = sys.argv[1:5] + [int(sys.argv[5])]
commands = {
    "dirtwin32": [f"{build}/bench/window_bench", src, dst, "--content"],
    "meld": ["/usr/bin/python3", f"{work}/meld_probe.py", src, dst],
}
times = {name: [] for name in commands}
for i in range(runs):
    for name, command in (list(commands.items())[:: 1 if i % 2 == 0 else -1]):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=300)
        times[name].append(time.perf_counter() - start)
for name, values in times.items():
    print(f"{name:10} median {statistics.median(values):7.3f} s")
print(f"meld / dirtwin32: {statistics.median(times['meld']) / statistics.median(times['dirtwin32']):.1f}")
PY
