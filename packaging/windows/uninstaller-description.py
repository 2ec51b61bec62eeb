#!/usr/bin/env python3
"""Gives the uninstaller its own file description. NSIS 3.08 builds the uninstaller from the
installer's stub, version resource and all, so Uninstall.exe would read "Installatie van …" in
Explorer, Task Manager and the UAC prompt. makensis runs this on the uninstaller
(!uninstfinalize) before signing it: the description in the version resource is replaced by one
of the same length, so that no offset or size in the file changes, and the integrity check value
NSIS keeps at the end of its data (a CRC-32 of everything after the first 512 bytes) is
recomputed. The script first checks that it finds the value where it expects it, unchanged, so
that another NSIS version's layout fails the build instead of shipping a broken uninstaller.
  uninstaller-description.py <Uninstall.exe> <installer's description> <uninstaller's description>"""
import struct
import sys
import zlib

path, old, new = sys.argv[1:4]
old_bytes, new_bytes = old.encode("utf-16-le"), new.encode("utf-16-le")
if len(old_bytes) != len(new_bytes):
    sys.exit(f"uninstaller-description.py: {new!r} must be as long as {old!r}")
data = bytearray(open(path, "rb").read())

# NSIS's first header: flags, 0xDEADBEEF, "NullsoftInst", header length, length of all that follows.
signature = data.find(b"\xef\xbe\xad\xdeNullsoftInst")
if signature < 4 or data.find(b"\xef\xbe\xad\xdeNullsoftInst", signature + 1) != -1:
    sys.exit(f"uninstaller-description.py: no single NSIS header in {path}")
start = signature - 4
(following,) = struct.unpack_from("<I", data, start + 24)
crc_at = start + following - 4
if crc_at + 4 > len(data) or struct.unpack_from("<I", data, crc_at)[0] != zlib.crc32(data[512:crc_at]):
    sys.exit(f"uninstaller-description.py: the integrity check of {path} is not where NSIS 3.08 keeps it")

count = data.count(old_bytes)
if count != 1:
    sys.exit(f"uninstaller-description.py: {old!r} found {count} times in {path}, expected once")
at = data.find(old_bytes)
if at >= start:
    sys.exit(f"uninstaller-description.py: {old!r} is not in the executable's resources")
data[at:at + len(new_bytes)] = new_bytes
struct.pack_into("<I", data, crc_at, zlib.crc32(data[512:crc_at]))
with open(path, "wb") as out:
    out.write(data)
