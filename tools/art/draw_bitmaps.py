#!/usr/bin/env python3
"""Draws Tarnel's two 16-colour pictures and writes them as uncompressed 4-bit BMP files.

    python3 tools/art/draw_bitmaps.py [--preview DIR]

Writes resources/images/login.bmp (the login dialog's picture: an open book with two ruled pages
in black, grey and white) and resources/images/splash.bmp (the splash window's open address book).
Both are 24 x 22 pixels with the standard 16-colour palette. With --preview, also writes each
picture enlarged eight times as a PNG into DIR (needs ImageMagick's convert) to look at.

The pictures are drawn here as rows of letters, one letter a pixel, so that they can be read and
changed in a text editor; the letters name colours of the palette below.
"""

import argparse
import os
import struct
import subprocess
import sys

# The standard 16-colour palette, in its usual order: (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 dark red
    (0x00, 0x80, 0x00),  # 2 dark green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 light grey
    (0x80, 0x80, 0x80),  # 8 dark grey
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 green
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 magenta
    (0x00, 0xFF, 0xFF),  # 14 cyan
    (0xFF, 0xFF, 0xFF),  # 15 white
]

LETTERS = {
    "K": 0,   # black
    "r": 1,   # dark red
    "d": 2,   # dark green
    "o": 3,   # olive
    "n": 4,   # navy
    "p": 5,   # purple
    "t": 6,   # teal
    ".": 7,   # light grey: the dialog's face colour, used as the background
    "g": 8,   # dark grey
    "R": 9,   # red
    "G": 10,  # green
    "Y": 11,  # yellow
    "B": 12,  # blue
    "M": 13,  # magenta
    "C": 14,  # cyan
    "W": 15,  # white
}

WIDTH = 24
HEIGHT = 22

# The login picture: an open book seen from the front, its two pages curving down to the spine,
# five grey rules on each page, and the cover showing below the pages.
LOGIN = [
    "........................",
    "........................",
    "........................",
    "...KKKKKK......KKKKKK...",
    ".KKWWWWWWKK..KKWWWWWWKK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWgggggggWKKWgggggggWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWgggggggWKKWgggggggWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWgggggggWKKWgggggggWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWgggggggWKKWgggggggWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWgggggggWKKWgggggggWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    ".KWWWWWWWWWKKWWWWWWWWWK.",
    "KKKKKKKKKWWKKWWKKKKKKKKK",
    "KggggggggKKKKKKggggggggK",
    ".KKKKKKKKKKggKKKKKKKKKK.",
    "..........KKKK..........",
]

# The splash picture: an open address book with a dark blue cover, a person on the left page,
# ruled address lines on the right and coloured index tabs along the right edge.
SPLASH = [
    "........................",
    "..nnnnnnnnnnnnnnnnnnnn..",
    ".nnKKKKKKKKKKKKKKKKKKnn.",
    ".nKWWWWWWWWKKWWWWWWWWKRR",
    ".nKWWWWWWWWKKWWWWWWWWKRR",
    ".nKWWWBBBWWKKWgggggggK..",
    ".nKWWBBBBBWKKWWWWWWWWKYY",
    ".nKWWBBBBBWKKWgggggggKYY",
    ".nKWWWBBBWWKKWWWWWWWWK..",
    ".nKWWWWWWWWKKWgggggggKGG",
    ".nKWWBBBBBWKKWWWWWWWWKGG",
    ".nKWBBBBBBBKKWgggggggK..",
    ".nKWBBBBBBBKKWWWWWWWWKCC",
    ".nKWBBBBBBBKKWgggggggKCC",
    ".nKWWWWWWWWKKWWWWWWWWK..",
    ".nKWggggggWKKWgggggggKMM",
    ".nKWWWWWWWWKKWWWWWWWWKMM",
    ".nKWggggggWKKWgggggggK..",
    ".nKWWWWWWWWKKWWWWWWWWKn.",
    ".nnKKKKKKKKKKKKKKKKKKnn.",
    "..nnnnnnnnnnnnnnnnnnnn..",
    "........................",
]


def pixels(rows):
    """Turns rows of letters into rows of palette indexes, checking the size and the letters."""
    if len(rows) != HEIGHT:
        raise ValueError("a picture has %d rows, not %d" % (len(rows), HEIGHT))
    out = []
    for number, row in enumerate(rows):
        if len(row) != WIDTH:
            raise ValueError("row %d is %d pixels wide, not %d" % (number, len(row), WIDTH))
        out.append([LETTERS[letter] for letter in row])
    return out


def bmp_bytes(rows):
    """An uncompressed 4-bit BMP: file header, 40-byte info header, 16 palette entries, pixels."""
    indexes = pixels(rows)
    row_bytes = (WIDTH * 4 + 31) // 32 * 4  # each row padded to whole 32-bit words
    image = bytearray()
    for row in reversed(indexes):  # BMP rows run from the bottom up
        packed = bytearray()
        for x in range(0, WIDTH, 2):
            packed.append(row[x] << 4 | row[x + 1])
        packed.extend(b"\0" * (row_bytes - len(packed)))
        image.extend(packed)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(image), 0, 0, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    return header + info + palette + bytes(image)


def write_preview(path_bmp, directory):
    name = os.path.splitext(os.path.basename(path_bmp))[0]
    target = os.path.join(directory, name + "-x8.png")
    subprocess.run(["convert", path_bmp, "-filter", "point", "-resize", "800%", target], check=True)
    print("preview", target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", metavar="DIR", help="also write enlarged PNG previews into DIR")
    args = parser.parse_args()

    images = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "images")
    for name, rows in (("login.bmp", LOGIN), ("splash.bmp", SPLASH)):
        path = os.path.normpath(os.path.join(images, name))
        data = bmp_bytes(rows)
        with open(path, "wb") as out:
            out.write(data)
        print("wrote", path, len(data), "bytes")
        if args.preview:
            write_preview(path, args.preview)
    return 0


if __name__ == "__main__":
    sys.exit(main())
