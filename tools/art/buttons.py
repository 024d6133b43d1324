from font import text_path, text_width, _f


def pill_button(w, h, pad, top, mid, bot, rim, glow, label, cap, icon, text_dx=0):
    x0, y0, x1, y1 = pad, pad, w - pad, h - pad
    ph = y1 - y0
    r = ph / 2
    cy = h / 2
    icx = x0 + r
    # text placed in the region right of the icon
    tl = x0 + ph + 10
    tr = x1 - r * 0.55
    sw = cap * 0.21
    tw = text_width(label, cap, 0.3)
    tx = (tl + tr - tw) / 2 + text_dx
    ty = cy - cap / 2
    d, _ = text_path(label, cap, tx, ty, 0.3)
    ir = r - 46
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
<defs>
<linearGradient id="body" gradientUnits="userSpaceOnUse" x1="0" y1="{y0}" x2="0" y2="{y1}"><stop offset="0" stop-color="{top}"/><stop offset="0.55" stop-color="{mid}"/><stop offset="1" stop-color="{bot}"/></linearGradient>
<linearGradient id="gloss" gradientUnits="userSpaceOnUse" x1="0" y1="{y0 + 14}" x2="0" y2="{cy}"><stop offset="0" stop-color="#fff" stop-opacity="0.55"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>
<radialGradient id="disc" gradientUnits="userSpaceOnUse" cx="{_f(icx)}" cy="{_f(cy - ir * 0.3)}" r="{_f(ir * 1.3)}"><stop offset="0" stop-color="#ffffff" stop-opacity="0.28"/><stop offset="1" stop-color="{rim}" stop-opacity="0.55"/></radialGradient>
<filter id="blur" x="-10%" y="-30%" width="120%" height="160%"><feGaussianBlur stdDeviation="{_f(pad / 3)}"/></filter>
</defs>
<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{ph}" rx="{_f(r)}" fill="{glow}" filter="url(#blur)"/>
<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{ph}" rx="{_f(r)}" fill="{rim}"/>
<rect x="{x0 + 12}" y="{y0 + 12}" width="{x1 - x0 - 24}" height="{ph - 24}" rx="{_f(r - 12)}" fill="url(#body)"/>
<rect x="{_f(x0 + r * 0.5)}" y="{y0 + 20}" width="{_f(x1 - x0 - r)}" height="{_f(ph * 0.42)}" rx="{_f(ph * 0.21)}" fill="url(#gloss)"/>
<rect x="{x0 + 12}" y="{y0 + 12}" width="{x1 - x0 - 24}" height="{ph - 24}" rx="{_f(r - 12)}" fill="none" stroke="#fff" stroke-opacity="0.35" stroke-width="5"/>
<circle cx="{_f(icx)}" cy="{_f(cy)}" r="{_f(ir)}" fill="url(#disc)" stroke="#fff" stroke-opacity="0.5" stroke-width="6"/>
<g transform="translate({_f(icx)} {_f(cy)})" fill="none" stroke-linecap="round" stroke-linejoin="round">
<g transform="translate(0 7)" stroke="{rim}" opacity="0.55">{icon}</g>
<g stroke="#fff">{icon}</g>
</g>
<g fill="none" stroke-linecap="round" stroke-linejoin="round" stroke-width="{_f(sw)}">
<path transform="translate(0 9)" d="{d}" stroke="{rim}" stroke-width="{_f(sw + 14)}" opacity="0.5"/>
<path d="{d}" stroke="{rim}" stroke-width="{_f(sw + 12)}" opacity="0.55"/>
<path d="{d}" stroke="#fff"/>
</g>
</svg>
'''


GLOBE = ('<circle r="84" stroke-width="17"/>'
         '<ellipse rx="36" ry="84" stroke-width="14"/>'
         '<path d="M-84 0H84M-70-44H70M-70 44H70" stroke-width="13"/>')
PLAY = ('<path d="M-34-62L62 0L-34 62Z" fill="#fff" stroke-width="22"/>')
PLAY_SHADOW = PLAY


def main():
    on = pill_button(1600, 440, 42, '#74f7b0', '#12d474', '#058a46', '#034d2a', '#2dff8c',
                     'PLAY ONLINE', 100, GLOBE)
    off = pill_button(1600, 440, 42, '#9fd8ff', '#2b8cff', '#1a3fd0', '#0c1f6e', '#3aa0ff',
                      'PLAY OFFLINE', 96, PLAY)
    open('out/MultiplayerBtn.svg', 'w').write(on)
    open('out/SinglePlayerBtn.svg', 'w').write(off)


if __name__ == '__main__':
    main()
