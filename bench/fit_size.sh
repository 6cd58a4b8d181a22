#!/usr/bin/env bash
# Fit to size against its targets: six generated clips of different character, three targets each
# (video at about 300 kbit/s, 1.2 Mbit/s and 4 Mbit/s), for x264 and VP9. Prints the size error
# (target - size) / target, the wall time against a one-pass encode of the same file at the same
# rate, and quality mode against bit-rate mode at the same size (PSNR and SSIM by ffmpeg's filters).
# Goals: size error median <= 2 %, largest <= 4 %, never negative; wall time <= 2.1 x one pass.
#   bench/fit_size.sh [--quick] [--cli PATH] [--clips a,b] [--encoders x264,vp9] [--rates r1,r2] [--runs N]
# --quick: 3-second clips instead of 10; --cli: a clipwright-cli already built (else one is built);
# --clips, --encoders, --rates: a subset (a busy machine); --runs: timed runs per file (default 1),
# the fit and the one-pass encode alternating which goes first; the median counts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=10
cli=""
only_clips=""
encoders="x264,vp9"
rates="300000,1200000,4000000"
runs=1
while [[ $# -gt 0 ]]; do
    case "$1" in
    --quick) seconds=3 ;;
    --cli) cli="$2"; shift ;;
    --clips) only_clips="$2"; shift ;;
    --encoders) encoders="$2"; shift ;;
    --rates) rates="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: $0 [--quick] [--cli PATH] [--clips a,b] [--encoders x264,vp9] [--rates r1,r2] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done
if [[ -z "$cli" ]]; then
    cmake -S . -B build-bench-fit -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPWRIGHT_TESTS=OFF >/dev/null
    cmake --build build-bench-fit --target clipwright-cli >/dev/null
    cli=build-bench-fit/bin/clipwright-cli
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | size | rate | source filter graph (lavfi)
clips=(
    "talking|1280x720|30|gradients=s=1280x720:r=30:speed=0.004,drawbox=x=520+40*sin(t):y=200:w=240:h=320:c=0xc09070:t=fill,noise=alls=4:allf=t"
    "motion|1280x720|30|mandelbrot=s=1280x720:r=30:start_scale=2:end_scale=0.05,hue=H=t"
    "screen|1280x720|30|testsrc=s=1280x720:r=30,format=yuv420p"
    "grain|1280x720|24|smptehdbars=s=1280x720:r=24,noise=alls=30:allf=t+u"
    "portrait|720x1280|30|testsrc2=s=720x1280:r=30,noise=alls=6:allf=t"
    "film1080|1920x1080|24|gradients=s=1920x1080:r=24:speed=0.01:c0=0x203040:c1=0xa08060,noise=alls=8:allf=t"
)
IFS=',' read -r -a video_rates <<<"$rates"
IFS=',' read -r -a encoder_list <<<"$encoders"
audio_rate=128000

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$2"; }
size_of() { stat -c %s "$1"; }
# PSNR (average, dB) and SSIM (all) of a file against its source.
quality_of() {
    local psnr ssim
    psnr=$(ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
    ssim=$(ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1)
    echo "$psnr $ssim"
}

encoder_options() {
    case "$1" in
    x264) echo "-vcodec libx264 -acodec aac -ab $audio_rate" ;;
    # libvpx's default speed is for archives; both modes here use the same, faster one.
    vp9) echo "-vcodec libvpx-vp9 -cpu-used 5 -row-mt 1 -acodec libopus -ab $audio_rate" ;;
    esac
}
extension() { [[ "$1" == x264 ]] && echo mp4 || echo webm; }

printf 'Fit to size, %s-second clips\n' "$seconds"
printf '%-9s %-5s %10s %10s %8s %7s %7s %6s\n' clip enc target size "error" fit_s 1pass_s ratio
printf '%-9s %-5s %10s %10s %8s %7s %7s %6s\n' goal "" "" "" "0..4%" "" "" "<=2.1"
errors_file="$work/errors"
ratios_file="$work/ratios"
: >"$errors_file"
: >"$ratios_file"
quality_rows=()
for clip in "${clips[@]}"; do
    IFS='|' read -r name size rate graph <<<"$clip"
    if [[ -n "$only_clips" && ",$only_clips," != *",$name,"* ]]; then
        continue
    fi
    src="$work/$name.mkv"
    ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i "$graph" -f lavfi -i "sine=frequency=330:sample_rate=48000" \
        -t "$seconds" -c:v ffv1 -c:a pcm_s16le "$src"
    for enc in "${encoder_list[@]}"; do
        ext=$(extension "$enc")
        # shellcheck disable=SC2046
        for vr in "${video_rates[@]}"; do
            target=$(( (vr + audio_rate) * seconds / 8 ))
            out="$work/$name-$enc-$vr.$ext"
            one="$work/$name-$enc-$vr-one.$ext"
            fit_times=()
            one_times=()
            fit_run() {
                rm -f "$out"
                local t0 t1
                t0=$(now)
                # shellcheck disable=SC2046
                "$cli" -i "$src" $(encoder_options "$enc") -fit "$target" "$out" 2>"$work/log" || { tail -3 "$work/log"; exit 1; }
                t1=$(now)
                fit_times+=("$(elapsed "$t0" "$t1")")
            }
            one_run() {
                rm -f "$one"
                local t0 t1
                t0=$(now)
                # shellcheck disable=SC2046
                "$cli" -i "$src" $(encoder_options "$enc") -b "$vr" "$one" 2>/dev/null
                t1=$(now)
                one_times+=("$(elapsed "$t0" "$t1")")
            }
            # Alternated: a machine that slows down during a run favours neither.
            for ((run = 0; run < runs; ++run)); do
                if ((run % 2 == 0)); then fit_run; one_run; else one_run; fit_run; fi
            done
            median() { printf '%s\n' "$@" | sort -g | python3 -c "import statistics, sys; print(f'{statistics.median(float(x) for x in sys.stdin):.2f}')"; }
            got=$(size_of "$out")
            err=$(python3 -c "print(f'{($target - $got) / $target * 100:.2f}')")
            fit_s=$(median "${fit_times[@]}")
            one_s=$(median "${one_times[@]}")
            ratio=$(python3 -c "print(f'{$fit_s / max($one_s, 0.01):.2f}')")
            echo "$err" >>"$errors_file"
            echo "$ratio" >>"$ratios_file"
            printf '%-9s %-5s %10d %10d %7s%% %7s %7s %6s\n' "$name" "$enc" "$target" "$got" "$err" "$fit_s" "$one_s" "$ratio"
            rm -f "$one"
        done
        # Quality mode, then bit-rate mode (fit to the same size) for the same clip.
        crf=23; [[ "$enc" == vp9 ]] && crf=32
        q="$work/$name-$enc-crf.$ext"
        # shellcheck disable=SC2046
        "$cli" -i "$src" $(encoder_options "$enc") -crf "$crf" "$q" 2>/dev/null
        qsize=$(size_of "$q")
        b="$work/$name-$enc-rate.$ext"
        # shellcheck disable=SC2046
        "$cli" -i "$src" $(encoder_options "$enc") -fit "$qsize" "$b" 2>/dev/null || cp "$q" "$b"
        read -r qpsnr qssim <<<"$(quality_of "$q" "$src")"
        read -r bpsnr bssim <<<"$(quality_of "$b" "$src")"
        quality_rows+=("$(printf '%-9s %-5s %10d %8s %8s %10d %8s %8s' "$name" "$enc" "$qsize" "$qpsnr" "$qssim" \
            "$(size_of "$b")" "$bpsnr" "$bssim")")
        rm -f "$q" "$b" "$work/$name-$enc-"*
    done
    rm -f "$src"
done

python3 - "$errors_file" "$ratios_file" <<'PY'
import statistics, sys
errors = [float(x) for x in open(sys.argv[1])]
ratios = [float(x) for x in open(sys.argv[2])]
print()
print(f"size error: median {statistics.median(errors):.2f} % (goal <= 2 %), largest {max(errors):.2f} % "
      f"(goal <= 4 %), smallest {min(errors):.2f} % (goal >= 0: "
      f"{'never over' if min(errors) >= 0 else 'OVER THE TARGET'})")
print(f"wall time against one pass: median {statistics.median(ratios):.2f}x (goal <= 2.1x), "
      f"largest {max(ratios):.2f}x (goal <= 2.1x)")
PY
echo
echo "Quality mode (x264 RF 23, VP9 crf 32) against bit-rate mode at the same size (a comparison: no goal)"
printf '%-9s %-5s %10s %8s %8s %10s %8s %8s\n' clip enc q_bytes q_psnr q_ssim b_bytes b_psnr b_ssim
printf '%s\n' "${quality_rows[@]}"
