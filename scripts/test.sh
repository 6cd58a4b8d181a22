#!/usr/bin/env bash
# Installs what Clipwright needs, builds it and runs every test: the whole program, then the
# Qt-free core again under the address and undefined-behaviour sanitizers, and the threaded parts
# (core and the application's batches) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

scripts/build.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs"

sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCLIPWRIGHT_CORE_ONLY=ON -DCLIPWRIGHT_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
# The player's fuzz harness over 150 mutants (fixed random seed) of a small generated corpus, about
# three minutes on two cores: a crash, hang or sanitizer report in our code fails; reports inside
# the libraries are listed.
fuzz/make_seeds.sh build-asan/fuzz-seeds >/dev/null
rm -rf build-asan/fuzz-run
fuzz/mutate.py --harness build-asan/bin/fuzz_player --seeds build-asan/fuzz-seeds --count 150 \
  --jobs "$jobs" --timeout 60 --out build-asan/fuzz-run

# The threaded parts (dispatcher, log, converter threads, the pipeline's stages, the player) under
# ThreadSanitizer. FFmpeg itself is not instrumented, so reports from inside it are suppressed
# (tests/tsan.supp).
thread="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCLIPWRIGHT_CORE_ONLY=ON \
  -DCLIPWRIGHT_TEST_AREAS="base;converter;player;engine" -DCMAKE_CXX_FLAGS="$thread" -DCMAKE_C_FLAGS="$thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
cmake --build build-tsan --target test_base test_converter test_player test_engine
# The start of sound with the first picture is measured against a one-second hold, which ten
# times slower 720p decoding under the sanitizer overruns: that test runs in the plain build only.
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E 'SoundStartsWithTheFirstPictureAfterAStartAndASeek'

# The application's batches (controller, progress window, tray, engine threads) with Qt, under
# ThreadSanitizer. Only the conversion tests are built and run (label "conversion"). Qt is not
# instrumented and its locks are invisible to the sanitizer, so what happens inside the Qt
# libraries is ignored (ignore_noninstrumented_modules); our code and its threads stay checked.
cmake -S . -B build-tsan-app -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCLIPWRIGHT_CORE_ONLY=OFF \
  -DCLIPWRIGHT_TEST_AREAS="app" -DCMAKE_CXX_FLAGS="$thread" -DCMAKE_C_FLAGS="$thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
cmake --build build-tsan-app --target test_conversion
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan-app -L conversion --output-on-failure -j"$jobs"
