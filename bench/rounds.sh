# shellcheck shell=bash
# Shared by the bench/compare_*.sh scripts that set builds side by side (source it, do not run it).
#
# run_rounds NAME 'COMMAND' [NAME 'COMMAND']...
#   Runs every command once a round, ROUNDS rounds (default 7), the order turned by one each
#   round so that no command always follows the same one; standard output goes to /dev/null.
#   With PREPARE set, that shell command runs before every run (e.g. dropping the page cache);
#   without it one untimed round warms the caches first. Wall time is taken around the child,
#   peak memory is its maximum resident size as `/usr/bin/time -f %M` prints it. Prints
#   a table: median, lowest and highest wall time, median peak, the exit statuses seen, and the
#   median's ratio to each command named in RATIOS (e.g. RATIOS="probe before"); then what an
#   empty run costs the same way, the load (uptime) and the size of the kernel's caches after
#   each round (a warm run whose cache shrank meanwhile was not warm). A command is split like a shell word list, unexpanded.
#   The commands named in KEEP_OUTPUT (e.g. KEEP_OUTPUT="window") keep their standard output:
#   after the table, each of their timed runs prints it on a line of its own, for a program
#   that reports a figure of its own.
#
# bench_packages PACKAGE...
#   Installs the Debian packages a benchmark alone needs (the build and the tests never use
#   them, so scripts/setup-deps.sh does not), those not installed yet; apt-get update first
#   only when an install fails. Through sudo when not root.
#
# same_listing TITLE BEFORE_EXE MAIN_EXE ARG...
#   Runs both programs with the same arguments and says whether their standard output is the
#   same bytes and their exit status the same (hashes, so large listings need no disk); returns
#   1 if not.

bench_packages() {
  local sudo="" package
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  for package in "$@"; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' && continue
    echo "installing $package for this benchmark"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$package" ||
      { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$package"; }
  done
}

run_rounds() {
  python3 - "$@" <<'PY'
import os, shlex, statistics, subprocess, sys, tempfile, time

pairs = sys.argv[1:]
names, commands = pairs[0::2], [shlex.split(c) for c in pairs[1::2]]
rounds = int(os.environ.get("ROUNDS", "7"))
prepare = os.environ.get("PREPARE", "")
ratios = [r for r in os.environ.get("RATIOS", "").split() if r in names]
keep = [k for k in os.environ.get("KEEP_OUTPUT", "").split() if k in names]

def cached_gib():
    # Page cache and reclaimable slab (inodes, dentries): a warm run whose cache shrank between
    # rounds was not warm.
    fields = dict(line.split(":", 1) for line in open("/proc/meminfo"))
    kib = sum(int(fields[k].split()[0]) for k in ("Cached", "SReclaimable"))
    return kib / 1024 / 1024

def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()

peak_file = tempfile.NamedTemporaryFile(prefix="rounds-peak-")

def run(command, kept=False):
    if prepare:
        subprocess.run(["sh", "-c", prepare], check=True)
    # GNU time's own peak, not this process's: a child forked from Python starts with its size.
    timed = ["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file.name] + command
    start = time.perf_counter()
    done = subprocess.run(timed, stdout=subprocess.PIPE if kept else subprocess.DEVNULL)
    wall = time.perf_counter() - start
    output = done.stdout.decode(errors="replace").strip() if kept else ""
    return wall, int(open(peak_file.name).read().split()[-1]), done.returncode, output

print(f"load before: {uptime()}", flush=True)
if not prepare:
    for command in commands:
        run(command)
walls = {n: [] for n in names}
peaks = {n: [] for n in names}
statuses = {n: set() for n in names}
outputs = {n: [] for n in keep}
loads, empty, caches = [], [], []
for r in range(rounds):
    empty.append(run(["true"])[0])
    for i in range(len(names)):
        k = (i + r) % len(names)
        wall, peak, status, output = run(commands[k], names[k] in keep)
        if names[k] in keep:
            outputs[names[k]].append(output.replace("\n", " | "))
        walls[names[k]].append(wall)
        peaks[names[k]].append(peak)
        statuses[names[k]].add(status)
    loads.append(os.getloadavg()[0])
    caches.append(cached_gib())

median = {n: statistics.median(walls[n]) for n in names}
head = f"{'':12} {'median s':>9} {'min s':>8} {'max s':>8} {'peak MiB':>9} {'exit':>5}"
head += "".join(f" {'/' + r:>9}" for r in ratios)
print(f"{rounds} rounds{', each run after: ' + prepare if prepare else ', warm'}")
print(head)
for n in names:
    line = (f"{n:12} {median[n]:9.3f} {min(walls[n]):8.3f} {max(walls[n]):8.3f}"
            f" {statistics.median(peaks[n]) / 1024:9.1f} {','.join(map(str, sorted(statuses[n]))):>5}")
    line += "".join(f" {median[n] / median[r]:9.2f}" for r in ratios)
    print(line)
for n in keep:
    for r, output in enumerate(outputs[n], 1):
        print(f"{n} round {r}: {output}")
print(f"an empty run (true) takes {statistics.median(empty) * 1000:.1f} ms, in every figure above")
print(f"load (1 min) after each round: {' '.join(f'{l:.1f}' for l in loads)}")
print(f"cache (page and reclaimable slab) GiB after each round: {' '.join(f'{c:.1f}' for c in caches)}")
print(f"load after: {uptime()}", flush=True)
PY
}

same_listing() {
  local title=$1 before=$2 main=$3
  shift 3
  local a b
  # The hash, then the program's exit status, on two lines.
  a=$("$before" "$@" | sha256sum | cut -d' ' -f1; echo "${PIPESTATUS[0]}")
  b=$("$main" "$@" | sha256sum | cut -d' ' -f1; echo "${PIPESTATUS[0]}")
  if [ "$a" = "$b" ]; then
    echo "same listing, before and main ($title): ${a%$'\n'*}, exit ${a#*$'\n'}"
  else
    echo "DIFFERENT listing, before and main ($title):" \
      "${a%$'\n'*} exit ${a#*$'\n'}; ${b%$'\n'*} exit ${b#*$'\n'}"
    return 1
  fi
}
