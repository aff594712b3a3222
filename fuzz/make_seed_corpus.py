#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus: small valid bitmaps and the edge cases of the format."""
import struct, os
out=os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
def hdr(w,h,bc=8,clr=0,comp=0):
    return b'BM'+struct.pack('<IHHI',0,0,0,0)+struct.pack('<IiiHHIIiiII',40,w,h,1,bc,comp,0,0,0,clr,0)
def pal(n): return b''.join(bytes([i&255,(i*3)&255,(i*7)&255,0]) for i in range(n))
def rows(w,h):
    pad=(4*((w+3)//4)-w) if w>=0 else 0
    return b''.join(bytes([(x*5+y)&255 for x in range(max(w,0))])+b'\0'*pad for y in range(h))
cases={
 'valid-2x2': hdr(2,2,clr=2)+pal(2)+bytes([1,0,0,0,0,1,0,0]),
 'valid-5x3-full-palette': hdr(5,3)+pal(256)+rows(5,3),
 'width-0': hdr(0,3,clr=1)+pal(1),
 'width-1': hdr(1,4,clr=2)+pal(2)+rows(1,4),
 'width-16384': hdr(16384,2,clr=1)+pal(1)+rows(16384,2),
 'width-16385': hdr(16385,2,clr=1)+pal(1),
 'width-minus-1': hdr(-1,3,clr=1)+pal(1)+b'x'*3,
 'width-minus-5': hdr(-5,3,clr=1)+pal(1)+b'y'*15,
 'width-minus-7': hdr(-7,3,clr=1)+pal(1)+b'z'*9,
 'width-min-int': hdr(-2147483648,2,clr=1)+pal(1),
 'height-0': hdr(4,0,clr=1)+pal(1),
 'height-minus-3': hdr(4,-3,clr=1)+pal(1)+rows(4,3),
 'height-max-int': hdr(3,2147483647,clr=1)+pal(1)+rows(3,5),
 'clrused-0': hdr(3,2,clr=0)+pal(256)+rows(3,2),
 'clrused-16': hdr(3,2,clr=16)+pal(16)+rows(3,2),
 'clrused-300': hdr(3,2,clr=300)+pal(300)+rows(3,2),
 'clrused-65535': hdr(3,2,clr=65535)+pal(100),
 'clrused-65536': hdr(3,2,clr=65536)+pal(256)+rows(3,2),
 'bitcount-4': hdr(3,2,bc=4,clr=16)+pal(16)+rows(3,2),
 'bitcount-8-rle': hdr(3,2,clr=2,comp=1)+pal(2)+bytes([3,1,0,0,0,1]),
 'bitcount-24': hdr(3,2,bc=24)+rows(9,2),
 'bitcount-264': hdr(3,2,bc=264,clr=2)+pal(2)+rows(3,2),
 'empty': b'',
 'cut-in-header': hdr(3,2,clr=2)[:30],
 'cut-in-palette': (hdr(3,2,clr=4)+pal(4))[:54+9],
 'cut-in-row': (hdr(7,3,clr=1)+pal(1)+rows(7,3))[:54+4+10],
}
os.makedirs(out,exist_ok=True)
for name,data in cases.items():
    open(os.path.join(out,name+'.bmp'),'wb').write(data)
print(len(cases))
