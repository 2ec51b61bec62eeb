"""Reads the PE headers of the built program back with objdump -p and checks the image properties
Windows and the start-up rely on.
  pe_image_test.py <objdump> <exe> <pdb-name> [--skip-missing]"""
import re
import subprocess
import sys
from pathlib import Path

from checks import SKIP, Checks

objdump, exe, pdb = sys.argv[1:4]
if not Path(exe).is_file():
    print(f"{exe} is not built")
    sys.exit(SKIP if "--skip-missing" in sys.argv else 1)
check = Checks()
text = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout


def field(name):
    m = re.search(rf"^{name}\s+(\S+)(?:\s+\((.*)\))?$", text, re.MULTILINE)
    return m.groups() if m else None


check.true("file format pei-x86-64 (x64)", re.search(r"file format pei-x86-64$", text, re.MULTILINE))
check.equal("Magic", field("Magic"), ("020b", "PE32+"))
check.equal("Subsystem", field("Subsystem"), ("00000002", "Windows GUI"))
check.equal("SizeOfStackReserve", int(field("SizeOfStackReserve")[0], 16), 0x100000)
check.equal("SizeOfStackCommit", int(field("SizeOfStackCommit")[0], 16), 0x1000)

m = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)\n((?:\t+\S+\n)*)", text, re.MULTILINE)
flags = set(m.group(2).split()) if m else set()
for flag in ["HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVICE_AWARE"]:
    check.true(f"DllCharacteristics has {flag}", flag in flags, " ".join(sorted(flags)))

records = re.findall(r"^\(format RSDS signature \S+ age \d+ pdb (.+)\)$", text, re.MULTILINE)
# The linker may record a path; the program database is named by its last part.
check.equal("CodeView debug records name", [re.split(r"[\\/]", r)[-1] for r in records], [pdb])

check.finish()
