#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [--seconds N]   (default 60 per target)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=60
[[ ${1:-} == --seconds ]] && seconds=$2

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_FUZZ=ON -DKORVEL_TESTS=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target korvel_fuzz_all
mapfile -t targets < <(find build/fuzz -type f -executable -name 'fuzz_*' | sort)
status=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    # Seed inputs, where the target's folder has them, join the corpus read at start.
    area=$(basename "$(dirname "$target")")
    seeds=()
    [[ -d tests/fuzz/$area/seeds ]] && seeds=("tests/fuzz/$area/seeds")
    if "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" \
        >"build/fuzz/$name.log" 2>&1; then
        echo "fuzz $name: ${seconds}s, no finding"
    else
        echo "fuzz $name: FINDING (see build/fuzz/$name.log)"
        tail -n 40 "build/fuzz/$name.log"
        status=1
    fi
done
exit $status
