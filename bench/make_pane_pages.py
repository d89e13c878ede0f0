#!/usr/bin/env python3
"""Writes pages of the shapes that are hard on a text pane, for bench_gui:

    make_pane_pages.py <out folder> [page.html]

lines400k.htm, lines1M.htm, lines2M.htm: 400,000, 1,000,000 and 2,000,000 short lines with a
tag on every other line; one1MB.htm ... one8MB.htm: the given real page (by default the 10 MB page
of the corpus) with its line breaks made spaces, cut at 1, 2, 4 and 8 MB, so that the whole page
is one line."""
import os
import sys

if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
    sys.exit(__doc__)
out = sys.argv[1]
real = sys.argv[2] if len(sys.argv) > 2 else "/tmp/qcorpus/big/big-10MB.html"
os.makedirs(out, exist_ok=True)
unit = "<b>\nword\nab c\nx y\n</b>\n"  # five lines
for lines, name in ((400000, "lines400k.htm"), (1000000, "lines1M.htm"), (2000000, "lines2M.htm")):
    with open(os.path.join(out, name), "w") as f:
        f.write("<html><body>\n" + unit * (lines // 5) + "</body></html>\n")
with open(real, encoding="utf-8", errors="replace") as f:
    one = f.read().replace("\r", "").replace("\n", " ")
for megabytes in (1, 2, 4, 8):
    with open(os.path.join(out, "one%dMB.htm" % megabytes), "w") as f:
        f.write(one[: megabytes * 1000 * 1000])
