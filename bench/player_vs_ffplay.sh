#!/usr/bin/env bash
# Plays the same 30 s 720p H.264/AAC file (2 s keyframe interval) with the player, hosted in a Qt
# window by player_bench, and with ffplay, both under Xvfb with SDL's dummy audio driver. Prints
# the CPU-time ratio, the mean and largest |A-V| of each, and the seek-to-new-picture latency.
# Usage: bench/player_vs_ffplay.sh [build-folder] [display-number]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=:${2:-13}
if [ ! -x "$build/bin/player_bench" ]; then
  cmake -S . -B "$build" -DCLIPWRIGHT_BENCH=ON >/dev/null
  cmake --build "$build" --target player_bench
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT
clip=$work/clip720.mp4
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
  -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -ac 2 "$clip"

Xvfb "$display" -screen 0 1600x900x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

cpu() {  # user+system seconds of a command
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || true
  awk '{print $1 + $2}' "$work/time"
}
player_cpu=$(cpu "$build/bin/player_bench" play "$clip" "$work/clock.log")
ffplay_cpu=$(cpu ffplay -hide_banner -autoexit -x 1280 -y 720 "$clip")
tr '\r' '\n' <"$work/stderr" | sed -n 's/.*A-V: *\([-0-9.]*\).*/\1/p' >"$work/ffplay-av"

"$build/bin/player_bench" seek "$clip" >"$work/seek" 2>/dev/null || true

python3 - "$player_cpu" "$ffplay_cpu" "$work/clock.log" "$work/ffplay-av" "$work/seek" <<'PY'
import sys, statistics
player_cpu, ffplay_cpu = float(sys.argv[1]), float(sys.argv[2])
def stats(values):
    values = sorted(abs(v) * 1000 for v in values)
    if not values:
        return float("nan"), float("nan"), float("nan")
    return statistics.mean(values), max(values), values[int(len(values) * 0.99) - 1]
# Our log: picture time and master clock as each picture went on screen.
ours = [float(m) - float(p) for p, m in (line.split() for line in open(sys.argv[3]) if line.strip())]
# The first half second settles the sound device in both players; compare from there on.
ours = ours[12:]
theirs = [float(v) for v in open(sys.argv[4]) if v.strip()][15:]
latencies = [float(l.split()[1]) for l in open(sys.argv[5]) if l.startswith("seek-latency-ms")]
print(f"CPU time: player {player_cpu:.2f} s, ffplay {ffplay_cpu:.2f} s, ratio {player_cpu / ffplay_cpu:.2f} (goal <= 1.0)")
m, x, p = stats(ours)
print(f"|A-V| player: mean {m:.1f} ms, largest {x:.1f} ms, 99th percentile {p:.1f} ms over {len(ours)} pictures "
      "(goal mean <= 20, largest <= 40)")
m, x, p = stats(theirs)
print(f"|A-V| ffplay: mean {m:.1f} ms, largest {x:.1f} ms, 99th percentile {p:.1f} ms over {len(theirs)} status lines")
if latencies:
    print(f"seek to first new picture: median {statistics.median(latencies):.0f} ms, "
          f"largest {max(latencies):.0f} ms over {len(latencies)} seeks (goal median <= 150)")
else:
    print("seek to first new picture: no seek completed")
PY
