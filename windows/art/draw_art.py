#!/usr/bin/env python3
"""Draws the Windows program's pictures and writes them as 16-colour BMP and
ICO files: the button faces (32x32), the program icon (32x32) and the logo
(536x144).

Every picture is made here from a few drawing steps and small pixel-art
sprites written as text (one character per pixel, the palette letters
below), so the artwork is the project's own and can be changed in a text
editor.

    python3 draw_art.py OUTPUT_DIR
"""
import struct
import sys
from pathlib import Path

# The 16 colours of the standard VGA palette, the one a 16-colour Windows
# display has; one letter each.
PALETTE = [
    ('k', (0x00, 0x00, 0x00)),  # black
    ('r', (0x80, 0x00, 0x00)),  # dark red
    ('g', (0x00, 0x80, 0x00)),  # dark green
    ('y', (0x80, 0x80, 0x00)),  # olive
    ('b', (0x00, 0x00, 0x80)),  # navy
    ('m', (0x80, 0x00, 0x80)),  # purple
    ('c', (0x00, 0x80, 0x80)),  # teal
    ('.', (0xC0, 0xC0, 0xC0)),  # light grey: the button face
    ('d', (0x80, 0x80, 0x80)),  # dark grey
    ('R', (0xFF, 0x00, 0x00)),
    ('G', (0x00, 0xFF, 0x00)),
    ('Y', (0xFF, 0xFF, 0x00)),
    ('B', (0x00, 0x00, 0xFF)),
    ('M', (0xFF, 0x00, 0xFF)),
    ('C', (0x00, 0xFF, 0xFF)),
    ('w', (0xFF, 0xFF, 0xFF)),
]
INDEX = {letter: i for i, (letter, _) in enumerate(PALETTE)}


class Picture:
    def __init__(self, width, height, fill='.'):
        self.width, self.height = width, height
        self.pixels = [[INDEX[fill]] * width for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = INDEX[colour]

    def box(self, x0, y0, x1, y1, colour):
        """Fills x0..x1, y0..y1 (inclusive)."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, colour)
            self.dot(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, colour)
            self.dot(x1, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0, colour)
            if (x0, y0) == (x1, y1):
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def sprite(self, x, y, rows, scale=1):
        """Pixel art as text; ' ' leaves the picture as it is."""
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch != ' ':
                    self.box(x + i * scale, y + j * scale, x + i * scale + scale - 1, y + j * scale + scale - 1, ch)


# ---- sprites --------------------------------------------------------------

DOCUMENT = [  # 11 x 14: a page with a folded corner and lines of text
    "kkkkkkkk   ",
    "kwwwwwwkk  ",
    "kwwwwwwkwk ",
    "kwkkkkwkkkk",
    "kwwwwwwwwwk",
    "kwkkkkkkkwk",
    "kwwwwwwwwwk",
    "kwkkkkkkwwk",
    "kwwwwwwwwwk",
    "kwkkkkkkkwk",
    "kwwwwwwwwwk",
    "kwkkkkwwwwk",
    "kwwwwwwwwwk",
    "kkkkkkkkkkk",
]

COMPACT_MAC = [  # 13 x 17: a one-piece computer with its diskette slot
    " kkkkkkkkkkk ",
    "kwwwwwwwwwwwk",
    "kwkkkkkkkkkwk",
    "kwkbbbbbbbkwk",
    "kwkbCbbbbbkwk",
    "kwkbbbbbbbkwk",
    "kwkbbbbbbbkwk",
    "kwkbbbbbbbkwk",
    "kwkkkkkkkkkwk",
    "kwwwwwwwwwwwk",
    "kwwwwwwwwwwwk",
    "kwwwwwkkkkkwk",
    "kwwwwwwwwwwwk",
    "kwRwwwwwwwwwk",
    "kwwwwwwwwwwwk",
    "kdddddddddddk",
    " kkkkkkkkkkk ",
]

PC = [  # 15 x 17: a monitor on a desktop box
    "kkkkkkkkkkkkkkk",
    "kdddddddddddddk",
    "kdkkkkkkkkkkkdk",
    "kdkcccccccccdkk",
    "kdkcwwcccccccdk",
    "kdkccccccccckdk",
    "kdkcccccccccddk",
    "kdkkkkkkkkkkkdk",
    "kdddddddddddddk",
    "kkkkkkkkkkkkkkk",
    "     kdddk     ",
    "kkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwk",
    "kwkkkkkwwwwGwwk",
    "kwwwwwwwwwwwwwk",
    "kdddddddddddddk",
    "kkkkkkkkkkkkkkk",
]

FOLDER = [  # 20 x 14
    " kkkkkk             ",
    "kYYYYYYk            ",
    "kYYYYYYYkkkkkkkkkkk ",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYwwwwwwwwwwwwwwwwYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kYYYYYYYYYYYYYYYYYYk",
    "kyyyyyyyyyyyyyyyyyyk",
    "kkkkkkkkkkkkkkkkkkkk",
]

DISKETTE = [  # 20 x 20: a 3.5" diskette, shutter at the top, label below
    "kkkkkkkkkkkkkkkkkkk ",
    "kbbbbkddddddddkbbbbk",
    "kbbbbkddwwdddkkbbbbk",
    "kbbbbkddwwdddkkbbbbk",
    "kbbbbkddwwdddkkbbbbk",
    "kbbbbkddddddddkbbbbk",
    "kbbbbkkkkkkkkkkbbbbk",
    "kbbbbbbbbbbbbbbbbbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kbbwkkkkkkkkkkkwwbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kbbwkkkkkkkkwwwwwbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kbbwkkkkkkkkkkwwwbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kbkwwwwwwwwwwwwwwbbk",
    "kbbwwwwwwwwwwwwwwbbk",
    "kkkkkkkkkkkkkkkkkkkk",
]

TRASH = [  # 16 x 20: a bin with its lid
    "     kkkkkk     ",
    "     k....k     ",
    "kkkkkkkkkkkkkkkk",
    "kddddddddddddddk",
    "kkkkkkkkkkkkkkkk",
    " kddddddddddddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kdwdddwddwdddk ",
    " kddddddddddddk ",
    " kddddddddddddk ",
    "  kkkkkkkkkkkk  ",
]

# A small font of our own for the faces' letters (3 x 5) and the logo
# (5 x 7), capital letters and digits as needed.
FONT5X7 = {
    'T': ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    'A': [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'R': ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    'V': ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    'E': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    'X': ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    'a': ["     ", "     ", " ### ", "    #", " ####", "#   #", " ####"],
    'r': ["     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "],
    'v': ["     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "],
    'e': ["     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "],
    'x': ["     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"],
    '3': [" ### ", "#   #", "    #", "  ## ", "    #", "#   #", " ### "],
    '1': ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    '.': ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    ' ': ["     "] * 7,
}
FONT3X5 = {
    'A': [" # ", "# #", "###", "# #", "# #"],
    'B': ["## ", "# #", "## ", "# #", "## "],
    'P': ["## ", "# #", "## ", "#  ", "#  "],
    'C': [" ##", "#  ", "#  ", "#  ", " ##"],
    'M': ["# #", "###", "###", "# #", "# #"],
}


def text(picture, x, y, string, font, colour, scale=1, spacing=1):
    for ch in string:
        glyph = font[ch]
        rows = [row.replace('#', colour) for row in glyph]
        picture.sprite(x, y, rows, scale)
        x += (len(glyph[0]) + spacing) * scale
    return x


def arrow_right(p, x0, x1, y, colour, outline='k'):
    """A thick arrow from x0 to x1 pointing right, centred on row y."""
    head = 6
    p.box(x0, y - 2, x1 - head, y + 2, outline)
    p.box(x0 + 1, y - 1, x1 - head, y + 1, colour)
    for i in range(head + 1):
        p.line(x1 - head + i, y - head + i, x1 - head + i, y + head - i, outline)
    for i in range(head - 1):
        p.line(x1 - head + i, y - head + 2 + i, x1 - head + i, y + head - 2 - i, colour)


def arrow_left(p, x0, x1, y, colour, outline='k'):
    head = 6
    p.box(x0 + head, y - 2, x1, y + 2, outline)
    p.box(x0 + head, y - 1, x1 - 1, y + 1, colour)
    for i in range(head + 1):
        p.line(x0 + head - i, y - head + i, x0 + head - i, y + head - i, outline)
    for i in range(head - 1):
        p.line(x0 + head - i, y - head + 2 + i, x0 + head - i, y + head - 2 - i, colour)


# ---- the pictures -----------------------------------------------------------

def copy_to_mac():
    """A PC's page travels right, into the Macintosh."""
    p = Picture(32, 32)
    p.sprite(1, 11, DOCUMENT)
    p.sprite(18, 13, COMPACT_MAC)
    arrow_right(p, 2, 29, 6, 'G')
    text(p, 3, 26, "PC", FONT3X5, 'b')
    return p


def copy_to_pc():
    """A Macintosh file travels right, into the PC."""
    p = Picture(32, 32)
    p.sprite(1, 11, DOCUMENT)
    p.sprite(16, 13, PC)
    arrow_right(p, 2, 29, 6, 'B')
    text(p, 3, 26, "M", FONT3X5, 'r')
    return p


def cross(p, x, y, size, colour):
    for i in range(size):
        for t in (0, 1):
            p.dot(x + i + t, y + i, colour)
            p.dot(x + size - 1 - i + t, y + i, colour)


def delete_file():
    p = Picture(32, 32)
    p.sprite(14, 10, TRASH)
    p.sprite(2, 2, DOCUMENT)
    cross(p, 1, 1, 13, 'R')
    return p


def delete_folder():
    p = Picture(32, 32)
    p.sprite(14, 10, TRASH)
    p.sprite(1, 3, FOLDER)
    cross(p, 3, 1, 15, 'R')
    return p


def rename_file():
    """A page whose name is being typed: a label with a text cursor."""
    p = Picture(32, 32)
    p.sprite(2, 1, DOCUMENT)
    p.box(1, 19, 30, 29, 'k')
    p.box(2, 20, 29, 28, 'w')
    x = text(p, 4, 22, "AB", FONT3X5, 'b')
    p.box(x + 1, 21, x + 1, 27, 'k')  # the caret
    arrow_right(p, 15, 30, 9, 'Y')
    return p


def new_folder():
    p = Picture(32, 32)
    p.sprite(2, 14, FOLDER)
    # A star that says "new".
    cx, cy = 24, 8
    for dx, dy in [(0, -6), (0, 6), (-6, 0), (6, 0), (-4, -4), (4, 4), (-4, 4), (4, -4)]:
        p.line(cx, cy, cx + dx, cy + dy, 'R')
    p.box(cx - 1, cy - 1, cx + 1, cy + 1, 'Y')
    return p


def format_disk():
    """A diskette being wiped clean: a sweep of lines over it."""
    p = Picture(32, 32)
    p.sprite(6, 6, DISKETTE)
    for i in range(4):
        p.line(2 + i * 7, 30, 9 + i * 7, 23, 'R')
        p.line(3 + i * 7, 30, 10 + i * 7, 23, 'R')
    return p


def information():
    """An 'i' in a blue disc."""
    p = Picture(32, 32)
    cx, cy, r = 15.5, 15.5, 13.5
    for y in range(32):
        for x in range(32):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= r - 1:
                p.dot(x, y, 'B')
            elif d <= r:
                p.dot(x, y, 'k')
    p.box(14, 6, 17, 9, 'w')
    p.box(12, 12, 17, 13, 'w')
    p.box(14, 12, 17, 23, 'w')
    p.box(12, 23, 19, 25, 'w')
    return p


def quit_program():
    """An open door with the way out."""
    p = Picture(32, 32)
    p.box(6, 2, 22, 29, 'k')
    p.box(7, 3, 21, 29, 'k')
    p.box(8, 4, 20, 29, 'w')  # the light beyond the door
    # The door, swung open towards us.
    for i in range(8):
        p.line(8 + i, 4 + i // 2, 8 + i, 29 - i // 3, 'r' if i < 7 else 'k')
    p.dot(14, 17, 'Y')
    arrow_right(p, 17, 31, 17, 'R')
    p.box(2, 29, 26, 30, 'd')
    return p


def program_icon():
    """A diskette between two arrows, one each way."""
    p = Picture(32, 32, fill='k')
    icon = Picture(32, 32)
    for y in range(32):
        for x in range(32):
            icon.pixels[y][x] = INDEX['c']
    icon.sprite(6, 6, DISKETTE)
    arrow_right(icon, 0, 14, 3, 'Y')
    arrow_left(icon, 17, 31, 28, 'G')
    return icon


def logo():
    """The name on a night-blue band, with a rising line of diskettes."""
    width, height = 536, 144
    p = Picture(width, height, fill='b')
    # A dithered fade from navy at the top to blue at the bottom.
    for y in range(height):
        share = y / (height - 1)
        for x in range(width):
            threshold = ((x * 7 + y * 13) % 16) / 16
            if share > threshold:
                p.pixels[y][x] = INDEX['B']
    p.box(0, 0, width - 1, 3, 'k')
    p.box(0, height - 4, width - 1, height - 1, 'k')
    # The name, each letter a 5x7 glyph of 12-pixel squares, with a shadow.
    scale = 11
    x0, y0 = 40, 28
    text(p, x0 + 6, y0 + 6, "Tarvex", FONT5X7, 'k', scale=scale)
    x_end = text(p, x0, y0, "Tarvex", FONT5X7, 'Y', scale=scale)
    # Every square of the letters gets a highlight on its top row.
    for y in range(y0, y0 + 7 * scale, scale):
        for x in range(x0, x_end, scale):
            if p.pixels[y][x] == INDEX['Y']:
                p.box(x, y, x + scale - 1, y + 1, 'w')
    # The version under the name.
    text(p, x0 + 8, y0 + 7 * scale + 10, "V3.1", FONT5X7 | {'V': FONT5X7['V']}, 'C', scale=2)
    # Three diskettes climbing to the right.
    for i, (x, y) in enumerate([(452, 96), (480, 66), (508, 36)]):
        small = Picture(20, 20)
        small.sprite(0, 0, DISKETTE)
        for j in range(20):
            for k in range(20):
                if DISKETTE[j][k] != ' ':
                    p.pixels[y + j][x + k] = small.pixels[j][k]
    return p


PICTURES = {
    'copytmac.bmp': copy_to_mac,
    'copytopc.bmp': copy_to_pc,
    'deltfile.bmp': delete_file,
    'deltfldr.bmp': delete_folder,
    'renamefl.bmp': rename_file,
    'newfoldr.bmp': new_folder,
    'formatdk.bmp': format_disk,
    'informat.bmp': information,
    'quit.bmp': quit_program,
    'zevro.bmp': logo,
}


# ---- file formats -----------------------------------------------------------

def dib_rows(p):
    """4-bit rows, bottom-up, each padded to a multiple of 4 bytes."""
    out = bytearray()
    stride = ((p.width * 4 + 31) // 32) * 4
    for y in range(p.height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(p.width):
            row[x // 2] |= p.pixels[y][x] << (4 if x % 2 == 0 else 0)
        out += row
    return bytes(out)


def info_header(width, height, image_bytes):
    # BITMAPINFOHEADER: 40 bytes, 1 plane, 4 bits, BI_RGB, 16 colours.
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 0, image_bytes, 0, 0, 16, 16)


def palette_bytes():
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for _, (r, g, b) in PALETTE)


def bmp(p):
    pixels = dib_rows(p)
    header_bytes = 14 + 40 + 64
    file_header = struct.pack('<2sIHHI', b'BM', header_bytes + len(pixels), 0, 0, header_bytes)
    return file_header + info_header(p.width, p.height, len(pixels)) + palette_bytes() + pixels


def ico(p):
    """One 32x32 16-colour image; the AND mask is all opaque."""
    xor = dib_rows(p)
    mask_stride = ((p.width + 31) // 32) * 4
    mask = bytes(mask_stride * p.height)
    image = info_header(p.width, p.height * 2, len(xor) + len(mask)) + palette_bytes() + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', p.width, p.height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES.items():
        (out / name).write_bytes(bmp(draw()))
    (out / 'tarvex.ico').write_bytes(ico(program_icon()))


if __name__ == '__main__':
    main()
