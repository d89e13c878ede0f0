#!/usr/bin/env python3
"""Writes large real-world HTML pages for the window benchmarks by joining whole pages of an
HTML manual (by default the Python documentation), in name order, until each reaches its size.

    make_pages.py <out folder> [manual folder]

Writes page5.htm (about 5 MB) and page50.htm (about 50 MB)."""
import glob
import os
import sys

out = sys.argv[1]
manual = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/doc/python3.11/html"
pages = sorted(glob.glob(os.path.join(manual, "**", "*.html"), recursive=True))
if not pages:
    sys.exit("no HTML pages under " + manual)
os.makedirs(out, exist_ok=True)
for megabytes, name in ((5, "page5.htm"), (50, "page50.htm")):
    size = megabytes * 1000 * 1000
    text = bytearray()
    rounds = 0
    while len(text) < size and rounds < 1000:
        for page in pages:
            with open(page, "rb") as f:
                data = f.read()
            # A page that would overshoot the size by more than a few per cent is left out.
            if len(text) + len(data) <= size * 1.02:
                text += data
            if len(text) >= size:
                break
        rounds += 1
    with open(os.path.join(out, name), "wb") as f:
        f.write(text)
    print(name, len(text), "bytes")
