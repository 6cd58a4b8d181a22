#!/usr/bin/env bash
# Adding 200 files: the probe in the program, one file after another, against the probe in helper
# processes (clipwright-probe, one per core) that the program uses now. Prints both times and the
# ratio (helpers / in process; about 1 or less is the goal), in wall time and in processor time.
# Usage: bench/probe_helper_bench.sh [build dir]   (configured with -DCLIPWRIGHT_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-media}
if [ ! -x "$build/bin/probe_helper_bench" ] || [ ! -x "$build/bin/clipwright-probe" ]; then
  cmake -S . -B "$build" -G Ninja -DCLIPWRIGHT_BENCH=ON >/dev/null
  ninja -C "$build" -j2 probe_helper_bench clipwright-probe >/dev/null
fi

dir=${CLIPWRIGHT_BENCH_DIR:-${TMPDIR:-/tmp}/clipwright_bench}/add200
mkdir -p "$dir"
make_clip() {  # name, ffmpeg arguments
  [ -f "$dir/$1" ] || ffmpeg -nostdin -v error -y $2 "$dir/$1"
}
make_clip a.mp4 "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 3 -c:v libx264 -c:a aac"
make_clip b.mkv "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 3 -c:v mpeg4 -c:a mp2"
make_clip c.mp3 "-f lavfi -i sine -t 3 -c:a libmp3lame"
make_clip d.ts "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 3 -c:v mpeg2video -c:a mp2"
files=()
for i in $(seq 1 50); do
  for f in a.mp4 b.mkv c.mp3 d.ts; do
    copy="$dir/$i-$f"
    [ -f "$copy" ] || cp "$dir/$f" "$copy"
    files+=("$copy")
  done
done
"$build/bin/probe_helper_bench" "$build/bin/clipwright-probe" "${files[@]}"
