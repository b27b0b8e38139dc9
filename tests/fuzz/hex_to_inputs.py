#!/usr/bin/env python3
"""Turns seed files written in hex into the binary inputs a fuzz target reads.

Usage: hex_to_inputs.py OUT_DIR FILE.hex...
A seed file holds hex byte pairs; white space is ignored and '#' starts a comment to the end of
the line. A line starting with '"' holds text instead, taken as it stands (without the quote).
"""
import pathlib
import sys


def parse(text):
    out = bytearray()
    for line in text.splitlines():
        if line.startswith('"'):
            out += line[1:].encode()
            continue
        out += bytes.fromhex(line.split("#", 1)[0].replace(" ", "").replace("\t", ""))
    return bytes(out)


def main():
    out_dir = pathlib.Path(sys.argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    for old in out_dir.iterdir():
        if old.is_file() and old.name != ".made":
            old.unlink()
    for name in sys.argv[2:]:
        path = pathlib.Path(name)
        (out_dir / path.stem).write_bytes(parse(path.read_text()))


if __name__ == "__main__":
    main()
