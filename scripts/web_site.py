#!/usr/bin/python3
"""Finishes the web site after the program is linked: the home-screen icons (the snake S of the
title art on the arena's dark green), the service worker and the page stamped with the build's
version, and a gzip and a brotli copy of every file for the server to send as they are.
Usage: scripts/web_site.py SITE_DIR SOURCE_DIR"""
import gzip
import hashlib
import os
import re
import subprocess
import sys

import brotli

ICON_SIZES = [32, 180, 192, 512]  # 32: the page's own icon; 180: apple-touch-icon's home-screen icon
COMPRESSED_TYPES = ('.html', '.js', '.wasm', '.data', '.json', '.webmanifest', '.svg')


def icon_svg(logo, inset):
    """The S of the title logo alone (its letters taken out), `inset` units wide in a 512 square."""
    inner = re.sub(r'^.*?<svg[^>]*>', '', logo, flags=re.S)
    inner = inner[:inner.rfind('</svg>')]
    inner = re.sub(r'<path[^>]*d="M(116|618)\.5[^>]*/>', '', inner)  # the letters, every layer
    inner = re.sub(r'<ellipse[^>]*url\(#shadow\)[^>]*/>', '', inner)  # the floor shadow
    # The glow's filter area is sized for the whole word: room for it around the S alone.
    inner = inner.replace('x="-10%" y="-30%" width="120%" height="160%"', 'x="-40%" y="-40%" width="180%" height="180%"')
    at = (512 - inset) / 2
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<defs><radialGradient id="qsIconBg" cx="256" cy="230" r="340" gradientUnits="userSpaceOnUse">
<stop offset="0" stop-color="#1d3b2c"/><stop offset="1" stop-color="#050807"/></radialGradient></defs>
<rect width="512" height="512" fill="url(#qsIconBg)"/>
<svg x="{at}" y="{at}" width="{inset}" height="{inset}" viewBox="466 5 210 210" overflow="visible">{inner}</svg>
</svg>'''


def render(svg_text, size, out):
    subprocess.run(['rsvg-convert', '-w', str(size), '-h', str(size), '-o', out], input=svg_text.encode(),
                   check=True)


def main():
    site, source = sys.argv[1], sys.argv[2]
    logo = open(os.path.join(source, 'assets', 'TitleLogo.svg'), encoding='utf-8').read()
    icons = os.path.join(site, 'icons')
    os.makedirs(icons, exist_ok=True)
    full = icon_svg(logo, 470)
    for size in ICON_SIZES:
        render(full, size, os.path.join(icons, f'icon-{size}.png'))
    # A maskable icon keeps what matters inside the middle 80 % circle that every mask leaves.
    render(icon_svg(logo, 330), 512, os.path.join(icons, 'maskable-512.png'))
    with open(os.path.join(source, 'web', 'manifest.webmanifest'), 'rb') as f:
        manifest = f.read()
    with open(os.path.join(site, 'manifest.webmanifest'), 'wb') as f:
        f.write(manifest)

    # The version: a digest of every file the page is made of.
    files = sorted(n for n in (os.path.relpath(os.path.join(d, f), site) for d, _, fs in os.walk(site) for f in fs)
                   if not n.endswith(('.gz', '.br')) and n != 'sw.js')
    digest = hashlib.sha256()
    for n in files:
        digest.update(n.encode() + b'\0')
        with open(os.path.join(site, n), 'rb') as f:
            digest.update(f.read())
    version = digest.hexdigest()[:16]
    page_path = os.path.join(site, 'index.html')
    page = open(page_path, encoding='utf-8').read()
    page = page.replace('@QS_VERSION@', version)
    with open(page_path, 'w', encoding='utf-8') as f:
        f.write(page)
    worker = open(os.path.join(source, 'web', 'sw.js'), encoding='utf-8').read()
    # Kept for offline play: what the page loads. The other icons are the home screen's, which the
    # browser fetches once when the game is put there, and would double the first visit's download.
    listed = ['./'] + [n.replace(os.sep, '/') for n in files
                       if n != 'index.html' and (not n.startswith('icons' + os.sep) or n.endswith('icon-32.png'))]
    worker = worker.replace("'@QS_VERSION@'", repr(version)).replace("['@QS_FILES@']", repr(listed))
    with open(os.path.join(site, 'sw.js'), 'w', encoding='utf-8') as f:
        f.write(worker)

    for n in files + ['sw.js']:
        path = os.path.join(site, n)
        if not n.endswith(COMPRESSED_TYPES):
            continue
        with open(path, 'rb') as f:
            body = f.read()
        with open(path + '.gz', 'wb') as f:
            f.write(gzip.compress(body, 9, mtime=0))
        with open(path + '.br', 'wb') as f:
            f.write(brotli.compress(body, quality=11))
    print(f'web site {version}: {len(files) + 1} files')


if __name__ == '__main__':
    main()
