import math
from font import text_path, text_width, _f


def skin_button():
    W, H = 280, 220
    x0, y0, x1, y1 = 18, 18, 262, 202
    # wavy snake of coloured segments
    cols = ['#ff4d6d', '#ff8c42', '#ffd23f', '#7ae582', '#3ddbd9', '#4d96ff', '#9b5de5', '#f15bb5']
    segs = []
    n = 9
    for i in range(n):
        t = i / (n - 1)
        x = 58 + t * 150
        y = 82 + math.sin(t * 2.6 * math.pi + 0.6) * 16
        r = 17 + 5 * t
        segs.append((x, y, r, cols[i % len(cols)]))
    body = []
    for (x, y, r, c) in segs:
        body.append(f'<circle cx="{_f(x)}" cy="{_f(y)}" r="{_f(r + 3)}" fill="#1c0838"/>'
                    f'<circle cx="{_f(x)}" cy="{_f(y)}" r="{_f(r)}" fill="{c}"/>'
                    f'<ellipse cx="{_f(x - r * 0.3)}" cy="{_f(y - r * 0.38)}" rx="{_f(r * 0.5)}" ry="{_f(r * 0.3)}" fill="#fff" opacity="0.45"/>')
    hx, hy, hr, _ = segs[-1]
    eyes = (f'<circle cx="{_f(hx + 4)}" cy="{_f(hy - 9)}" r="8" fill="#fff"/><circle cx="{_f(hx + 4)}" cy="{_f(hy + 9)}" r="8" fill="#fff"/>'
            f'<circle cx="{_f(hx + 7)}" cy="{_f(hy - 8)}" r="4" fill="#120620"/><circle cx="{_f(hx + 7)}" cy="{_f(hy + 10)}" r="4" fill="#120620"/>')
    cap = 40
    label = 'SKINS'
    tw = text_width(label, cap, 0.3)
    d, _ = text_path(label, cap, (W - tw) / 2, 134, 0.3)
    sw = cap * 0.22
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs>
<linearGradient id="body" gradientUnits="userSpaceOnUse" x1="0" y1="{y0}" x2="0" y2="{y1}"><stop offset="0" stop-color="#ff7ae0"/><stop offset="0.5" stop-color="#b13cff"/><stop offset="1" stop-color="#5a1bc4"/></linearGradient>
<linearGradient id="gloss" gradientUnits="userSpaceOnUse" x1="0" y1="{y0 + 8}" x2="0" y2="110"><stop offset="0" stop-color="#fff" stop-opacity="0.45"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>
<filter id="blur" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="6"/></filter>
</defs>
<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="42" fill="#d94dff" filter="url(#blur)"/>
<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="42" fill="#2a0b55"/>
<rect x="{x0 + 7}" y="{y0 + 7}" width="{x1 - x0 - 14}" height="{y1 - y0 - 14}" rx="35" fill="url(#body)"/>
<rect x="{x0 + 20}" y="{y0 + 12}" width="{x1 - x0 - 40}" height="70" rx="30" fill="url(#gloss)"/>
<rect x="{x0 + 7}" y="{y0 + 7}" width="{x1 - x0 - 14}" height="{y1 - y0 - 14}" rx="35" fill="none" stroke="#fff" stroke-opacity="0.35" stroke-width="3"/>
{''.join(body)}{eyes}
<g fill="none" stroke-linecap="round" stroke-linejoin="round" stroke-width="{_f(sw)}">
<path transform="translate(0 4)" d="{d}" stroke="#2a0b55" stroke-width="{_f(sw + 7)}" opacity="0.5"/>
<path d="{d}" stroke="#2a0b55" stroke-width="{_f(sw + 6)}" opacity="0.55"/>
<path d="{d}" stroke="#fff"/>
</g>
</svg>
'''


def gear_path(cx, cy, r_out, r_in, teeth, tooth_frac=0.5):
    pts = []
    for i in range(teeth):
        a0 = 2 * math.pi * i / teeth
        step = 2 * math.pi / teeth
        # tooth: flat top between a0 - w/2 .. a0 + w/2 at r_out, base wider at r_in
        wt = step * tooth_frac * 0.78
        wb = step * tooth_frac * 1.1
        for (a, r) in [(a0 - wb / 2, r_in), (a0 - wt / 2, r_out), (a0 + wt / 2, r_out), (a0 + wb / 2, r_in)]:
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return 'M' + 'L'.join(f'{_f(x)} {_f(y)}' for x, y in pts) + 'Z'


def settings_button():
    W = H = 340
    cx, cy = 170, 162
    g = gear_path(cx, cy, 118, 92, 8)
    hole = f'M{cx + 40} {cy}A40 40 0 1 0 {cx + 40} {_f(cy + 0.01)}Z'
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs>
<linearGradient id="metal" gradientUnits="userSpaceOnUse" x1="0" y1="{cy - 118}" x2="0" y2="{cy + 118}"><stop offset="0" stop-color="#ffffff"/><stop offset="0.5" stop-color="#c9d6e8"/><stop offset="1" stop-color="#7f93b3"/></linearGradient>
<radialGradient id="hub" gradientUnits="userSpaceOnUse" cx="{cx}" cy="{cy}" r="80"><stop offset="0.45" stop-color="#3ad6ff"/><stop offset="1" stop-color="#1570d8"/></radialGradient>
<filter id="blur" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="10"/></filter>
</defs>
<path d="{g}" fill="#39c6ff" stroke="#39c6ff" stroke-width="16" stroke-linejoin="round" filter="url(#blur)" opacity="0.9"/>
<path d="{g}" fill="#0a1630" stroke="#0a1630" stroke-width="26" stroke-linejoin="round"/>
<path d="{g}" fill="url(#metal)" stroke="url(#metal)" stroke-width="12" stroke-linejoin="round"/>
<circle cx="{cx}" cy="{cy}" r="70" fill="url(#hub)" stroke="#0a1630" stroke-width="8"/>
<circle cx="{cx}" cy="{cy}" r="34" fill="#0a1630"/>
<circle cx="{cx}" cy="{cy}" r="34" fill="none" stroke="#bff3ff" stroke-width="6" opacity="0.8"/>
<path d="M{cx - 52} {cy - 28}A60 60 0 0 1 {cx + 20} {cy - 62}" fill="none" stroke="#fff" stroke-width="9" stroke-linecap="round" opacity="0.55"/>
</svg>
'''


def power_button():
    W = H = 380
    c = 190
    bolt = 'M212 70L120 205H180L160 312L262 164H200L232 70Z'
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs>
<radialGradient id="disc" gradientUnits="userSpaceOnUse" cx="{c}" cy="150" r="200"><stop offset="0" stop-color="#ffd36b"/><stop offset="0.6" stop-color="#ff8a1f"/><stop offset="1" stop-color="#e2430f"/></radialGradient>
<linearGradient id="bolt" gradientUnits="userSpaceOnUse" x1="0" y1="70" x2="0" y2="312"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#fff2b8"/></linearGradient>
<filter id="blur" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="9"/></filter>
</defs>
<circle cx="{c}" cy="{c}" r="150" fill="#ff7a1a" filter="url(#blur)"/>
<circle cx="{c}" cy="{c}" r="150" fill="#3a1204"/>
<circle cx="{c}" cy="{c}" r="140" fill="url(#disc)"/>
<circle cx="{c}" cy="{c}" r="140" fill="none" stroke="#fff" stroke-width="10"/>
<circle cx="{c}" cy="{c}" r="116" fill="none" stroke="#fff" stroke-width="4" opacity="0.45"/>
<path d="{bolt}" transform="translate(0 8)" fill="#7a2306" stroke="#7a2306" stroke-width="14" stroke-linejoin="round" opacity="0.55"/>
<path d="{bolt}" fill="url(#bolt)" stroke="#fff" stroke-width="10" stroke-linejoin="round"/>
</svg>
'''


if __name__ == '__main__':
    open('out/SelectSnakeBtn.svg', 'w').write(skin_button())
    open('out/settingsBtn.svg', 'w').write(settings_button())
    open('out/PowerBtn.svg', 'w').write(power_button())
    open('out/settings_canvas.svg', 'w').write(
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="220" height="220">'
        '<image transform="translate(110 220) scale(0.6) translate(-170 -340)" width="340" height="340" xlink:href="settingsBtn.svg"/></svg>')
