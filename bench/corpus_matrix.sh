#!/usr/bin/env bash
# Every media file of a folder through six everyday profiles, by clipwright-cli and by the ffmpeg
# tool with the same codecs and sizes, in one readable table. Not part of the tests.
#
#   bench/corpus_matrix.sh DIR                 # your own files
#   bench/corpus_matrix.sh --generate DIR      # first make a set of hard cases in DIR
#   options: --cli PATH (default build/bin/clipwright-cli), --profiles "mp4 mkv ..."
#
# Goal: no file the ffmpeg tool converts fails here; every output within 2 % (or one picture) of
# the tool's length; sound against picture at the start within 20 ms, or no worse than the tool's.
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
cli="$here/build/bin/clipwright-cli"
profiles="mp4 mkv webm avi mp3 3gp"
generate=0
dir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) cli=$2; shift 2 ;;
        --profiles) profiles=$2; shift 2 ;;
        --generate) generate=1; shift ;;
        -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
        *) dir=$1; shift ;;
    esac
done
[ -n "$dir" ] || { echo "usage: $0 [--generate] [--cli PATH] [--profiles LIST] DIR" >&2; exit 2; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "needs ffmpeg and ffprobe" >&2; exit 2; }
[ -x "$cli" ] || { echo "no clipwright-cli at $cli (build it, or --cli PATH)" >&2; exit 2; }

# The hard cases: odd rates and clocks, sound that starts early or late, short and long channels.
make_cases() {
    local d=$1 v="testsrc2=size=320x240" a="sine=frequency=440"
    mkdir -p "$d"
    mk() { local name=$1; shift; ffmpeg -v error -y "$@" "$d/$name" || echo "could not make $name" >&2; }
    mk vfr.mp4 -f lavfi -i "$v:rate=30:duration=4" -f lavfi -i "$a:duration=4" \
        -vf "settb=1/90000,setpts='(N/30+0.006*sin(N*N*1.3))/TB'" -fps_mode vfr -enc_time_base 1/90000 \
        -c:v libx264 -c:a aac -video_track_timescale 90000
    mk bigtb.avi -f lavfi -i "$v:rate=1000000/66667:duration=3" -c:v cinepak
    mk sound_early.mkv -f lavfi -i "$v:rate=25:duration=4" -itsoffset -0.5 -f lavfi -i "$a:duration=4.5" \
        -c:v libx264 -c:a aac
    mk sound_late.mkv -f lavfi -i "$v:rate=25:duration=4" -itsoffset 0.5 -f lavfi -i "$a:duration=3.5" \
        -c:v libx264 -c:a aac
    mk negative_start.mkv -f lavfi -i "$v:rate=25:duration=3" -f lavfi -i "$a:duration=3" \
        -output_ts_offset -1 -c:v libx264 -c:a aac
    local part="$d/.part_b.ts"
    ffmpeg -v error -y -f lavfi -i "$v:rate=25:duration=2" -f lavfi -i "$a:duration=2" -c:v mpeg2video -c:a mp2 \
        -mpegts_copyts 1 -output_ts_offset 10 "$part"
    ffmpeg -v error -y -f lavfi -i "$v:rate=25:duration=2" -f lavfi -i "$a:duration=2" -c:v mpeg2video -c:a mp2 \
        "$d/.part_a.ts"
    cat "$part" "$d/.part_a.ts" > "$d/jump_back.ts" && rm -f "$part" "$d/.part_a.ts"
    mk claims1000.wmv -f lavfi -i "testsrc2=size=84x33:rate=1:duration=2" -c:v wmv2
    mk short.mp4 -f lavfi -i "$v:rate=25:duration=0.12" -f lavfi -i "$a:duration=0.12" -c:v libx264 -c:a aac
    mk surround.mkv -f lavfi -i "$v:rate=25:duration=3" -f lavfi -i "$a:duration=3" -ac 6 -c:v libx264 -c:a ac3
    mk mono8k.wav -f lavfi -i "$a:duration=3:sample_rate=8000" -ac 1
    mk stereo96k.flac -f lavfi -i "$a:duration=3:sample_rate=96000" -ac 2
}

if [ "$generate" = 1 ]; then
    echo "making hard cases in $dir ..."
    make_cases "$dir"
fi

# name | extension | clipwright-cli options | the ffmpeg tool's options
profile_line() {
    case "$1" in
        mp4)  echo "mp4|-vcodec libx264 -acodec aac|-c:v libx264 -c:a aac" ;;
        mkv)  echo "mkv|-vcodec libx264 -acodec aac|-c:v libx264 -c:a aac" ;;
        webm) echo "webm|-vcodec libvpx-vp9 -acodec libopus -deadline realtime -cpu-used 8|-c:v libvpx-vp9 -c:a libopus -deadline realtime -cpu-used 8" ;;
        avi)  echo "avi|-vcodec mpeg4 -acodec libmp3lame|-c:v mpeg4 -c:a libmp3lame" ;;
        mp3)  echo "mp3|-vn -acodec libmp3lame|-vn -c:a libmp3lame" ;;
        3gp)  echo "3gp|-vcodec h263 -s 176x144 -acodec aac -ar 22050 -ac 1|-c:v h263 -s 176x144 -c:a aac -ar 22050 -ac 1" ;;
    esac
}

value() {  # file, ffprobe entry (format=duration, or stream start of v:0 / a:0)
    ffprobe -v error -show_entries "$2" -of default=nw=1:nk=1 "$1" 2>/dev/null | head -n1
}
start_of() {
    ffprobe -v error -select_streams "$2" -show_entries stream=start_time -of default=nw=1:nk=1 "$1" 2>/dev/null | head -n1
}
rate_of() {
    ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of default=nw=1:nk=1 "$1" 2>/dev/null |
        head -n1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-22s %-5s %-10s %-9s %8s %8s %7s %9s %9s  %s\n' file prof ours tool "len" "tool" "diff" "A-V ms" "tool" verdict
total=0 bad=0
for f in "$dir"/*; do
    [ -f "$f" ] || continue
    [ -n "$(value "$f" format=format_name)" ] || continue   # not a media file
    base=$(basename "$f")
    for p in $profiles; do
        IFS='|' read -r ext ours_opts tool_opts <<<"$(profile_line "$p")"
        [ -n "$ext" ] || continue
        o="$work/ours.$ext" t="$work/tool.$ext"
        rm -f "$o" "$t"
        # shellcheck disable=SC2086
        timeout 600 "$cli" -i "$f" $ours_opts "$o" >"$work/ours.log" 2>&1
        rc=$?
        # shellcheck disable=SC2086
        timeout 600 ffmpeg -v error -y -i "$f" $tool_opts "$t" >"$work/tool.log" 2>&1
        trc=$?
        tool_state=$([ $trc = 0 ] && echo converted || echo failed)
        if [ $rc = 0 ]; then
            state=converted
        elif grep -q "^Stream mapping:" "$work/ours.log"; then
            state=failed
        else
            state=refused
        fi
        len=- tlen=- diff=- av=- tav=- verdict=ok
        if [ $state = converted ]; then
            len=$(value "$o" format=duration)
        fi
        [ $trc = 0 ] && tlen=$(value "$t" format=duration)
        if [ $state = converted ] && [ $trc = 0 ] && [ -n "$len" ] && [ -n "$tlen" ] && [ "$len" != N/A ] && [ "$tlen" != N/A ]; then
            rate=$(rate_of "$t")
            diff=$(awk -v a="$len" -v b="$tlen" 'BEGIN { d = b > 0 ? (a - b) * 100 / b : 0; printf "%+.1f%%", d }')
            ok=$(awk -v a="$len" -v b="$tlen" -v r="${rate:-0/1}" 'BEGIN {
                split(r, q, "/"); frame = (q[1] > 0 && q[2] > 0) ? q[2] / q[1] : 0
                d = a - b; if (d < 0) d = -d; lim = 0.02 * b; if (frame > lim) lim = frame
                r = (d <= lim + 0.0005) ? 1 : 0; print r }')
            [ "$ok" = 1 ] || verdict="LENGTH"
        fi
        # Sound against picture at the start: where each stream's first time stamp lies.
        if [ $state = converted ]; then
            vs=$(start_of "$o" v:0) as=$(start_of "$o" a:0)
            if [ -n "$vs" ] && [ -n "$as" ] && [ "$vs" != N/A ] && [ "$as" != N/A ]; then
                av=$(awk -v a="$as" -v v="$vs" 'BEGIN { printf "%+.0f", (a - v) * 1000 }')
                if [ $trc = 0 ]; then
                    tvs=$(start_of "$t" v:0) tas=$(start_of "$t" a:0)
                    [ -n "$tvs" ] && [ -n "$tas" ] &&
                        tav=$(awk -v a="$tas" -v v="$tvs" 'BEGIN { printf "%+.0f", (a - v) * 1000 }')
                fi
                worse=$(awk -v o="$av" -v t="${tav#-}" 'BEGIN { if (o < 0) o = -o; t = (t == "" || t == "-") ? 0 : t;
                    r = (o > 20 && o > t + 0.5) ? 1 : 0; print r }')
                [ "$worse" = 1 ] && verdict="A-V"
            fi
        fi
        if [ $state != converted ] && [ $trc = 0 ]; then
            verdict="FAILS (tool converts)"
        elif [ $state = refused ]; then
            verdict="refused: $(tail -n1 "$work/ours.log" | cut -c1-60)"
        fi
        total=$((total + 1))
        case "$verdict" in ok|refused:*) ;; *) bad=$((bad + 1)) ;; esac
        printf '%-22s %-5s %-10s %-9s %8s %8s %7s %9s %9s  %s\n' "${base:0:22}" "$p" "$state" "$tool_state" \
            "${len:0:8}" "${tlen:0:8}" "$diff" "$av" "$tav" "$verdict"
    done
done
echo
echo "$((total - bad)) of $total conversions meet the goal (no failure where the tool converts, length"
echo "within 2 % or one picture of the tool's, A-V start within 20 ms or no worse than the tool's)."
[ "$bad" = 0 ]
