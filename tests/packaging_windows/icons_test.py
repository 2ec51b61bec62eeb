"""Checks the committed artwork the build takes as inputs: the images the configuration lists,
the Windows icon file (six PNG entries, 8-bit RGBA, ascending), the installer's side picture, and
that all are what tools/render-icons.sh makes from the SVG files now (nobody changed the artwork
without rendering it again).
  icons_test.py <source-dir>"""
import json
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from checks import RGBA8, Checks, png_header

source = Path(sys.argv[1])
icons = source / "host" / "icons"
installer = source / "packaging" / "windows"
check = Checks()

# The images the configuration lists, at the size each name says.
listed = json.loads((source / "host" / "product.json").read_text())["icons"]
check.equal("configured icons", listed, ["icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"])
for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("512x512.png", 512)]:
    check.equal(f"{name} PNG header", png_header((icons / name).read_bytes()), (size, size, 8, RGBA8))

# icon.ico: the entries windres turns into icons 1-6 and group 32512.
ico = (icons / "icon.ico").read_bytes()
check.equal("icon.ico header (reserved, type, count)", struct.unpack_from("<HHH", ico), (0, 1, 6))
for index, size in enumerate([16, 24, 32, 48, 64, 256]):
    width, height, colours, reserved, planes, bpp, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + index * 16)
    written = 0 if size == 256 else size
    check.equal(f"icon.ico entry {index} (w, h, colours, planes, bpp)", (width, height, colours, reserved, planes, bpp),
                (written, written, 0, 0, 1, 32))
    data = ico[offset:offset + length]
    check.equal(f"icon.ico entry {index} PNG header", png_header(data), (size, size, 8, RGBA8))
    check.true(f"icon.ico entry {index} is png/{size}.png", data == (icons / "png" / f"{size}.png").read_bytes())

# Rendering again gives the committed files.
with tempfile.TemporaryDirectory() as scratch:
    scratch = Path(scratch)
    (scratch / "icons").mkdir()
    (scratch / "installer").mkdir()
    shutil.copy(icons / "icon.svg", scratch / "icons")
    shutil.copy(installer / "welcome.svg", scratch / "installer")
    subprocess.run([source / "tools" / "render-icons.sh", scratch / "icons", scratch / "installer"], check=True,
                   stdout=subprocess.DEVNULL)
    made = sorted(p.relative_to(scratch / "icons") for p in (scratch / "icons").rglob("*") if p.is_file())
    committed = sorted(p.relative_to(icons) for p in icons.rglob("*") if p.is_file())
    check.equal("rendered icon files", made, committed)
    for made_file, committed_file in [(scratch / "icons" / name, icons / name) for name in made] + [
            (scratch / "installer" / "welcome.bmp", installer / "welcome.bmp")]:
        check.true(f"{committed_file.relative_to(source)} is up to date (run tools/render-icons.sh)",
                   committed_file.is_file() and made_file.read_bytes() == committed_file.read_bytes())

# The installer's side picture: what its pages expect, 164 x 314 at 24 bits, uncompressed.
bmp = (installer / "welcome.bmp").read_bytes()
check.equal("welcome.bmp (type, width, height, planes, bits, compression)",
            struct.unpack_from("<2s", bmp) + struct.unpack_from("<iiHHI", bmp, 18), (b"BM", 164, 314, 1, 24, 0))

check.finish()
