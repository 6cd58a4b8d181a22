#!/usr/bin/env bash
# Configures and builds Clipwright into build/ (the program and its data end up in build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build
