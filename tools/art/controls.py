import math
from font import _f

W, H = 700, 600
INK = '#100c24'

HAND_PARTS = [
    # (x, y, w, h, rx, rotate-deg about (x+w/2, y+h/2))
    (-21, 0, 42, 160, 21, 0),        # index finger, tip at (0, 0)
    (14, 92, 40, 78, 20, 0),         # middle finger knuckle
    (46, 104, 38, 74, 19, 0),        # ring
    (76, 120, 34, 64, 17, 0),        # little finger
    (-30, 120, 136, 120, 44, 0),     # palm
    (-78, 150, 82, 40, 20, -38),     # thumb
]


def hand(tx, ty, ang, scale=1.0):
    parts = []
    for (x, y, w, h, rx, rot) in HAND_PARTS:
        t = f' transform="rotate({rot} {_f(x + w / 2)} {_f(y + h / 2)})"' if rot else ''
        parts.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}"{t}/>')
    shape = ''.join(parts)
    sleeve = '<rect x="-26" y="226" width="128" height="90" rx="18"/>'
    creases = ('<path d="M-8 64H8M-8 112H8" stroke="#9aa6c8" stroke-width="5" stroke-linecap="round"/>'
               '<path d="M22 150V162M54 160V172M84 172V180" stroke="#9aa6c8" stroke-width="5" stroke-linecap="round"/>'
               '<ellipse cx="0" cy="20" rx="11" ry="14" fill="#ffffff" opacity="0.9"/>')
    return (f'<g transform="translate({_f(tx)} {_f(ty)}) rotate({_f(ang)}) scale({scale})">'
            f'<g fill="{INK}" stroke="{INK}" stroke-width="20" stroke-linejoin="round">{shape}{sleeve}</g>'
            f'<g fill="#2fb6ff">{sleeve}</g>'
            f'<path d="M-26 246H102" stroke="#bdf0ff" stroke-width="6" opacity="0.6"/>'
            f'<g fill="url(#skin)">{shape}</g>{creases}</g>')


def card(accent, inner):
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs>
<linearGradient id="cardbg" gradientUnits="userSpaceOnUse" x1="0" y1="30" x2="0" y2="560"><stop offset="0" stop-color="#342c66"/><stop offset="1" stop-color="#141029"/></linearGradient>
<linearGradient id="skin" gradientUnits="userSpaceOnUse" x1="-60" y1="0" x2="110" y2="240"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#c7cfe6"/></linearGradient>
<filter id="blur" x="-10%" y="-10%" width="120%" height="120%"><feGaussianBlur stdDeviation="9"/></filter>
</defs>
<rect x="30" y="30" width="640" height="530" rx="52" fill="none" stroke="{accent}" stroke-width="14" filter="url(#blur)"/>
<rect x="30" y="30" width="640" height="530" rx="52" fill="url(#cardbg)" stroke="{INK}" stroke-width="6"/>
<rect x="38" y="38" width="624" height="514" rx="45" fill="none" stroke="{accent}" stroke-width="6"/>
{inner}
</svg>
'''


def snake(points, r0, r1, colors):
    out = []
    n = len(points)
    for i, (x, y) in enumerate(points):
        r = r0 + (r1 - r0) * i / (n - 1)
        c = colors[i % len(colors)]
        out.append(f'<circle cx="{_f(x)}" cy="{_f(y)}" r="{_f(r + 5)}" fill="{INK}"/>'
                   f'<circle cx="{_f(x)}" cy="{_f(y)}" r="{_f(r)}" fill="{c}"/>'
                   f'<ellipse cx="{_f(x - r * 0.25)}" cy="{_f(y - r * 0.35)}" rx="{_f(r * 0.5)}" ry="{_f(r * 0.3)}" fill="#fff" opacity="0.35"/>')
    return ''.join(out)


def head_eyes(x, y, ang, r):
    a = math.radians(ang)
    fx, fy = math.cos(a), math.sin(a)
    nx, ny = -fy, fx
    out = []
    for s in (-1, 1):
        ex = x + fx * r * 0.25 + nx * s * r * 0.45
        ey = y + fy * r * 0.25 + ny * s * r * 0.45
        out.append(f'<circle cx="{_f(ex)}" cy="{_f(ey)}" r="{_f(r * 0.32)}" fill="#fff"/>'
                   f'<circle cx="{_f(ex + fx * r * 0.12)}" cy="{_f(ey + fy * r * 0.12)}" r="{_f(r * 0.16)}" fill="{INK}"/>')
    return ''.join(out)


ARROW = [(6, 21.12), (6, 42.88), (32, 39.68), (32, 57.6), (58, 32), (32, 6.4), (32, 24.32)]


def arrow(x, y, ang, s, fill, opacity=1.0):
    # anchor at the shaft's start (6, 32)
    d = 'M' + 'L'.join(f'{_f(px - 6)} {_f(py - 32)}' for px, py in ARROW) + 'Z'
    return (f'<g transform="translate({_f(x)} {_f(y)}) rotate({_f(ang)}) scale({s})" opacity="{opacity}">'
            f'<path d="{d}" fill="{INK}" stroke="{INK}" stroke-width="{_f(9 / s * 1.6)}" stroke-linejoin="round"/>'
            f'<path d="{d}" fill="{fill}"/></g>')


def arrow_card():
    # snake swimming up and to the right, along the arrow
    pts = []
    n = 9
    for i in range(n):
        t = i / (n - 1)
        x = 96 + t * 170
        y = 500 - t * 150 + math.sin(t * math.pi * 1.7) * 26
        pts.append((x, y))
    body = snake(pts, 18, 30, ['#7dff4f', '#29d36a'])
    hx, hy = pts[-1]
    ang = -40
    eyes = head_eyes(hx, hy, ang, 30)
    ax, ay = hx + 30, hy - 28
    a = math.radians(ang)
    s = 3.6
    tipx, tipy = ax + 52 * s * math.cos(a), ay + 52 * s * math.sin(a)
    # earlier arrow position (ghost) and the drag trail from it to the tip
    ga = math.radians(-80)
    gtx, gty = ax + 52 * s * math.cos(ga), ay + 52 * s * math.sin(ga)
    ghost = arrow(ax, ay, -80, s, '#ffffff', 0.22)
    trail = (f'<path d="M{_f(gtx)} {_f(gty)}Q{_f(gtx + 120)} {_f(gty - 10)} {_f(tipx + 4)} {_f(tipy - 16)}" fill="none" '
             f'stroke="#ffe45c" stroke-width="9" stroke-linecap="round" stroke-dasharray="2 22"/>')
    ring = (f'<circle cx="{_f(tipx)}" cy="{_f(tipy)}" r="40" fill="none" stroke="#ffe45c" stroke-width="6" opacity="0.55"/>'
            f'<circle cx="{_f(tipx)}" cy="{_f(tipy)}" r="60" fill="none" stroke="#ffe45c" stroke-width="4" opacity="0.25"/>')
    main = arrow(ax, ay, ang, s, '#7fe8ff')
    start = (f'<circle cx="{_f(gtx)}" cy="{_f(gty)}" r="16" fill="#ffe45c" opacity="0.35"/>'
             f'<circle cx="{_f(gtx)}" cy="{_f(gty)}" r="30" fill="none" stroke="#ffe45c" stroke-width="4" opacity="0.3"/>')
    inner = (body + eyes + start + trail + main + ring + hand(tipx, tipy, -8, 0.92))
    return card('#3ad6ff', inner)


def joystick_card():
    cx, cy = 350, 292
    R = 190
    chev = []
    for k in range(4):
        a = k * 90
        chev.append(f'<path transform="rotate({a} {cx} {cy}) translate({cx + R - 40} {cy})" d="M-12-22L10 0L-12 22" '
                    f'fill="none" stroke="#ffffff" stroke-width="11" stroke-linecap="round" stroke-linejoin="round" opacity="0.6"/>')
    ka = math.radians(-40)
    kx, ky = cx + 78 * math.cos(ka), cy + 78 * math.sin(ka)
    base = (f'<circle cx="{cx}" cy="{cy}" r="{R + 6}" fill="{INK}"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{R}" fill="url(#base)"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{R - 22}" fill="none" stroke="#ffffff" stroke-width="4" opacity="0.25"/>'
            + ''.join(chev) +
            f'<path d="M{cx} {cy}L{_f(kx)} {_f(ky)}" stroke="#ffe45c" stroke-width="12" stroke-linecap="round" opacity="0.8"/>'
            f'<circle cx="{cx}" cy="{cy}" r="12" fill="#ffe45c" opacity="0.8"/>')
    knob = (f'<circle cx="{_f(kx + 4)}" cy="{_f(ky + 12)}" r="90" fill="{INK}" opacity="0.45"/>'
            f'<circle cx="{_f(kx)}" cy="{_f(ky)}" r="88" fill="{INK}"/>'
            f'<circle cx="{_f(kx)}" cy="{_f(ky)}" r="82" fill="url(#knob)"/>'
            f'<circle cx="{_f(kx)}" cy="{_f(ky)}" r="58" fill="none" stroke="#aab4cc" stroke-width="5" opacity="0.6"/>')
    # little snake swimming in the stick's direction, top left
    pts = [(96 + i * 22, 150 - i * 10 + math.sin(i * 0.9) * 12) for i in range(6)]
    body = snake(pts, 14, 22, ['#ff5ad1', '#ffb13d'])
    hx, hy = pts[-1]
    eyes = head_eyes(hx, hy, -30, 22)
    defs = ('<defs>'
            f'<radialGradient id="base" gradientUnits="userSpaceOnUse" cx="{cx}" cy="{cy - 60}" r="{R * 1.3}"><stop offset="0" stop-color="#a3abbd"/><stop offset="1" stop-color="#4d5468"/></radialGradient>'
            f'<radialGradient id="knob" gradientUnits="userSpaceOnUse" cx="{_f(kx - 20)}" cy="{_f(ky - 30)}" r="110"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#bcc5dc"/></radialGradient>'
            '</defs>')
    inner = defs + base + knob + body + eyes + hand(kx + 6, ky + 4, 14, 0.9)
    return card('#ff5ad1', inner)


if __name__ == '__main__':
    open('out/Select_arrowBtn.svg', 'w').write(arrow_card())
    open('out/Select_joystickBtn.svg', 'w').write(joystick_card())
