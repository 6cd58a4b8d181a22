#!/usr/bin/env bash
# Smart cut against a plain stream copy and a full re-encode of the same span: a 10-minute 1080p
# H.264 file (made once with the ffmpeg tool and kept in the cache folder), cut from 2:00.5 to
# 7:00.5. Runs alternate (copy, smart, encode, copy, ...); medians are printed beside the goals:
# smart cut at most 3 x the copy's time and at most 0.1 x the re-encode's, and its output within
# 2 % of the copied span's size.
#   bench/smart_cut.sh [--runs N] [--quick] [--cli PATH]
# --quick: a 60-second 720p file cut from 20.5 s to 40.5 s, to try the script out.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3
quick=0
cli=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --runs) runs="$2"; shift ;;
    --quick) quick=1 ;;
    --cli) cli="$2"; shift ;;
    *) echo "usage: $0 [--runs N] [--quick] [--cli PATH]" >&2; exit 2 ;;
    esac
    shift
done
if [[ -z "$cli" ]]; then
    cmake -S . -B build-bench-cut -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPWRIGHT_TESTS=OFF >/dev/null
    cmake --build build-bench-cut --target clipwright-cli >/dev/null
    cli=build-bench-cut/bin/clipwright-cli
fi

if [[ $quick == 1 ]]; then
    seconds=60 size=1280x720 start=20.5 length=20 name=smart_cut_720p_60s.mp4
else
    seconds=600 size=1920x1080 start=120.5 length=300 name=smart_cut_1080p_600s.mp4
fi
cache="${XDG_CACHE_HOME:-$HOME/.cache}/clipwright-bench"
mkdir -p "$cache"
source="$cache/$name"
if [[ ! -s "$source" ]]; then
    echo "Making $source (once) ..."
    # Two-second groups with B-pictures, as a phone or camera writes them; a fast preset keeps the
    # one-time encode modest.
    ffmpeg -nostdin -hide_banner -v error -y \
        -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds,noise=alls=6:allf=t" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
        -c:v libx264 -preset superfast -profile:v high -bf 3 -g 50 -keyint_min 50 -b:v 6M \
        -c:a aac -b:a 128k "$source.part.mp4"
    mv "$source.part.mp4" "$source"
fi
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$source")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

declare -A times
run_one() {
    local kind=$1 out="$work/$1.mp4" t0 t1
    local cut=(-i "$source" -ss "$start" -t "$length")
    t0=$(now)
    case "$kind" in
    copy) "$cli" "${cut[@]}" -vcodec copy -acodec copy "$out" >/dev/null 2>&1 ;;
    smart) "$cli" "${cut[@]}" -smartcut -vcodec copy -acodec copy "$out" >"$work/smart.log" 2>&1 ;;
    encode) "$cli" "${cut[@]}" -vcodec libx264 -b "$rate" -acodec copy "$out" >/dev/null 2>&1 ;;
    esac
    t1=$(now)
    times[$kind]+="$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$t0" "$t1") "
}
for ((i = 0; i < runs; ++i)); do
    for kind in copy smart encode; do
        run_one "$kind"
    done
done

copy=$(median ${times[copy]})
smart=$(median ${times[smart]})
encode=$(median ${times[encode]})
copy_size=$(stat -c %s "$work/copy.mp4")
smart_size=$(stat -c %s "$work/smart.mp4")
grep -E "^Smart cut" "$work/smart.log" || true
printf 'Smart cut of %s from %s s for %s s, median of %d runs each\n' "$name" "$start" "$length" "$runs"
printf '  stream copy     %8.2f s\n' "$copy"
printf '  full re-encode  %8.2f s\n' "$encode"
python3 - "$copy" "$smart" "$encode" "$copy_size" "$smart_size" <<'EOF'
import sys
copy, smart, encode, copy_size, smart_size = map(float, sys.argv[1:])
def line(label, value, goal, ok):
    print(f"  {label:<34} {value:>8}   goal {goal:<10} {'met' if ok else 'MISSED'}")
line("smart cut (s)", f"{smart:.2f}", "", True)
line("smart / copy", f"{smart / copy:.2f}", "<= 3", smart <= 3 * copy)
line("smart / re-encode", f"{smart / encode:.3f}", "<= 0.1", smart <= 0.1 * encode)
diff = (smart_size - copy_size) / copy_size * 100
line("size against the copied span (%)", f"{diff:+.2f}", "within 2", abs(diff) <= 2)
EOF
