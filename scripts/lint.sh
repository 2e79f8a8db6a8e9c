#!/usr/bin/env bash
# Runs clang-tidy (the repo's .clang-tidy) over the library and the tool.
#   scripts/lint.sh [BUILD_DIR]   a configured build folder with compile_commands.json
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/ci}
[[ -f $build/compile_commands.json ]] || cmake -S . -B "$build" >/dev/null
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
((${#files[@]} == 0)) && exit 0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>&1 |
    grep -v -E '^[0-9]+ warnings? generated|^Suppressed|^Use -header-filter' | tee "$build/clang-tidy.log" || true
! grep -q -E 'error:|warning:' "$build/clang-tidy.log"
