#!/usr/bin/env bash
# The window's start-up to its first paint with ten recent pairs in the settings against none,
# in one run; prints each median and their ratio.
#   bench/startup_compare.sh BUILD_DIR [WORK_DIR=/tmp/dirtwin-startup]
set -euo pipefail
build=${1:?build directory with bench/startup_probe}
work=${2:-/tmp/dirtwin-startup}
mkdir -p "$work/none" "$work/ten/dirtwin32"
{
  echo "[recent]"
  for i in $(seq 1 10); do
    mkdir -p "$work/dirs/source-$i" "$work/dirs/target-$i"
    echo "$i\\source=@ByteArray($work/dirs/source-$i/*.*)"
    echo "$i\\target=@ByteArray($work/dirs/target-$i/*.txt)"
  done
  echo "size=10"
} >"$work/ten/dirtwin32/dirtwin32.conf"
probe=$build/bench/startup_probe
# The two settings folders take turns, run for run, so that the load of a shared machine falls
# on both alike; the medians are compared.
QT_QPA_PLATFORM=offscreen python3 - "$probe" "$work" "${RUNS:-200}" <<'PY'
import os, statistics, subprocess, sys, time
probe, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {"none": [], "ten": []}
for i in range(runs + 10):
    for name in (("none", "ten") if i % 2 == 0 else ("ten", "none")):
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, name))
        start = time.perf_counter()
        subprocess.run([probe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        if i >= 10:  # the first runs warm the caches
            times[name].append(time.perf_counter() - start)
medians = {name: statistics.median(values) for name, values in times.items()}
for name, value in medians.items():
    print(f"{name}: median {value * 1e3:.1f} ms of {len(times[name])} runs")
print(f"ten pairs / none: {medians['ten'] / medians['none']:.3f}")
PY
