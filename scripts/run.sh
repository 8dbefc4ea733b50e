#!/usr/bin/env bash
# Sets up, builds and runs the main job: the demo editor where a display exists, the command-line
# tool on a bundled sample otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/apps/velin-pad/velin-pad" ]; then
    exec "$build/apps/velin-pad/velin-pad" "$@"
fi
# No display (or no editor yet): the command-line tool highlights a bundled sample.
sample=apps/velin/samples/hello.c
out="$build/run"
mkdir -p "$out"
"$build/apps/velin/velin" stats "$sample"
"$build/apps/velin/velin" export --html -o "$out/" "$sample"
"$build/apps/velin/velin" export --rtf -o "$out/" "$sample"
"$build/apps/velin/velin" dump "$sample" >"$out/hello.c.dump"
echo "velin wrote the highlighted sample to:"
for file in "$out/hello.c.html" "$out/hello.c.rtf" "$out/hello.c.dump"; do
    echo "  $(realpath "$file")"
done
