"""Reads the resources of a built Windows executable back with wrestool and checks them: exactly
the icons 1-6, icon group 32512, version record 1 and manifest 1, all in language 1033, with the
content the program and Windows rely on.
  resources_test.py <exe> <icons-dir> <company> <product-name> <version> [--skip-missing]"""
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

from checks import RGBA8, SKIP, Checks, png_header

exe, icons_dir, company, product, version = sys.argv[1:6]
if not Path(exe).is_file():
    print(f"{exe} is not built")
    sys.exit(SKIP if "--skip-missing" in sys.argv else 1)
icons_dir = Path(icons_dir)
check = Checks()

ENGLISH_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_SIZES = [16, 24, 32, 48, 64, 256]  # icon ids 1 to 6


def wrestool(*args):
    return subprocess.run(["wrestool", *args, exe], check=True, capture_output=True).stdout


def resource(rtype, name):
    return wrestool("-x", "--raw", f"--type={rtype}", f"--name={name}", f"--language={ENGLISH_US}")


# The whole resource table, nothing more and nothing less.
listing = set()
for line in wrestool("-l").decode().splitlines():
    m = re.match(r"--type=(\S+) --name=(\S+) --language=(\S+)", line)
    check.true("wrestool -l line is readable", m, line)
    if m:
        listing.add(m.groups())
expected = {(str(RT_ICON), str(i), str(ENGLISH_US)) for i in range(1, 7)}
expected |= {(str(RT_GROUP_ICON), "32512", str(ENGLISH_US)), (str(RT_VERSION), "1", str(ENGLISH_US)),
             (str(RT_MANIFEST), "1", str(ENGLISH_US))}
check.equal("resources missing", sorted(expected - listing), [])
check.equal("resources not expected", sorted(listing - expected), [])

# Icons 1-6: the PNG images of the artwork, 8-bit RGBA, in ascending size.
icons = {}
for icon_id, size in enumerate(ICON_SIZES, start=1):
    data = resource(RT_ICON, icon_id)
    icons[icon_id] = data
    check.equal(f"icon {icon_id} PNG header", png_header(data), (size, size, 8, RGBA8))
    check.true(f"icon {icon_id} is host/icons/png/{size}.png", data == (icons_dir / "png" / f"{size}.png").read_bytes())

# Icon group 32512: six entries pointing at icons 1-6.
group = resource(RT_GROUP_ICON, 32512)
check.equal("icon group header (reserved, type, count)", struct.unpack_from("<HHH", group) if len(group) >= 6 else group, (0, 1, 6))
check.equal("icon group length", len(group), 6 + 6 * 14)
for index, size in enumerate(ICON_SIZES):
    if len(group) < 6 + (index + 1) * 14:
        break
    width, height, colours, reserved, planes, bpp, length, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + index * 14)
    written = 0 if size == 256 else size  # the icon format writes 256 as 0
    check.equal(f"group entry {index} (w, h, colours, planes, bpp, id)",
                (width, height, colours, reserved, planes, bpp, icon_id), (written, written, 0, 0, 1, 32, index + 1))
    check.equal(f"group entry {index} byte count", length, len(icons.get(index + 1, b"")))


# Version record: VS_VERSIONINFO, a tree of (length, value length, type, UTF-16 key, value, children).
def align(offset):
    return (offset + 3) & ~3


def parse_block(data, offset):
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    position = align(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[position:position + value_size]
    position = align(position + value_size)
    children = []
    while position < end:
        child, child_end = parse_block(data, position)
        children.append(child)
        position = align(child_end)
    return {"key": key, "type": kind, "value_length": value_length, "value": value, "children": children}, end


record = resource(RT_VERSION, 1)
info, _ = parse_block(record, 0) if len(record) >= 6 else ({"key": None, "value": b"", "children": []}, 0)
check.equal("version record key", info["key"], "VS_VERSION_INFO")
fixed = struct.unpack("<13I", info["value"]) if len(info["value"]) == 52 else None
check.true("fixed file info is 52 bytes", fixed, f"{len(info['value'])} bytes")
if fixed:
    major, minor, patch = (int(part) for part in version.split("."))
    ms, ls = (major << 16) | minor, patch << 16
    check.equal("fixed file info (signature, structure version)", fixed[0:2], (0xFEEF04BD, 0x00010000))
    check.equal("file version", fixed[2:4], (ms, ls))
    check.equal("product version", fixed[4:6], (ms, ls))
    check.equal("flags mask, flags", fixed[6:8], (0x3F, 0))
    check.equal("OS, file type, subtype", fixed[8:11], (0x40004, 1, 0))
    check.equal("file date", fixed[11:13], (0, 0))

children = {child["key"]: child for child in info["children"]}
check.equal("version record blocks", sorted(c["key"] for c in info["children"]), ["StringFileInfo", "VarFileInfo"])
tables = children.get("StringFileInfo", {}).get("children", [])
check.equal("string tables", [t["key"] for t in tables], ["000004b0"])
strings = {}
for entry in (tables[0]["children"] if tables else []):
    text = entry["value"].decode("utf-16-le")
    # Readers take the value length as the count of characters with the terminating NUL.
    check.true(f"{entry['key']} ends in NUL", text.endswith("\0"), repr(text))
    strings[entry["key"]] = text.rstrip("\0")
check.equal("version strings", strings, {
    "CompanyName": company,
    "FileDescription": product,
    "FileVersion": version,
    "LegalCopyright": company,
    "ProductName": product,
    "ProductVersion": version,
})
variables = children.get("VarFileInfo", {}).get("children", [])
check.equal("VarFileInfo entries", [(v["key"], v["type"], v["value"]) for v in variables],
            [("Translation", 0, struct.pack("<HH", 0x0000, 0x04B0))])

# Manifest 1: only the dependency on common controls 6.
ASM = "{urn:schemas-microsoft-com:asm.v1}"


def shape(element):
    return (element.tag, dict(element.attrib), (element.text or "").strip(), [shape(c) for c in element])


try:
    manifest = shape(ET.fromstring(resource(RT_MANIFEST, 1)))
except ET.ParseError as error:
    manifest = f"not XML: {error}"
check.equal("manifest", manifest, (
    f"{ASM}assembly", {"manifestVersion": "1.0"}, "", [
        (f"{ASM}dependency", {}, "", [
            (f"{ASM}dependentAssembly", {}, "", [
                (f"{ASM}assemblyIdentity", {
                    "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                    "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}, "", []),
            ]),
        ]),
    ]))

check.finish()
