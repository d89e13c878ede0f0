#!/usr/bin/env python3
"""Writes a tree of generated web pages for the batch benchmark: N files (default 10,000) in
folders of 100, each a realistic page of a few kilobytes with tags, attributes, entities,
scripts with dialog calls and server blocks."""
import os
import random
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "/tmp/quillet-tree"
count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
rng = random.Random(42)
words = ("garden tool spade rake season hand made steel handle order basket summer "
         "caf&eacute; cr&egrave;me price offer &amp; more light strong easy").split()


def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."


for i in range(count):
    folder = os.path.join(root, "section%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    parts = ['<html><head><meta name="description" content="%s">' % sentence(8),
             "<title>%s</title></head><body>" % sentence(4)]
    for _ in range(rng.randint(5, 25)):
        parts.append('<div class="item"><h2>%s</h2><p>%s</p>' % (sentence(3), sentence(30)))
        parts.append('<img src="i.gif" alt="%s"><input type="submit" value="%s">'
                     % (sentence(3), sentence(2)))
        parts.append('<%% Response.Write("x") %%><script>alert("%s");</script></div>'
                     % sentence(5))
    parts.append("</body></html>\n")
    with open(os.path.join(folder, "page%05d.htm" % i), "w") as f:
        f.write("\n".join(parts))
