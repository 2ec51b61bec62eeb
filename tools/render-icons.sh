#!/usr/bin/env bash
# Renders the application icons from host/icons/icon.svg. The results are kept in the repository
# because the build takes them as inputs; run this again after changing the artwork.
#   tools/render-icons.sh [icons-dir]      (default: host/icons beside this script)
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
icons=${1:-$here/../host/icons}
svg="$icons/icon.svg"

render() { # size output
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$svg"
}

# The sizes of the Windows icon group, in the order the group lists them.
ico_sizes=(16 24 32 48 64 256)
mkdir -p "$icons/png"
ico_args=()
for size in "${ico_sizes[@]}"; do
  render "$size" "$icons/png/$size.png"
  # -r stores the PNG itself, not a BMP converted from it.
  ico_args+=(-r "$icons/png/$size.png")
done
icotool --create --output "$icons/icon.ico" "${ico_args[@]}"

# The images listed in the application's configuration, and one for the Linux icon theme.
render 32 "$icons/32x32.png"
render 128 "$icons/128x128.png"
render 256 "$icons/128x128@2x.png"
render 512 "$icons/512x512.png"

icotool --list "$icons/icon.ico"
