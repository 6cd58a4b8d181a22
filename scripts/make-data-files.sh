#!/usr/bin/env bash
# Makes the two generated data files with Debian's ffmpeg; the results are committed, so this only
# needs to run again when a recipe changes.
#   data/oldfilm.dat  - film texture of the Old Film effect: 3 s of warm, flickering, grainy film
#                       with wandering scratches and dust, 240x180 at 25 fps, MPEG-4 in AVI (the
#                       probe finds the container by its content; the name keeps the ".dat").
#   data/Complete.wav - the completion chime: a C-E-G bell arpeggio, 1.4 s, 44.1 kHz mono 16-bit.
set -euo pipefail
cd "$(dirname "$0")/../data"

# Film: a vignetted sepia base that flickers per frame; two scratches drift sideways, a third jumps
# every frame; random dark dust specks; grain from the noise filter (changes every frame).
base='(222+9*sin(N*2.3)-60*(pow((X-W/2)/(W/2),2)+pow((Y-H/2)/(H/2),2))/2)'
scratch='(if(lt(abs(X-(W*0.31+14*sin(T*2.1))),0.8),-110,0)+if(lt(abs(X-(W*0.72+9*sin(T*3.7+1))),0.6),-70,0)+if(lt(abs(X-mod(N*37,W)),0.6)*lt(Y,H*0.8),-90,0))'
dust='if(lt(random(1),0.0007),-150,0)'
v="max(0,min(255,${base}+${scratch}+${dust}))"
ffmpeg -v error -y -f lavfi -i "color=c=white:s=240x180:r=25:d=3" \
  -vf "format=gbrp,geq=r='${v}':g='${v}*0.93':b='${v}*0.80',noise=alls=16:allf=t,format=yuv420p" \
  -c:v mpeg4 -q:v 7 -an -f avi oldfilm.dat

# Chime: three partial-rich bell tones, each decaying, entering 120 ms apart; faded at the end.
note() { # frequency start amplitude
  echo "$3*gte(t,$2)*(sin(2*PI*$1*(t-$2))+0.35*sin(2*PI*2*$1*(t-$2))+0.12*sin(2*PI*3.01*$1*(t-$2)))*exp(-3.2*(t-$2))"
}
chime="$(note 523.25 0 0.22)+$(note 659.25 0.12 0.2)+$(note 783.99 0.24 0.2)+$(note 1046.5 0.36 0.14)"
ffmpeg -v error -y -f lavfi -i "aevalsrc='${chime}':s=44100:d=1.4" \
  -af "afade=t=in:d=0.005,afade=t=out:st=1.1:d=0.3" -c:a pcm_s16le -ac 1 Complete.wav

ls -l oldfilm.dat Complete.wav
