#!/usr/bin/env python3
"""Fails when the shared library exports a name outside the allowed lists, or misses one."""
import pathlib
import subprocess
import sys

lib, lists_dir = sys.argv[1], pathlib.Path(sys.argv[2])
allowed = set()
for lst in sorted(lists_dir.glob("*.list")):
    for line in lst.read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            allowed.add(line)

out = subprocess.run(["nm", "-D", "--defined-only", lib], check=True, capture_output=True, text=True).stdout
exported = set()
for line in out.splitlines():
    parts = line.split()
    if len(parts) == 3:
        exported.add(parts[2].split("@")[0])

unexpected = sorted(exported - allowed)
missing = sorted(allowed - exported)
ok = True
if unexpected:
    ok = False
    print("exported but not allowed:", *unexpected, sep="\n  ")
if missing:
    ok = False
    print("allowed but not exported:", *missing, sep="\n  ")
for forbidden in ("lock", "unlock", "trylock", "spinlock_init", "spinlock_deinit"):
    if forbidden in exported:
        ok = False
        print("internal name exported:", forbidden)
if any(name.startswith("_Z") for name in exported):
    ok = False
    print("C++ names exported")
print(f"{len(exported)} exported names checked against {len(allowed)} allowed")
sys.exit(0 if ok else 1)
