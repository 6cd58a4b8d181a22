#!/usr/bin/env bash
# Installs every Debian 12 package Clipwright needs to build, run and test. Safe to run twice.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6network6
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libavdevice-dev
  libswscale-dev libswresample-dev
  libsdl2-dev libsimpleini-dev
  # run
  libavcodec59 libavformat59 libavutil57 libavfilter8 libavdevice59 libswscale6 libswresample4
  libsdl2-2.0-0 qt6-qpa-plugins fonts-dejavu-core ca-certificates
  # the full-width colon of the Effect dialog's labels
  fonts-droid-fallback
  # test
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth x11-apps imagemagick python3 xdotool
  openssl  # certificates of the update tests' local HTTPS server
  desktop-file-utils appstream dbus-daemon
  # trying the windows under Xvfb as on a desktop: a window manager and a tray host
  openbox trayer
  # benchmarks
  time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
