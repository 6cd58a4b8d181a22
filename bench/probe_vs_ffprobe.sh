#!/usr/bin/env bash
# Opening a file and producing its report (bench/probe_report, the probe of the program) against
# "ffprobe -show_format -show_streams" on the same files: median wall time of RUNS runs of each
# whole process, and their ratio (probe / ffprobe; at most 1.00 is the goal).
# Usage: bench/probe_vs_ffprobe.sh [build dir]   (configured with -DCLIPWRIGHT_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-media}
runs=${RUNS:-31}
tool=$build/bin/probe_report
if [ ! -x "$tool" ]; then
  cmake -S . -B "$build" -G Ninja -DCLIPWRIGHT_BENCH=ON >/dev/null
  ninja -C "$build" -j2 probe_report >/dev/null
fi

dir=${CLIPWRIGHT_BENCH_DIR:-${TMPDIR:-/tmp}/clipwright_bench}
mkdir -p "$dir"
make_clip() {  # name, ffmpeg arguments
  [ -f "$dir/$1" ] || ffmpeg -nostdin -v error -y $2 "$dir/$1"
}
make_clip probe_720p.mp4 "-f lavfi -i testsrc2=size=1280x720:rate=25 -t 8 -c:v libx264 -preset veryfast -g 50"
make_clip probe_av.mkv "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 5 -c:v libx264 -c:a aac -metadata title=Bench"
make_clip probe_programs.ts "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 5 -c:v mpeg2video -c:a mp2"
make_clip probe_song.mp3 "-f lavfi -i sine -t 5 -c:a libmp3lame -metadata title=Song -metadata artist=Band"

# Median wall time in microseconds of running "$@" $runs times.
median_us() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-20s %12s %12s %7s\n' file probe_us ffprobe_us ratio
worst=0
for f in probe_720p.mp4 probe_av.mkv probe_programs.ts probe_song.mp3; do
  ours=$(median_us "$tool" "$dir/$f")
  theirs=$(median_us ffprobe -v error -show_format -show_streams "$dir/$f")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  printf '%-20s %12d %12d %7s\n' "$f" "$ours" "$theirs" "$ratio"
  worst=$(awk -v a="$worst" -v b="$ratio" 'BEGIN { print (b > a) ? b : a }')
done
echo "worst ratio (probe / ffprobe, median of $runs runs): $worst"
awk -v w="$worst" 'BEGIN { exit !(w <= 1.0) }' && echo "goal met: not slower than ffprobe" || echo "goal missed"
