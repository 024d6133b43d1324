# Simple geometric stroke lettering: every glyph is a centre-line path in a
# box 100 units high (top 0, baseline 100), drawn with a round-capped stroke.

def _f(v):
    s = ('%.2f' % v).rstrip('0').rstrip('.')
    return '0' if s == '-0' else s

# Upper case glyphs: (advance, path in glyph units)
UPPER = {
    'A': (84, 'M0 100L42 0L84 100M15 66H69'),
    'C': (80, 'M80 20A50 50 0 1 0 80 80'),
    'E': (66, 'M66 0H0V100H66M0 50H54'),
    'F': (64, 'M64 0H0V100M0 50H52'),
    'G': (88, 'M80 18A50 50 0 1 0 90 58H52'),
    'H': (76, 'M0 0V100M76 0V100M0 50H76'),
    'I': (0, 'M0 0V100'),
    'K': (72, 'M0 0V100M72 0L0 62M25 45L74 100'),
    'L': (62, 'M0 0V100H62'),
    'N': (76, 'M0 100V0L76 100V0'),
    'O': (100, 'M50 0A50 50 0 1 0 50.01 0Z'),
    'P': (70, 'M0 100V0H42A28 28 0 0 1 42 56H0'),
    'R': (72, 'M0 100V0H42A28 28 0 0 1 42 56H0M34 56L74 100'),
    'S': (76, 'M74 16C66 4 54 0 38 0C16 0 3 11 3 27C3 44 18 47 38 50C60 53 75 58 75 74C75 91 60 100 38 100C20 100 7 94 0 84'),
    'U': (76, 'M0 0V62A38 38 0 0 0 76 62V0'),
    'Y': (84, 'M0 0L42 52L84 0M42 52V100'),
    'Q': (100, 'M50 0A50 50 0 1 0 50.01 0ZM64 70L98 104'),
    'T': (76, 'M0 0H76M38 0V100'),
    ' ': (40, ''),
}


def _transform_path(d, sx, ox, oy, sy=None):
    """Scale and translate a path that uses only M L H V C A Z (absolute)."""
    if sy is None:
        sy = sx
    import re
    toks = re.findall(r'[MLHVCAZ]|-?\d+(?:\.\d+)?', d)
    out = []
    i = 0
    cmd = None
    while i < len(toks):
        t = toks[i]
        if t.isalpha():
            cmd = t
            out.append(t)
            i += 1
            if cmd == 'Z':
                continue
        n = {'M': 2, 'L': 2, 'H': 1, 'V': 1, 'C': 6, 'A': 7}[cmd]
        args = [float(x) for x in toks[i:i + n]]
        i += n
        if cmd in 'MLC':
            vals = []
            for k in range(0, n, 2):
                vals += [args[k] * sx + ox, args[k + 1] * sy + oy]
        elif cmd == 'H':
            vals = [args[0] * sx + ox]
        elif cmd == 'V':
            vals = [args[0] * sy + oy]
        else:  # A
            vals = [args[0] * sx, args[1] * sy, args[2], args[3], args[4],
                    args[5] * sx + ox, args[6] * sy + oy]
            vals[3] = int(vals[3]); vals[4] = int(vals[4])
        out.append(' '.join(_f(v) if not isinstance(v, int) else str(v) for v in vals))
    return ''.join(out).replace(' -', '-')


def text_path(text, cap, x, y, spacing=0.34, sx_extra=1.0, gaps=None):
    """Path for `text` with cap height `cap`, left edge of the first stroke
    centre line at x, top at y. Returns (d, width of centre lines)."""
    s = cap / 100.0
    parts = []
    pen = 0.0
    for i, ch in enumerate(text):
        adv, d = UPPER[ch]
        if d:
            parts.append(_transform_path(d, s * sx_extra, x + pen * s, y, s))
        pen += adv * sx_extra + (spacing * 100 if ch != ' ' else 0)
    pen -= spacing * 100
    return ''.join(parts), pen * s


def text_width(text, cap, spacing=0.34, sx_extra=1.0):
    return text_path(text, cap, 0, 0, spacing, sx_extra)[1]

# Lower case, x-height 70 (top of x at 30), baseline 100
LOWER = {
    'u': (56, 'M0 30V72A28 28 0 0 0 56 72V30M56 30V100'),
    'o': (72, 'M36 30A36 35 0 1 0 36.01 30Z'),
    'r': (40, 'M0 100V30M0 64C0 42 16 30 42 31'),
    'l': (0, 'M0 -2V100'),
    'n': (56, 'M0 100V30M0 58A28 28 0 0 1 56 58V100'),
    'a': (70, 'M35 30A35 35 0 1 0 35.01 30ZM70 30V100'),
    'k': (56, 'M0 -2V100M54 30L0 74M20 58L58 100'),
    'e': (72, 'M3 65H71A35.5 35 0 1 0 61 90'),
}
