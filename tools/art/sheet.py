from font import *
d,w = text_path('PLAY ONLINE OFFLINE', 100, 20, 20)
d2,w2 = text_path('CHANGE SKIN QUORL SNAKE', 100, 20, 180)
W = max(w,w2)+40
print(f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:.0f}" height="320"><rect width="100%" height="100%" fill="#222"/><path d="{d}{d2}" fill="none" stroke="#fff" stroke-width="22" stroke-linecap="round" stroke-linejoin="round"/></svg>')
