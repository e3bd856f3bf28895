#!/usr/bin/env bash
# Runs every test program several copies at once, several rounds, while every core is kept busy
# by other work: a test that waits on time instead of on the event it needs fails here.
#
#   scripts/stress-tests.sh [-b BUILD_DIR] [-c COPIES] [-r ROUNDS] [-l LOAD] [-f FILTER] [NAME...]
#
#   -b  the build folder whose tests run (default build/default; build it first)
#   -c  copies of each program run at once (default 6)
#   -r  rounds (default 5)
#   -l  busy loops kept running meanwhile (default one per core)
#   -f  a GoogleTest filter handed to every GoogleTest program (default: every test)
#   NAME  only the programs whose path contains one of these (default: every test program)
#
# The programs are the ones ctest runs, each started whole (every test of it in one process);
# the compile-time layering checks are left out, since they wait on nothing. Each copy gets a
# HOME and XDG folders of its own, and the GoogleTest mains make each process a fresh home and
# print server socket of its own besides; TMPDIR stays the host's (the mains and fixtures make
# unique folders in it), since a long one would change what the tests' paths look like. Exits 0
# when every copy of every round passed, else 1 with the failed tests counted by name.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
copies=6
rounds=5
load=$(nproc)
filter=
while getopts "b:c:r:l:f:h" option; do
  case $option in
    b) build=$OPTARG ;;
    c) copies=$OPTARG ;;
    r) rounds=$OPTARG ;;
    l) load=$OPTARG ;;
    f) filter=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ -d $build ]] || { echo "stress-tests: no build folder $build" >&2; exit 2; }
build=$(cd "$build" && pwd)

# Every distinct program of the test list, as one line of NUL-free, tab-separated arguments:
# a GoogleTest program without the arguments that pick one of its tests.
mapfile -t programs < <(cd "$build" && ctest --show-only=json-v1 | python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    if test["name"].startswith("Layers.") or "command" not in test:
        continue
    command = [a for a in test["command"] if not a.startswith("--gtest_")]
    if command not in seen:
        seen.append(command)
for command in seen:
    print("\t".join(command))
')
if (($# > 0)); then
  chosen=()
  for program in "${programs[@]}"; do
    for name in "$@"; do
      if [[ $program == *"$name"* ]]; then
        chosen+=("$program")
        break
      fi
    done
  done
  programs=("${chosen[@]}")
fi
((${#programs[@]} > 0)) || { echo "stress-tests: no test program matches" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dirtwin-stress-XXXXXX")
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_busy' EXIT
trap 'stop_busy; exit 130' INT TERM

# The other work: one plain busy loop per core, at the tests' own priority.
for ((i = 0; i < load; i++)); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "stress-tests: $copies copies x $rounds rounds of ${#programs[@]} programs, $load busy loops;" \
  "logs in $work"

failed_runs=0
start=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  for program in "${programs[@]}"; do
    IFS=$'\t' read -r -a command <<<"$program"
    name=$(basename "${command[0]}")
    [[ $name == bash ]] && name=$(basename "${command[1]}" .sh)
    args=("${command[@]}")
    if [[ -n $filter && ${command[0]} != */bash ]]; then args+=("--gtest_filter=$filter"); fi
    pids=()
    for ((copy = 1; copy <= copies; copy++)); do
      home="$work/r$round-$name-$copy"
      mkdir -p "$home/config" "$home/data" "$home/state" "$home/cache" "$home/run"
      chmod 700 "$home/run"
      (
        cd "$build"
        export HOME="$home" XDG_CONFIG_HOME="$home/config"
        export XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
        export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
        export QT_QPA_PLATFORM=offscreen CUPS_SERVER="$home/run/no-cups.sock"
        exec "${args[@]}"
      ) >"$home.log" 2>&1 &
      pids+=($!)
    done
    for ((copy = 1; copy <= copies; copy++)); do
      log="$work/r$round-$name-$copy.log"
      status=0
      wait "${pids[copy - 1]}" || status=$?
      # A skipped completion test (status 77) is not a failure.
      if ((status != 0)) && ! [[ $name == completion_test && $status == 77 ]]; then
        failed_runs=$((failed_runs + 1))
        echo "FAILED round $round $name copy $copy (status $status): $log"
      else
        rm -rf "$work/r$round-$name-$copy" "$log"
      fi
    done
  done
  echo "stress-tests: round $round done after $((SECONDS - start)) s"
done
stop_busy

if ((failed_runs == 0)); then
  echo "stress-tests: no failure ($copies copies x $rounds rounds, ${#programs[@]} programs," \
    "$((SECONDS - start)) s)"
  rm -rf "$work"
  exit 0
fi
echo "stress-tests: $failed_runs runs failed; the failed tests:"
cat "$work"/*.log | sed -n 's/^\[  FAILED  \] \([^ ]*\) (.* ms)$/\1/p' |
  sort | uniq -c | sort -rn
exit 1
