#!/usr/bin/env bash
# Makes the small seed corpus of the fuzz harnesses with the ffmpeg tool: one short file of each
# kind the tests use (containers, codecs, a cover, a subtitle, a picture stored sideways, a still).
# Usage: fuzz/make_seeds.sh FOLDER
set -euo pipefail
out=${1:?usage: make_seeds.sh FOLDER}
mkdir -p "$out"
make() {  # make NAME ffmpeg-arguments...
  local name=$1
  shift
  [ -s "$out/$name" ] || ffmpeg -nostdin -v error -y "$@" "$out/$name"
}
video="-f lavfi -i testsrc2=size=64x48:rate=10:duration=1"
sound="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1"
make h264-aac.mkv $video $sound -c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -c:a aac -ac 1
make mpeg4-mp3.mp4 $video $sound -c:v mpeg4 -c:a libmp3lame -ac 1 -ar 16000
make mjpeg-pcm.avi $video $sound -c:v mjpeg -c:a pcm_s16le
make vp8-vorbis.webm $video $sound -c:v libvpx -c:a libvorbis -ac 1
make sound.wav $sound -c:a pcm_s16le
make sound.ogg $sound -c:a libvorbis
make still.png -f lavfi -i testsrc2=size=64x48 -frames:v 1
make cover.mp3 $sound -f lavfi -i testsrc2=size=32x32:duration=1 -map 0 -map 1 -frames:v 1 -c:a libmp3lame -c:v png \
  -disposition:v attached_pic
make sideways.mp4 $video -c:v libx264 -preset ultrafast -pix_fmt yuv420p -metadata:s:v:0 rotate=90
printf '1\n00:00:00,100 --> 00:00:00,900\nseed\n' >"$out/text.srt"
make subtitled.mkv $video -i "$out/text.srt" -map 0 -map 1 -c:v mpeg4 -c:s srt
ls "$out"
