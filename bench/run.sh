#!/usr/bin/env bash
# Builds every benchmark (Release, with the test support the SMTP benchmarks
# use), runs them one after the other and prints one table of ratios
# (bench/summary.py). Each ratio comes from one run in which the library and its
# yardstick ran interleaved or back to back; the load average is recorded before
# and after each benchmark, since other jobs may share the machine.
#
#   bench/run.sh                     # everything, 5 repetitions / rounds
#   KORVEL_BENCH_REPETITIONS=3 KORVEL_BENCH_ROUNDS=3 bench/run.sh
#   KORVEL_BENCH_ONLY="transport codec" bench/run.sh
#
# Results go to build-bench/bench-results/<UTC time>/ (JSON, text, load.txt).
# Exit status 1 when a ratio misses its target.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${KORVEL_BENCH_BUILD:-build-bench}
jobs=${KORVEL_BENCH_JOBS:-6}
repetitions=${KORVEL_BENCH_REPETITIONS:-5}
rounds=${KORVEL_BENCH_ROUNDS:-5}
only=${KORVEL_BENCH_ONLY:-"transport codec codec_jp smtp smtp_attach postfix"}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVEL_BENCH=ON -DKORVEL_TESTS=ON >/dev/null
targets=()
for area in $only; do
    case $area in
        postfix) targets+=(bench_postfix_send bench_postfix_sink) ;;
        *) targets+=("bench_$area") ;;
    esac
done
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

results="$build/bench-results/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$results"
{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
} >"$results/load.txt"

load() { cut -d' ' -f1-3 /proc/loadavg; }

run() {
    local area=$1
    shift
    local before
    before=$(load)
    echo "== $area (load $before)" >&2
    "$@"
    echo "load during $area: before $before, after $(load)" >>"$results/load.txt"
}

gbench() {
    local area=$1
    shift
    run "$area" "$build/bench/$area/bench_$area" --benchmark_repetitions="$repetitions" \
        --benchmark_out="$results/$area.json" --benchmark_out_format=json "$@" >"$results/$area.console"
}

for area in $only; do
    case $area in
        transport) gbench transport ;;
        codec | codec_jp)
            gbench "$area" --benchmark_min_time=0.5 --benchmark_enable_random_interleaving=true ;;
        smtp | smtp_attach)
            run "$area" "$build/bench/$area/bench_$area" --rounds "$rounds" >"$results/$area.txt" ;;
        postfix)
            # Whole processes against the real servers (scripts/mail-servers.sh start).
            run "$area" python3 bench/postfix/postfix_bench.py "$build/bench/postfix/bench_postfix_send" \
                "${KORVEL_MAIL_STATE:-.state/mail-servers}/env" "$rounds" | tee "$results/$area.txt" >&2 ;;
        *) echo "unknown benchmark area: $area" >&2; exit 2 ;;
    esac
done

echo "results in $results" >&2
python3 bench/summary.py "$results"
