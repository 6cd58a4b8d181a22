#!/usr/bin/env bash
# Plays the same 30 s 720p H.264/AAC file (2 s keyframe interval) with the player, hosted in a Qt
# window by player_bench, and with ffplay, both under Xvfb with SDL's dummy audio driver, once on a
# quiet machine and once loaded (a second process busy on every core). Prints, side by side with
# ffplay and with the goal beside each figure: CPU time, mean and largest |A-V|, dropped pictures,
# the seek-to-new-picture latency and |A-V| at the first picture after a seek.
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
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT
clip=$work/clip720.mp4
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
  -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -ac 2 "$clip"
pictures=750

Xvfb "$display" -screen 0 1600x900x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

cpu() {  # user+system seconds of a command
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || true
  awk '{print $1 + $2}' "$work/time"
}

run() {  # run NAME: both players, results in $work/NAME.*
  local name=$1
  cpu "$build/bin/player_bench" play "$clip" "$work/$name.clock" >"$work/$name.player-cpu"
  cpu ffplay -hide_banner -autoexit -x 1280 -y 720 "$clip" >"$work/$name.ffplay-cpu"
  tr '\r' '\n' <"$work/stderr" >"$work/$name.ffplay-status"
  "$build/bin/player_bench" seek "$clip" >"$work/$name.seek" 2>/dev/null || true
}

run quiet
# Loaded: one busy loop per core, at the same priority as the players.
for _ in $(seq "$(nproc)"); do
  sh -c 'while :; do :; done' &
  load_pids+=("$!")
done
run loaded
stop_load

python3 - "$work" "$pictures" <<'PY'
import math, re, statistics, sys
work, pictures = sys.argv[1], int(sys.argv[2])
def stats(values):
    values = sorted(abs(v) * 1000 for v in values)
    if not values:
        return float("nan"), float("nan")
    return statistics.mean(values), max(values)
for name, largest_goal in (("quiet", 40), ("loaded", 80)):
    player_cpu = float(open(f"{work}/{name}.player-cpu").read())
    ffplay_cpu = float(open(f"{work}/{name}.ffplay-cpu").read())
    # Our log: picture time and master clock as each picture went on screen.
    log = [tuple(map(float, line.split())) for line in open(f"{work}/{name}.clock") if line.strip()]
    ours = [m - p for p, m in log if not math.isnan(m)]
    status = open(f"{work}/{name}.ffplay-status").read()
    theirs = [float(v) for v in re.findall(r"A-V: *([-0-9.]+)", status)]
    drops = re.findall(r"fd= *([0-9]+)", status)
    ffplay_dropped = int(drops[-1]) if drops else -1
    seek = open(f"{work}/{name}.seek").read().split("\n")
    latencies = [float(l.split()[1]) for l in seek if l.startswith("seek-latency-ms")]
    seek_av = [float(l.split()[1]) for l in seek if l.startswith("seek-av-ms")]
    print(f"== {name} ==")
    print(f"CPU time: player {player_cpu:.2f} s, ffplay {ffplay_cpu:.2f} s, ratio {player_cpu / ffplay_cpu:.2f} (goal <= 1.0)")
    m, x = stats(ours)
    print(f"|A-V| player: mean {m:.1f} ms (goal <= 15), largest {x:.1f} ms (goal <= {largest_goal}) over {len(ours)} pictures")
    m, x = stats(theirs)
    print(f"|A-V| ffplay: mean {m:.1f} ms, largest {x:.1f} ms over {len(theirs)} status lines")
    print(f"dropped pictures: player {pictures - len(log)}, ffplay {ffplay_dropped} (goal: player fewer)")
    if latencies:
        print(f"seek to first new picture: median {statistics.median(latencies):.0f} ms, "
              f"largest {max(latencies):.0f} ms over {len(latencies)} seeks (goal median <= 150)")
    if seek_av:
        print(f"|A-V| at the first picture after a seek: mean {statistics.mean(seek_av):.1f} ms, "
              f"largest {max(seek_av):.1f} ms over {len(seek_av)} seeks (goal <= 40)")
    else:
        print("seek: no seek completed")
PY
