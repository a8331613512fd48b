"""A tmux pane capture (`tmux capture-pane -e -p`) as cells of the PC text
page: (character, foreground, background), a colour being a PC colour number
(0-15) or None for the terminal's default. Used by the DOS screen tests and by
the README's pictures."""
import re

# ANSI colour order (red = 1, green = 2, blue = 4) back to PC order (blue = 1).
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
SGR = re.compile(r"\x1b\[([0-9;]*)m")
BLANK = (" ", None, None)


def _colour(n):
    """One of the 256 palette colours as a PC colour; None beyond the 16."""
    return (ANSI_TO_PC[n] if n < 8 else ANSI_TO_PC[n - 8] + 8) if n < 16 else None


def _apply_sgr(params, fg, bg):
    codes = [int(c) if c else 0 for c in params.split(";")]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg = bg = None
        elif 30 <= c <= 37:
            fg = ANSI_TO_PC[c - 30]
        elif 90 <= c <= 97:
            fg = ANSI_TO_PC[c - 90] + 8
        elif c == 39:
            fg = None
        elif 40 <= c <= 47:
            bg = ANSI_TO_PC[c - 40]
        elif 100 <= c <= 107:
            bg = ANSI_TO_PC[c - 100] + 8
        elif c == 49:
            bg = None
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if c == 38:
                fg = _colour(codes[i + 2])
            else:
                bg = _colour(codes[i + 2])
            i += 2
        i += 1
    return fg, bg


def parse_terminal(capture, columns, rows):
    """The capture as `rows` rows of `columns` cells."""
    grid = []
    fg = bg = None
    for line in capture.split("\n")[:rows]:
        row = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                fg, bg = _apply_sgr(m.group(1), fg, bg)
                at = m.end()
                continue
            row.append((line[at], fg, bg))
            at += 1
        grid.append((row + [BLANK] * columns)[:columns])
    while len(grid) < rows:
        grid.append([BLANK] * columns)
    return grid
