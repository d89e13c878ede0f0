#!/usr/bin/env python3
"""Checks the help manual that Help > Index opens: every element is closed where it was opened,
no text stands loose in the body outside a paragraph, list, table or heading, and no sentence
stands twice, as a merge that keeps both sides of a change leaves it."""
import re
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.faults = []
        self.texts = []

    def where(self):
        return "line %d" % self.getpos()[0]

    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        pass

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.faults.append("%s: </%s> closes %s" % (
                self.where(), tag, "<%s>" % self.stack[-1] if self.stack else "nothing"))
            if tag in self.stack:
                while self.stack.pop() != tag:
                    pass
            return
        self.stack.pop()

    def handle_data(self, data):
        if not data.strip():
            return
        if self.stack and self.stack[-1] == "body":
            self.faults.append("%s: text outside any paragraph: %r" % (
                self.where(), data.strip()[:60]))
        if "body" in self.stack:
            self.texts.append(data)


def main(path):
    checker = Checker()
    with open(path, encoding="utf-8") as f:
        checker.feed(f.read())
    checker.close()
    faults = checker.faults
    if checker.stack:
        faults.append("left open at the end: %s" % " ".join(checker.stack))
    words = " ".join(" ".join(checker.texts).split())
    seen = set()
    for sentence in re.split(r"(?<=[.!?])\s+", words):
        if len(sentence.split()) >= 6:
            if sentence in seen:
                faults.append("sentence stands twice: %r" % sentence[:80])
            seen.add(sentence)
    for fault in faults:
        print("FAIL " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
