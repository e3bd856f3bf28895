#!/usr/bin/env bash
# The bash completion of dirtwin32: what it offers for command lines typed so far, split into
# words as bash splits them ("--mode=a" is "--mode" "=" "a"), in a folder with two
# directories, a file and a directory that looks like an option; and every long option the
# program's usage lists is offered.
#   completion_test.sh COMPLETION_FILE PROGRAM
set -u
completion=$1
program=$(realpath "$2")
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
  echo "SKIPPED: bash-completion is not installed ($framework)"
  exit 77
fi
# shellcheck disable=SC1090
source "$framework"
source "$completion"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir src sub -- -style
touch sfile photos.json

# What the completion offers for line, sorted and joined by spaces.
offered() {
  local line=$1 part
  local -a parts words=()
  read -ra parts <<<"$line"
  [[ $line == *' ' ]] && parts+=('')
  for part in "${parts[@]}"; do
    if [[ $part == *=* ]]; then
      words+=("${part%%=*}" "=" "${part#*=}")
    else
      words+=("$part")
    fi
  done
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _dirtwin32 dirtwin32 "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

# The line typed so far | what is offered.
cases=(
  "dirtwin32 --|-- --compare= --dry-run --exclude-from= --exclude= --folder-rows --format= --help --hidden --ignore-hour-shift= --keep-conflicts --listing --match-case --mode= --recursive --snapshot --sync= --time-tolerance= --version --with-hashes"
  "dirtwin32 --sync=|mirror two-way update"
  "dirtwin32 --sync=mirror --dry-run s|src sub"
  "dirtwin32 --l|--listing"
  "dirtwin32 --listing --mode=|alike all different"
  "dirtwin32 --listing --mode=d|different"
  "dirtwin32 --listing --mode |alike all different"
  "dirtwin32 --listing --mode a|alike all"
  "dirtwin32 --mode=bogus|"
  "dirtwin32 --listing --compare=|content size time time-size"
  "dirtwin32 --listing --compare t|time time-size"
  "dirtwin32 --listing --time-tolerance |"
  "dirtwin32 --listing --format=|csv json text"
  "dirtwin32 --listing --format j|json"
  "dirtwin32 --listing --format=csv s|src sub"
  "dirtwin32 --listing --ignore-hour-shift=1 s|src sub"
  "dirtwin32 --listing --hidden --compare=size s|src sub"
  "dirtwin32 --compare=|content size time time-size"
  "dirtwin32 --hidden --time-tolerance=2 s|src sub"
  "dirtwin32 --listing -r --recursive s|src sub"
  "dirtwin32 s|src sub"
  "dirtwin32 --listing --mode=all s|src sub"
  "dirtwin32 src s|src sub"
  "dirtwin32 src -|-style"
  "dirtwin32 src --l|"
  "dirtwin32 -- -|-style"
  "dirtwin32 src sub |"
  "dirtwin32 --listing p|photos.json"
  "dirtwin32 p|"
  "dirtwin32 --snapshot --with-hashes s|src sub"
  "dirtwin32 --snapshot src |"
  "dirtwin32 --version |"
  "dirtwin32 --help s|"
)
failed=0
for case in "${cases[@]}"; do
  line=${case%|*}
  want=${case##*|}
  got=$(offered "$line")
  if [ "$got" != "$want" ]; then
    echo "FAILED: '$line' offers '$got', expected '$want'"
    failed=$((failed + 1))
  fi
done
# The long options of the usage's option lines ("  -h, --help   text", "  --mode=MODE  text").
offered_options=" $(offered "dirtwin32 --") "
usage=$(QT_QPA_PLATFORM=offscreen "$program" --help) || { echo "FAILED: $program --help"; exit 1; }
listed=$(sed -n 's/^  \(-[^ ]*\(, -[^ ]*\)*\)  .*/\1/p' <<<"$usage" | tr ',' '\n' | tr -d ' ' |
  sed -n 's/^\(--[a-z-]*=\?\).*/\1/p')
[ -n "$listed" ] || { echo "FAILED: no options found in the usage"; failed=$((failed + 1)); }
for option in $listed; do
  if [[ $offered_options != *" $option "* ]]; then
    echo "FAILED: the usage lists $option, the completion does not offer it"
    failed=$((failed + 1))
  fi
done

echo "${#cases[@]} cases and $(wc -w <<<"$listed") options, $failed failed"
[ "$failed" -eq 0 ]
