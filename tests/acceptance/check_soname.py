#!/usr/bin/env python3
import subprocess
import sys

out = subprocess.run(["readelf", "-d", sys.argv[1]], check=True, capture_output=True, text=True).stdout
ok = "Library soname: [libtamlo_api_qk.so.26]" in out
print("soname ok" if ok else out)
sys.exit(0 if ok else 1)
