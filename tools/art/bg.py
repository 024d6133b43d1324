from font import _f
W, H = 599, 519
cols, rows = 6, 6
cw, rh = W / cols, H / rows
R = rh / 1.5
def hexpath(cx, cy, k):
    hw, r = cw / 2 * k, R * k
    pts = [(0, -r), (hw, -r / 2), (hw, r / 2), (0, r), (-hw, r / 2), (-hw, -r / 2)]
    return 'M' + 'L'.join(f'{_f(cx + x)} {_f(cy + y)}' for x, y in pts) + 'Z'
hexes = []
for row in range(-1, rows + 1):
    for col in range(-1, cols + 1):
        cx = col * cw + (cw / 2 if row % 2 else 0)
        cy = row * rh
        if cx < -cw or cx > W + cw or cy < -R or cy > H + R: continue
        hexes.append((cx, cy))
body = ''.join(f'<path d="{hexpath(x, y, 0.9)}"/>' for x, y in hexes)
dots = ''.join(f'<path d="{hexpath(x, y - 6, 0.55)}"/>' for x, y in hexes)
svg = f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs>
<radialGradient id="scale" cx="0.5" cy="0.3" r="0.75"><stop offset="0" stop-color="#2c3444"/><stop offset="0.6" stop-color="#1a202b"/><stop offset="1" stop-color="#121720"/></radialGradient>
<radialGradient id="shine" cx="0.5" cy="0.2" r="0.7"><stop offset="0" stop-color="#3a4558" stop-opacity="0.55"/><stop offset="1" stop-color="#3a4558" stop-opacity="0"/></radialGradient>
</defs>
<rect width="{W}" height="{H}" fill="#07090d"/>
<g fill="url(#scale)" stroke="#2a3342" stroke-width="2" stroke-linejoin="round">{body}</g>
<g fill="url(#shine)">{dots}</g>
</svg>
'''
open('out/BackGroundImg.svg', 'w').write(svg)
