#!/usr/bin/env bash
# Installs what building, running and testing Rovarov TV needs on Debian 12, if it is missing.
#   scripts/install-deps.sh [run|test] [more packages…]   (run: the Linux program only; test: everything)
set -euo pipefail
what=${1:-test}
shift || true

packages=(
  cmake ninja-build pkg-config g++ python3 unicode-data googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  xvfb xauth libgl1-mesa-dri x11-utils imagemagick
  bubblewrap xdg-dbus-proxy python3-psutil
  # The decoders and parsers H.264, AAC and HLS need in the web engine (avdec_h264, avdec_aac;
  # h264parse, tsdemux), which WebKitGTK's package only recommends.
  gstreamer1.0-libav gstreamer1.0-plugins-bad
)
if [ "$what" = test ]; then
  packages+=(
    mingw-w64 wine wine64 nsis icoutils librsvg2-bin file
    clang-14 libclang-rt-14-dev
    dpkg-dev fakeroot lintian desktop-file-utils appstream xdotool
    osslsigncode openssl
    weston libweston-10-dev
    clang-format-14 pyflakes3 shellcheck
    # The media tests: media made at test time (gst-launch-1.0), a private session bus for a
    # stand-in screen saver service (tools/screen_saver.c).
    gstreamer1.0-tools dbus-daemon
  )
fi
packages+=("$@")
# npm fetches the bundled Node.js runtime; a machine with Node.js from elsewhere already has it.
command -v npm >/dev/null || packages+=(npm)
command -v node >/dev/null || packages+=(nodejs)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
