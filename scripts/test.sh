#!/usr/bin/env bash
# Sets up, builds and runs every test: the GoogleTest suites and the fuzz replays under
# AddressSanitizer + UndefinedBehaviorSanitizer, a brief run of every benchmark so none rots, the
# threaded tests under ThreadSanitizer, a short libFuzzer run of every fuzz target, the example
# projects built from outside the tree, and the source format check.
# Every stage runs even when an earlier one failed; the script fails when any stage did.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
failed=()
fail() {
    failed+=("$1")
    echo "!! failed: $1" >&2
}

# The sanitizer build: libraries, tests, fuzz replays and benchmarks.
build=build/asan
cmake -S . -B "$build" -G Ninja -DVELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

echo "== test suites (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir "$build" --output-on-failure -j "$jobs" || fail "test suites"

# Benchmarks: one short pass each, on small inputs.
export VELIN_BENCH_SMOKE=1
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b") (smoke run)"
    log=$(mktemp)
    if "$b" --benchmark_min_time=0.001 >"$log" 2>&1; then
        rm -f "$log"
    else
        tail -n 40 "$log"
        rm -f "$log"
        fail "benchmark $(basename "$b")"
    fi
done
unset VELIN_BENCH_SMOKE

# ThreadSanitizer: every test that runs several threads (their names hold "Thread").
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DVELIN_TSAN=ON -DVELIN_BENCH=OFF -DVELIN_WITH_QT=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tsan" -j "$jobs"
echo "== threaded tests (ThreadSanitizer)"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -E '^fuzz_' \
    || fail "ThreadSanitizer tests"

# libFuzzer: a few seconds per target. Crashes are kept under the build folder, never in the sources.
if command -v clang++ >/dev/null 2>&1; then
    fuzz=build/fuzz
    CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DVELIN_FUZZ=ON -DVELIN_WITH_QT=OFF -DVELIN_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$fuzz" -j "$jobs"
    artifacts="$fuzz/artifacts"
    mkdir -p "$artifacts"
    for f in "$fuzz"/tests/fuzz_*; do
        [ -x "$f" ] || continue
        name=$(basename "$f")
        corpus=$(mktemp -d)
        [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$corpus/"
        echo "== $name (libFuzzer, ${VELIN_FUZZ_SECONDS:-10} s)"
        if ! "$f" -max_total_time="${VELIN_FUZZ_SECONDS:-10}" -rss_limit_mb=4096 \
            -artifact_prefix="$artifacts/$name-" "$corpus" 2>"$corpus.log"; then
            tail -n 60 "$corpus.log"
            echo "   inputs that failed are in $artifacts"
            fail "libFuzzer $name"
        fi
        rm -rf "$corpus" "$corpus.log"
    done
fi

# The examples: projects that use the library from outside, as an application does.
for example in examples/*/; do
    name=$(basename "$example")
    out="build/examples/$name"
    echo "== example $name"
    if cmake -S "$example" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null \
        && cmake --build "$out" -j "$jobs" >/dev/null; then
        (cd "$out" && ./"${name//-/_}") || fail "example $name (run)"
    else
        fail "example $name (build)"
    fi
done

# Source format: every C++ file as .clang-format has it.
echo "== clang-format check"
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
    clang-format "$f" | cmp -s - "$f" || echo "$f"
done)
if [ -n "$unformatted" ]; then
    echo "$unformatted"
    fail "clang-format: the files above differ (git ls-files '*.cpp' '*.h' | xargs clang-format -i)"
fi

if [ ${#failed[@]} -ne 0 ]; then
    printf '!! %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "== all passed"
