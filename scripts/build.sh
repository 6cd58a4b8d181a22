#!/usr/bin/env bash
# Configures and builds Clipwright into build/ (the program and its data end up in build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
# Explicit, so that a build folder configured by hand for part of the project builds it all again.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPWRIGHT_CORE_ONLY=OFF -UCLIPWRIGHT_TEST_AREAS "$@"
cmake --build build
