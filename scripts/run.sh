#!/usr/bin/env bash
# Sets up, builds and runs the main job: the demo editor where a display exists, the command-line
# tool on a bundled sample otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/apps/velin-pad" ]; then
    exec "$build/apps/velin-pad" "$@"
elif [ -x "$build/apps/velin" ]; then
    exec "$build/apps/velin" "$@"
else
    echo "velin: the library is built; no application exists yet to run."
fi
