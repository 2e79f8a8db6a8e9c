#!/usr/bin/env bash
# Builds Korvel and runs every test: unit, protocol (scripted loopback servers)
# and integration (real Postfix and Dovecot on loopback), then the same suites
# again under AddressSanitizer + UndefinedBehaviorSanitizer, the multi-threaded
# suite under ThreadSanitizer, and a short run of every fuzz target. Installs what is missing on Debian 12 first.
#
#   scripts/test.sh            everything
#   KORVEL_QUICK=1 scripts/test.sh   one plain build and its tests only
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

source scripts/lib/packages.sh
korvel_install_build_packages

scripts/mail-servers.sh install
scripts/mail-servers.sh start
export KORVEL_REQUIRE_MAIL_SERVERS=1
trap 'scripts/mail-servers.sh stop || true' EXIT

total_passed=0
total_failed=0
total_skipped=0

# run_suites BUILD_DIR: unit and protocol tests in parallel, integration tests
# one at a time (they share the real servers' mailboxes).
run_suites() {
    local dir=$1 log
    log=$(mktemp)
    local status=0
    ctest --test-dir "$dir" --output-on-failure -LE integration -j "$jobs" --timeout 300 | tee "$log" || status=1
    ctest --test-dir "$dir" --output-on-failure -L integration --timeout 600 | tee -a "$log" || status=1
    local passed failed skipped
    passed=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" |
        awk '{p += $9 - $4} END {print p + 0}')
    failed=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" |
        awk '{f += $4} END {print f + 0}')
    # ctest counts a skipped test as passed and lists it as "(Skipped)".
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
    total_passed=$((total_passed + passed - skipped))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    rm -f "$log"
    return $status
}

overall=0

echo "== format check"
scripts/check-format.sh || overall=1

echo "== build (warnings are errors)"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_WERROR=ON >/dev/null
cmake --build build/ci -j "$jobs"
run_suites build/ci || overall=1

echo "== clang-tidy"
scripts/lint.sh build/ci || overall=1

if [[ -z ${KORVEL_QUICK:-} ]]; then
    # The sanitizer build uses clang, so that both compilers build everything with -Werror.
    echo "== build with clang under AddressSanitizer + UndefinedBehaviorSanitizer"
    CC=clang CXX=clang++ cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVEL_WERROR=ON \
        -DKORVEL_SANITIZE=ON >/dev/null
    cmake --build build/asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_suites build/asan || overall=1

    # Components on several threads and cancellations across threads under
    # ThreadSanitizer: the one suite that exercises them, which keeps the stage
    # to about a minute on two cores.
    echo "== ThreadSanitizer: components on several threads"
    CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVEL_WERROR=ON -DKORVEL_TSAN=ON >/dev/null
    cmake --build build/tsan -j "$jobs" --target protocol_hooks
    TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/protocol_hooks --gtest_brief=1 || overall=1

    echo "== fuzz smoke run"
    scripts/fuzz.sh --seconds 10 || overall=1
fi

echo
echo "korvel: ${total_passed} passed, ${total_failed} failed, ${total_skipped} skipped"
exit $overall
