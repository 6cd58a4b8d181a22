#!/usr/bin/env bash
# Builds the effects hook benchmark, makes a 720p H.264 clip and prints the wall-time ratio of a
# conversion with brightness, contrast and saturation through the frame hook against one without.
# Usage: bench/effects_hook_bench.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLIPWRIGHT_CORE_ONLY=ON -DCLIPWRIGHT_BENCH=ON \
  -DCLIPWRIGHT_TESTS=OFF >/dev/null
cmake --build build-bench --target effects_hook_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -f lavfi -i sine=duration=10 \
  -c:v libx264 -preset veryfast -c:a aac -shortest "$work/in.mp4"
build-bench/bin/effects_hook_bench "$work/in.mp4" "$work" "${1:-3}"
