"""Renders a tmux pane capture (`tmux capture-pane -e -p`) as a PNG picture.

    /usr/bin/python3 render_tmux.py CAPTURE.TXT OUT.PNG [COLUMNS ROWS]

Each cell is 9 x 16 pixels, like the VGA text mode that DOSBox-X shows, drawn
in DejaVu Sans Mono; colours are the 16 of the PC text palette, light grey on
black by default, as a terminal set to that palette shows them.
"""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

CELL_WIDTH, CELL_HEIGHT = 9, 16
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 14
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
# SGR colour numbers 30-37 and 90-97 are ANSI's order, red before blue.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FG, DEFAULT_BG = 7, 0
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def apply_sgr(params, fg, bg):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg = DEFAULT_FG, DEFAULT_BG
        elif c == 39:
            fg = DEFAULT_FG
        elif c == 49:
            bg = DEFAULT_BG
        elif 30 <= c <= 37:
            fg = ANSI_TO_PC[c - 30]
        elif 90 <= c <= 97:
            fg = ANSI_TO_PC[c - 90] + 8
        elif 40 <= c <= 47:
            bg = ANSI_TO_PC[c - 40]
        elif 100 <= c <= 107:
            bg = ANSI_TO_PC[c - 100] + 8
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            colour = (ANSI_TO_PC[n % 8] + (8 if n >= 8 else 0)) if n < 16 else DEFAULT_FG
            fg, bg = (colour, bg) if c == 38 else (fg, colour)
            i += 2
        i += 1
    return fg, bg


def cells(text, columns, rows):
    """The capture as rows of (character, fg, bg)."""
    grid = [[(" ", DEFAULT_FG, DEFAULT_BG)] * columns for _ in range(rows)]
    fg, bg = DEFAULT_FG, DEFAULT_BG
    for y, line in enumerate(text.split("\n")[:rows]):
        x = 0
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                fg, bg = apply_sgr(m.group(1), fg, bg)
                pos = m.end()
                continue
            if x < columns:
                grid[y][x] = (line[pos], fg, bg)
            x += 1
            pos += 1
    return grid


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit("usage: render_tmux.py CAPTURE.TXT OUT.PNG [COLUMNS ROWS]")
    columns, rows = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (80, 25)
    with open(sys.argv[1], encoding="utf-8") as f:
        grid = cells(f.read(), columns, rows)
    font = ImageFont.truetype(FONT, FONT_SIZE)
    picture = Image.new("RGB", (columns * CELL_WIDTH, rows * CELL_HEIGHT), PALETTE[DEFAULT_BG])
    draw = ImageDraw.Draw(picture)
    for y, row in enumerate(grid):
        for x, (ch, fg, bg) in enumerate(row):
            left, top = x * CELL_WIDTH, y * CELL_HEIGHT
            if bg != DEFAULT_BG:
                draw.rectangle([left, top, left + CELL_WIDTH - 1, top + CELL_HEIGHT - 1], fill=PALETTE[bg])
            if ch != " ":
                if ch in "\u2580\u2584":
                    # Half blocks fill their half of the cell exactly, as a terminal draws them.
                    half = CELL_HEIGHT // 2
                    top_row = top if ch == "\u2580" else top + half
                    draw.rectangle([left, top_row, left + CELL_WIDTH - 1, top_row + half - 1], fill=PALETTE[fg])
                else:
                    draw.text((left, top + 1), ch, font=font, fill=PALETTE[fg])
    picture.save(sys.argv[2], optimize=True)


if __name__ == "__main__":
    main()
