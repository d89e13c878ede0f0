#!/usr/bin/env python3
"""Counts the body words of web pages as a reader sees them, independently of quillet.

The pages are read with Python's own HTML parser into a tree of open elements. Left out are
what a page marks as not to translate (translate="no", its:translate="no", the class
notranslate, with translate="yes" turning it back on inside), the content of pre, code, kbd,
samp, var, style and script, the readings of ruby annotations (rt, rp, which part no words and
end at the next base or reading or at the ruby's end), comments, and the options of lists. The
phrasing elements join the text around them, and so does a script, which shows nothing where it
stands; every other tag ends a line. Prints the total number of words, split at white
space, of all pages named on the command line.
"""

import html.parser
import sys

PHRASING = set(
    "a abbr b bdi bdo cite data dfn em i mark q s small span strong sub sup time u wbr ruby rb rt rp"
    " script".split()
)
VOID = set("area base br col embed hr img input link meta param source track keygen wbr".split())
CODE = set("pre code kbd samp var style script rt rp".split())
READING = {"rt", "rp"}
# The elements whose content is not shown where they stand, so that it parts no words.
UNSHOWN = READING | {"script"}


class BodyText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, translated) of the open elements
        self.parts = []
        self.select = 0

    def translated(self):
        return self.stack[-1][1] if self.stack else True

    def end_reading(self):
        while self.stack and self.stack[-1][0] in READING:
            self.stack.pop()

    def handle_starttag(self, tag, attrs):
        if tag not in PHRASING:
            self.parts.append("\n")
        if tag == "select":
            self.select += 1
        if tag in VOID:
            return
        if tag in READING or tag == "rb":
            self.end_reading()
        a = {name: (value or "") for name, value in attrs}
        state = self.translated()
        if tag in CODE:
            state = False
        elif "translate" in a:
            state = a["translate"].strip().lower() != "no"
        elif "its:translate" in a:
            state = a["its:translate"].strip().lower() != "no"
        elif "notranslate" in a.get("class", "").split():
            state = False
        self.stack.append((tag, state))

    def handle_startendtag(self, tag, attrs):
        if tag not in PHRASING:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag not in PHRASING:
            self.parts.append("\n")
        if tag == "select":
            self.select = max(0, self.select - 1)
        if tag == "ruby":
            self.end_reading()
        for k in range(len(self.stack) - 1, -1, -1):
            if self.stack[k][0] == tag:
                del self.stack[k:]
                break

    def handle_data(self, data):
        if self.translated() and not self.select:
            self.parts.append(data)
        elif not (self.stack and self.stack[-1][0] in UNSHOWN):
            self.parts.append(" ")


def words(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        parser = BodyText()
        parser.feed(f.read())
        parser.close()
    return len("".join(parser.parts).split())


if __name__ == "__main__":
    print(sum(words(path) for path in sys.argv[1:]))
