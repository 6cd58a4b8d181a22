#!/usr/bin/env bash
# Joins three matching 640x360 clips through clipwright-cli twice: by copying their streams, and
# the converting way (each member encoded with the same settings, then the results joined), and
# prints both times and their ratio. Also checks that the copy keeps every decoded picture.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${CLI:-build/bin/clipwright-cli}
[ -x "$cli" ] || cmake --build build --target clipwright-cli >/dev/null 2>&1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=${SECONDS_PER_CLIP:-20}
for n in 1 2 3; do
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=$((300 * n)):duration=$seconds:sample_rate=44100" -ac 2 \
    -c:v mpeg4 -vtag DIVX -q:v 4 -c:a libmp3lame -b:a 128k -shortest "$work/m$n.avi"
done
members=(-i "$work/m1.avi" -i "$work/m2.avi" -i "$work/m3.avi")
now() { date +%s.%N; }

start=$(now)
"$cli" "${members[@]}" -vcodec copy -acodec copy -join "$work/copy.avi" >/dev/null 2>&1
copy=$(echo "$(now) - $start" | bc)

start=$(now)
for n in 1 2 3; do
  "$cli" -i "$work/m$n.avi" -vcodec mpeg4 -vtag DIVX -b 1200000 -acodec libmp3lame -ab 128000 -ar 44100 \
    "$work/t$n.avi" >/dev/null 2>&1
done
"$cli" -i "$work/t1.avi" -i "$work/t2.avi" -i "$work/t3.avi" -vcodec copy -acodec copy -join "$work/conv.avi" >/dev/null 2>&1
convert=$(echo "$(now) - $start" | bc)

hashes() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}'; }
cat <(hashes "$work/m1.avi") <(hashes "$work/m2.avi") <(hashes "$work/m3.avi") >"$work/expected"
if cmp -s "$work/expected" <(hashes "$work/copy.avi"); then same=yes; else same=NO; fi

printf 'copy-join   %6.2f s\nconvert+join %6.2f s\nratio        %6.1fx faster\nsame pictures: %s (%d frames)\n' \
  "$copy" "$convert" "$(echo "$convert / $copy" | bc -l)" "$same" "$(wc -l <"$work/expected")"
