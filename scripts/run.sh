#!/usr/bin/env bash
# Sets up, builds and runs the main job: the demo editor where a display exists, the command-line
# tool on a bundled sample otherwise; while neither exists, the first example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ ! -f apps/CMakeLists.txt ]; then
    example=build/examples/first-editor
    cmake -S examples/first-editor -B "$example" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$example" -j "$(nproc)"
    exec "$example/first_editor"
fi
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/apps/velin-pad" ]; then
    exec "$build/apps/velin-pad" "$@"
else
    exec "$build/apps/velin" "$@"
fi
