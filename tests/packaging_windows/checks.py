"""Small helpers shared by the packaging tests: a failure collector and PNG header reading."""
import struct
import sys

SKIP = 77  # CTest SKIP_RETURN_CODE of these tests


class Checks:
    def __init__(self):
        self.failures = 0

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures += 1
            print(f"FAIL {what}: got {actual!r}, expected {expected!r}")

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures += 1
            print(f"FAIL {what}" + (f": {detail}" if detail else ""))

    def finish(self):
        print("all checks passed" if self.failures == 0 else f"{self.failures} check(s) failed")
        sys.exit(1 if self.failures else 0)


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG, or None when data is no PNG."""
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">IIBB", data[16:26])


RGBA8 = 6  # PNG colour type of RGBA
