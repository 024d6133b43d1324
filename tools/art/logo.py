import math
from font import UPPER, LOWER, _transform_path, _f

# Room at the sides for the glow, and below the letters for the soft ground shadow that the
# end-of-game score line sits on when the logo moves up over it.
W, H = 1040, 276
LETTERS_TOP = 65
SHADOW_CY, SHADOW_RX, SHADOW_RY = 196, 470, 80  # the shadow's ellipse ends on the bottom edge


def cubic(p0, p1, p2, p3, n):
    pts = []
    for i in range(n):
        t = i / n
        a = (1 - t) ** 3; b = 3 * (1 - t) ** 2 * t; c = 3 * (1 - t) * t * t; d = t ** 3
        pts.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                    a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return pts


def sample_beziers(start, segs, n=60):
    pts = []
    cur = start
    for (c1, c2, e) in segs:
        pts += cubic(cur, c1, c2, e, n)
        cur = e
    pts.append(cur)
    # resample by arc length
    L = [0.0]
    for i in range(1, len(pts)):
        L.append(L[-1] + math.dist(pts[i], pts[i - 1]))
    return pts, L


def snake_shape(s, ox, oy, M=260):
    """Body outline of the snake that forms the S; head end first.
    s: scale of glyph units; returns dict of svg pieces (user units)."""
    segs = [((80, -3), (54, -3), (38, -3)),
            ((14, -3), (2, 12), (2, 28)),
            ((2, 46), (18, 48), (38, 51)),
            ((60, 54), (77, 59), (77, 76)),
            ((77, 93), (60, 103), (38, 103)),
            ((22, 103), (6, 99), (-8, 86))]
    start = (96, -3)
    pts, L = sample_beziers(start, segs)
    tot = L[-1]
    # resample evenly
    out = []
    j = 0
    for k in range(M + 1):
        target = tot * k / M
        while j < len(L) - 2 and L[j + 1] < target:
            j += 1
        f = (target - L[j]) / max(1e-9, L[j + 1] - L[j])
        out.append((pts[j][0] + f * (pts[j + 1][0] - pts[j][0]),
                    pts[j][1] + f * (pts[j + 1][1] - pts[j][1])))
    pts = [(ox + (x * 1.06) * s, oy + (y * 1.12 - 6) * s) for x, y in out]

    def width(t):
        base = 27.0
        if t < 0.06:
            return base * (0.86 + 0.14 * t / 0.06)
        if t < 0.62:
            return base
        u = (t - 0.62) / 0.38
        return base * (1 - u) ** 1.15 + 1.2 * u

    left, right, tang = [], [], []
    for k in range(M + 1):
        a = pts[max(0, k - 1)]; b = pts[min(M, k + 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        l = math.hypot(dx, dy)
        dx /= l; dy /= l
        tang.append((dx, dy))
        w = width(k / M) * s / 2
        nx, ny = -dy, dx
        left.append((pts[k][0] + nx * w, pts[k][1] + ny * w))
        right.append((pts[k][0] - nx * w, pts[k][1] - ny * w))
    poly = left + right[::-1]
    d = 'M' + 'L'.join('%s %s' % (_f(x), _f(y)) for x, y in poly) + 'Z'
    return pts, tang, width, d


LEFT = 40.0
def letters():
    """Returns list of (path d, group) in user units, and snake info."""
    cap = 100.0
    s = cap / 100
    top = LETTERS_TOP
    spacing = 31.0  # glyph units between centre lines (beyond stroke)
    quorl = []
    snake = []
    pen = LEFT / s  # left margin in glyph units
    for ch in 'Quorl':
        adv, d = UPPER[ch] if ch.isupper() else LOWER[ch]
        quorl.append(_transform_path(d, s, pen * s, top, s))
        pen += adv + spacing
    pen += 6
    s_x = pen
    pen += 86 + spacing + 6
    for ch in 'nake':
        adv, d = LOWER[ch]
        snake.append(_transform_path(d, s, pen * s, top, s))
        pen += adv + spacing
    width = (pen - spacing) * s
    return ''.join(quorl), ''.join(snake), s_x * s, top, s, width


def build():
    quorl, nake, sx, top, s, width = letters()
    sw = 25 * s
    pts, tang, wfun, body = snake_shape(s, sx, top)
    hx, hy = pts[0]
    tx, ty = tang[0]
    ang = math.degrees(math.atan2(-ty, -tx))  # head looks opposite to the body's run
    # spots along the body
    spots = []
    M = len(pts) - 1
    k = 14
    i = 0
    while k < M * 0.86:
        t = k / M
        w = wfun(t) * s
        x, y = pts[k]
        dx, dy = tang[k]
        a = math.degrees(math.atan2(dy, dx))
        spots.append('<ellipse transform="translate(%s %s) rotate(%s)" rx="%s" ry="%s"/>' % (
            _f(x), _f(y), _f(a), _f(w * 0.26), _f(w * 0.2)))
        k += max(7, int(12 * wfun(t) / 27))
        i += 1
    return locals()


def svg():
    v = build()
    quorl, nake, body, s, sw = v['quorl'], v['nake'], v['body'], v['s'], v['sw']
    hx, hy, ang = v['hx'], v['hy'], v['ang']
    width = v['width']
    print('text width', width)
    head = (
        '<g transform="translate(%s %s) rotate(%s)">' % (_f(hx), _f(hy), _f(ang)) +
        # tongue
        '<path d="M22 0H44M44 0L54-7M44 0L54 7" fill="none" stroke="#ff3b6b" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>'
        '<ellipse rx="29" ry="23" fill="#06130c" stroke="#06130c" stroke-width="12"/>'
        '<ellipse rx="29" ry="23" fill="url(#hd)"/>'
        '<ellipse cx="4" cy="-10" rx="9" ry="9" fill="#fff"/><ellipse cx="4" cy="10" rx="9" ry="9" fill="#fff"/>'
        '<circle cx="7.5" cy="-9" r="4.6" fill="#071008"/><circle cx="7.5" cy="11" r="4.6" fill="#071008"/>'
        '<circle cx="5.8" cy="-11" r="1.6" fill="#fff"/><circle cx="5.8" cy="9" r="1.6" fill="#fff"/>'
        '<circle cx="21" cy="-5" r="1.8" fill="#0a3a1e"/><circle cx="21" cy="5" r="1.8" fill="#0a3a1e"/>'
        '</g>')
    letters_q = quorl
    letters_n = nake
    out = f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs>
<linearGradient id="gq" gradientUnits="userSpaceOnUse" x1="0" y1="{_f(v['top']-12)}" x2="0" y2="{_f(v['top']+v['s']*100+14)}"><stop offset="0" stop-color="#b8fbff"/><stop offset="0.45" stop-color="#39d7ff"/><stop offset="1" stop-color="#2b6bff"/></linearGradient>
<linearGradient id="gn" gradientUnits="userSpaceOnUse" x1="0" y1="{_f(v['top']-12)}" x2="0" y2="{_f(v['top']+v['s']*100+14)}"><stop offset="0" stop-color="#f4ff8a"/><stop offset="0.45" stop-color="#7dff4f"/><stop offset="1" stop-color="#11b85c"/></linearGradient>
<linearGradient id="gs" gradientUnits="userSpaceOnUse" x1="0" y1="{_f(v['top']-12)}" x2="0" y2="{_f(v['top']+v['s']*100+20)}"><stop offset="0" stop-color="#ffe066"/><stop offset="0.5" stop-color="#ff9a1f"/><stop offset="1" stop-color="#ff4f1f"/></linearGradient>
<radialGradient id="hd" cx="-4" cy="-6" r="34" gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="#ffe98a"/><stop offset="1" stop-color="#ff7a1f"/></radialGradient>
<filter id="glow" x="-10%" y="-30%" width="120%" height="160%"><feGaussianBlur stdDeviation="11"/></filter>
<radialGradient id="shadow" cx="{_f(W / 2)}" cy="{_f(SHADOW_CY)}" r="1" gradientTransform="translate({_f(W / 2)} {_f(SHADOW_CY)}) scale({_f(SHADOW_RX)} {_f(SHADOW_RY)}) translate({_f(-W / 2)} {_f(-SHADOW_CY)})" gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="#000" stop-opacity="0.5"/><stop offset="0.6" stop-color="#000" stop-opacity="0.22"/><stop offset="1" stop-color="#000" stop-opacity="0"/></radialGradient>
</defs>
<ellipse cx="{_f(W / 2)}" cy="{_f(SHADOW_CY)}" rx="{_f(SHADOW_RX)}" ry="{_f(SHADOW_RY)}" fill="url(#shadow)"/>
<g filter="url(#glow)" opacity="0.85">
<path d="{letters_q}" fill="none" stroke="#1fb8ff" stroke-width="{_f(sw + 14)}" stroke-linecap="round" stroke-linejoin="round"/>
<path d="{letters_n}" fill="none" stroke="#3dff6a" stroke-width="{_f(sw + 14)}" stroke-linecap="round" stroke-linejoin="round"/>
<path d="{body}" fill="#ff9a1f" stroke="#ff9a1f" stroke-width="14" stroke-linejoin="round"/>
</g>
<g fill="none" stroke="#050b14" stroke-linecap="round" stroke-linejoin="round">
<path d="{letters_q}{letters_n}" stroke-width="{_f(sw + 15)}"/>
</g>
<path d="{body}" fill="#050b14" stroke="#050b14" stroke-width="15" stroke-linejoin="round"/>
<path d="{letters_q}" fill="none" stroke="url(#gq)" stroke-width="{_f(sw)}" stroke-linecap="round" stroke-linejoin="round"/>
<path d="{letters_n}" fill="none" stroke="url(#gn)" stroke-width="{_f(sw)}" stroke-linecap="round" stroke-linejoin="round"/>
<path d="{body}" fill="url(#gs)"/>
<g fill="#b3260f" opacity="0.75">{''.join(v['spots'])}</g>
<g fill="none" stroke="#fff" stroke-linecap="round" opacity="0.45" stroke-width="{_f(sw * 0.22)}">
<path transform="translate(-2 -{_f(sw * 0.24)})" d="{letters_q}{letters_n}"/>
</g>
{head}
</svg>
'''
    return out


if __name__ == '__main__':
    w = letters()[-1] - LEFT
    LEFT = (W - w) / 2 - 4
    open('out/TitleLogo.svg', 'w').write(svg())
