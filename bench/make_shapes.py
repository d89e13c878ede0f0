#!/usr/bin/env python3
"""Writes one file per input shape, each of about SIZE megabytes, into FOLDER/<shape>/, for the
memory benchmark (bench/run-memory): usage make_shapes.py FOLDER [SIZE]."""
import os
import sys


def repeat(piece, size):
    return (piece * (size // len(piece) + 1))[:size]


def shapes(size):
    page = ('<p>A strong steel spade with an ash handle &amp; a caf&eacute; finish.</p>\n'
            '<img src="s.gif" alt="A spade"><input type="submit" value="Order now">\n'
            '<script>if (confirm("Sure?")) alert("Done");</script>\n')
    yield 'page', 'htm', repeat(page, size)
    yield 'line-feeds', 'htm', repeat('\n', size)
    yield 'blank-lines', 'htm', repeat('\r\n', size)
    yield 'spaced-lines', 'htm', repeat('  \n', size)
    yield 'less-than', 'htm', repeat('<', size)
    yield 'greater-than', 'htm', repeat('>', size)
    yield 'entities', 'htm', repeat('&amp;', size)
    yield 'entity-text', 'htm', repeat('<p>caf&eacute; &amp; cr&egrave;me &#233;&#x2014;</p>\n', size)
    yield 'tags', 'htm', repeat('<a href="x.htm" alt="b c">', size)
    yield 'short-runs', 'htm', repeat('<b>a</b>', size)
    yield 'alt-tags', 'htm', repeat('<img alt=a>', size)
    yield 'options', 'htm', '<select>' + repeat('<option>a', size) + '</select>'
    yield 'short-alerts', 'htm', '<script>' + repeat('alert("a")', size) + '</script>'
    yield 'one-run', 'htm', '<p>' + 'x' * size + '</p>'
    yield 'spaced-run', 'htm', '<p>' + repeat('ab ', size) + '</p>'
    yield 'script', 'htm', '<script>\n' + repeat('alert("Message number here");\n', size) + '</script>\n'
    yield 'script-lf-long', 'htm', '<script>' + repeat('var a = "x"; alert("b c d"); ', size) + '\n</script>'
    yield 'server', 'htm', repeat('<p>text</p><% server code %>\n', size)
    yield 'comment', 'htm', '<!--' + repeat('- ', size) + '-->'
    yield 'latin1', 'htm', repeat('<p>caf\xe9 cr\xe8me br\xfbl\xe9e</p>\n', size)
    yield 'text-lf', 'txt', repeat('a b c\n', size)
    yield 'text-line-feeds', 'txt', repeat('\n', size)


def main():
    folder = sys.argv[1]
    size = int(float(sys.argv[2]) * 1024 * 1024) if len(sys.argv) > 2 else 20 * 1024 * 1024
    for name, ext, text in shapes(size):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        data = text.encode('latin-1') if name == 'latin1' else text.encode('utf-8')
        with open(os.path.join(folder, name, name + '.' + ext), 'wb') as f:
            f.write(data)


main()
