"""Renders a tmux pane capture (`tmux capture-pane -e -p`) as a PNG picture.

    /usr/bin/python3 render_tmux.py CAPTURE.TXT OUT.PNG [COLUMNS ROWS]

Each cell is 9 x 16 pixels, like the VGA text mode that DOSBox-X shows, drawn
in DejaVu Sans Mono; colours are the 16 of the PC text palette, light grey on
black by default, as a terminal set to that palette shows them.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from terminal_cells import parse_terminal  # noqa: E402

CELL_WIDTH, CELL_HEIGHT = 9, 16
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 14
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = 7, 0


def cells(text, columns, rows):
    """The capture as rows of (character, fg, bg), the defaults filled in."""
    return [[(ch, DEFAULT_FG if fg is None else fg, DEFAULT_BG if bg is None else bg) for ch, fg, bg in row]
            for row in parse_terminal(text, columns, rows)]


def draw_cells(grid, path):
    """Rows of (character, fg, bg) drawn as a PNG picture at `path`."""
    rows, columns = len(grid), len(grid[0])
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
    picture.save(path, optimize=True)


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit("usage: render_tmux.py CAPTURE.TXT OUT.PNG [COLUMNS ROWS]")
    columns, rows = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (80, 25)
    with open(sys.argv[1], encoding="utf-8") as f:
        draw_cells(cells(f.read(), columns, rows), sys.argv[2])


if __name__ == "__main__":
    main()
