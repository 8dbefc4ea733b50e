#!/usr/bin/env bash
# Sets up, builds and runs every test: the GoogleTest suites and the fuzz replays under
# AddressSanitizer + UndefinedBehaviorSanitizer, a brief run of every benchmark so none rots,
# and a short libFuzzer run of every fuzz target when clang is there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build=build/asan
cmake -S . -B "$build" -G Ninja -DVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# Benchmarks: one short pass each, on small inputs.
export VELIN_BENCH_SMOKE=1
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b") (smoke run)"
    log=$(mktemp)
    "$b" --benchmark_min_time=0.001 >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
    rm -f "$log"
done

# libFuzzer: a few seconds per target.
if command -v clang++ >/dev/null 2>&1; then
    fuzz=build/fuzz
    CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DVELIN_FUZZ=ON -DVELIN_WITH_QT=OFF -DVELIN_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$fuzz" -j "$jobs"
    for f in "$fuzz"/tests/fuzz_*; do
        [ -x "$f" ] || continue
        name=$(basename "$f")
        corpus=$(mktemp -d)
        [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$corpus/"
        echo "== $name (libFuzzer, ${VELIN_FUZZ_SECONDS:-10} s)"
        "$f" -max_total_time="${VELIN_FUZZ_SECONDS:-10}" -rss_limit_mb=4096 "$corpus" 2>"$corpus.log" \
            || { tail -n 60 "$corpus.log"; exit 1; }
        rm -rf "$corpus" "$corpus.log"
    done
fi

ctest --test-dir "$build" --output-on-failure -j "$jobs"
