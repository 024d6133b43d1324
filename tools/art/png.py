import zlib, struct
def read(path):
    data = open(path,'rb').read()
    pos = 8; idat=b''; w=h=0
    while pos < len(data):
        l, = struct.unpack('>I', data[pos:pos+4]); t = data[pos+4:pos+8]; c = data[pos+8:pos+8+l]
        if t == b'IHDR': w,h,bd,ct = struct.unpack('>IIBB', c[:10])
        if t == b'IDAT': idat += c
        pos += 12 + l
    raw = zlib.decompress(idat); bpp = 4 if ct == 6 else 3
    stride = w*bpp; rows=[]; prev = bytearray(stride); i=0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i+1:i+1+stride]); i += 1+stride
        for x in range(stride):
            a = line[x-bpp] if x>=bpp else 0; b = prev[x]; c2 = prev[x-bpp] if x>=bpp else 0
            if f==1: line[x]=(line[x]+a)&255
            elif f==2: line[x]=(line[x]+b)&255
            elif f==3: line[x]=(line[x]+(a+b)//2)&255
            elif f==4:
                p=a+b-c2; pa=abs(p-a); pb=abs(p-b); pc=abs(p-c2)
                pr = a if pa<=pb and pa<=pc else (b if pb<=pc else c2)
                line[x]=(line[x]+pr)&255
        rows.append(line); prev=line
    return w,h,bpp,rows
