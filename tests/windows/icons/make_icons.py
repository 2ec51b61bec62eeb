"""Writes the icon files the icon test links into its executable.

  make_icons.py <output folder>

group.ico: 16, 32 and 48 pixel entries with an alpha channel, each in its own colour, with a
transparent top-left pixel; mask.ico: 32 and 48 pixel entries without alpha whose mask hides the
left half; mono.ico: one monochrome 32 pixel entry.
"""
import struct
import sys
from pathlib import Path

# The colour of each size's entry (R, G, B); the test expects the same table.
GROUP_COLOURS = {16: (200, 0, 0), 32: (0, 200, 0), 48: (0, 0, 200)}
MASK_COLOUR = (10, 20, 30)


def row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def and_mask(size, hidden):
    """Bottom-up rows of the AND mask; hidden(x, y) is True where the icon is transparent."""
    stride = row_bytes(size, 1)
    rows = []
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if hidden(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return b"".join(rows)


def dib(size, bits, pixels, mask, colours=b""):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(pixels) + len(mask), 0, 0,
                         len(colours) // 4, 0)
    return header + colours + pixels + mask


def entry_32bpp(size, rgb):
    r, g, b = rgb
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            pixels += bytes((b, g, r, 0 if (x, y) == (0, 0) else 255))
    return dib(size, 32, bytes(pixels), and_mask(size, lambda x, y: (x, y) == (0, 0)))


def entry_24bpp(size, rgb):
    r, g, b = rgb
    stride = row_bytes(size, 24)
    pixels = b"".join((bytes((b, g, r)) * size).ljust(stride, b"\0") for _ in range(size))
    return dib(size, 24, pixels, and_mask(size, lambda x, y: x < size // 2))


def entry_mono(size):
    stride = row_bytes(size, 1)
    pixels = bytes(stride * size)  # every pixel takes colour 0 of the table: black
    return dib(size, 1, pixels, and_mask(size, lambda x, y: False), colours=bytes((0, 0, 0, 0, 255, 255, 255, 0)))


def icon_file(entries):
    """entries: (size, bits, image bytes)."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    images = b""
    for size, bits, image in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 2 if bits == 1 else 0, 0, 1, bits, len(image), offset)
        offset += len(image)
        images += image
    return out + images


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "group.ico").write_bytes(icon_file([(s, 32, entry_32bpp(s, c)) for s, c in GROUP_COLOURS.items()]))
    (folder / "mask.ico").write_bytes(icon_file([(s, 24, entry_24bpp(s, MASK_COLOUR)) for s in (32, 48)]))
    (folder / "mono.ico").write_bytes(icon_file([(32, 1, entry_mono(32))]))


main()
