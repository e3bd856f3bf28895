#!/usr/bin/env bash
# Fails, naming the files, when a C or C++ file of the repository is not as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "check-format.sh: no C or C++ files found" >&2; exit 2; }
clang-format --dry-run --Werror "${files[@]}"
echo "check-format.sh: ${#files[@]} files formatted"
