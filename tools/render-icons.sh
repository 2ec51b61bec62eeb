#!/usr/bin/env bash
# Renders the application icons from host/icons/icon.svg and the installer's side picture from
# packaging/windows/welcome.svg. The results are kept in the repository because the build takes
# them as inputs; run this again after changing the artwork.
#   tools/render-icons.sh [icons-dir [installer-dir]]   (default: host/icons, packaging/windows)
# Needs rsvg-convert (librsvg2-bin), icotool (icoutils) and python3.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
icons=${1:-$here/../host/icons}
installer=${2:-$here/../packaging/windows}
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

# NSIS takes the welcome picture only as an uncompressed 24-bit BMP, which rsvg-convert cannot
# write: convert its 8-bit RGB(A) PNG here (the picture is opaque).
rsvg-convert --format png --output "$installer/welcome.png.tmp" "$installer/welcome.svg"
python3 - "$installer/welcome.png.tmp" "$installer/welcome.bmp" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
chunks, pos = {}, 8
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    chunks[kind] = chunks.get(kind, b"") + data[pos + 8:pos + 8 + length]
    pos += 12 + length
width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG layout"
channels = 3 if colour == 2 else 4
raw, stride, rows, previous = zlib.decompress(chunks[b"IDAT"]), width * channels, [], bytearray(width * channels)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = line[x - channels] if x >= channels else 0
        b, c = previous[x], previous[x - channels] if x >= channels else 0
        if kind == 1: line[x] = (line[x] + a) & 255
        elif kind == 2: line[x] = (line[x] + b) & 255
        elif kind == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    previous = line
padding = (4 - width * 3 % 4) % 4
# BMP rows run bottom to top, blue-green-red, each padded to four bytes.
pixels = b"".join(b"".join(bytes(row[x * channels:x * channels + 3][::-1]) for x in range(width)) + b"\0" * padding
                  for row in reversed(rows))
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[2], "wb").write(header + info + pixels)
PY
rm -f "$installer/welcome.png.tmp"

icotool --list "$icons/icon.ico"
