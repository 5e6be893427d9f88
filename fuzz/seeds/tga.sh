#!/usr/bin/env bash
# The tga target's seed corpus: small files of every kind the decoder has a branch for, from Pillow
# (every mode it writes, plain and run-length, both row orders, an ID field) and netpbm's ppmtotga,
# and, for what no common encoder writes (5-bit channels, right-to-left rows, a map from a first
# entry, 2.0 footer areas), bytes written here. Writes into fuzz/corpus/tga (run from anywhere).
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/corpus/tga"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

ppmpat -gingham3 -randomseed 1 7 5 >rgb.ppm
pgmramp -lr 7 5 >grey.pgm
for o in -rgb "-rgb -norle" -cmap "-cmap -norle" -cmap16 -mono "-mono -norle"; do
  ppmtotga $o rgb.ppm >"$out/ppmtotga$(echo $o | tr -d ' ').tga" 2>/dev/null
done

/usr/bin/python3 - "$out" <<'PY'
import io, struct, sys
from PIL import Image
out = sys.argv[1]
base = Image.new("RGBA", (7, 5))
base.putdata([((x * 37) % 256, (y * 53) % 256, (x * y * 11) % 256, (x * 40 + y * 9) % 256)
              for y in range(5) for x in range(7)])
for mode in ["P", "L", "LA", "RGB", "RGBA"]:
    im = base.convert(mode) if mode != "P" else base.convert("RGB").quantize(8)
    for rle in [None, "tga_rle"]:
        for orientation in [-1, 1]:
            name = "pillow-%s%s%s.tga" % (mode, "-rle" if rle else "", "-top" if orientation > 0 else "")
            im.save("%s/%s" % (out, name), "TGA", compression=rle, orientation=orientation,
                    id_section=b"seed" if mode == "RGB" else b"")
for orientation in [-1, 1]:  # bilevel: 1 bit a pixel, uncompressed
    base.convert("1").save("%s/pillow-1%s.tga" % (out, "-top" if orientation > 0 else ""), "TGA",
                           orientation=orientation)

def header(kind, depth, w, h, desc=0, maplen=0, mapbits=0, first=0, ident=b""):
    return struct.pack("<BBBHHBHHHHBB", len(ident), 1 if maplen else 0, kind, first, maplen, mapbits,
                       0, 0, w, h, depth, desc) + ident

def write(name, data):
    open("%s/%s" % (out, name), "wb").write(data)

px16 = b"".join(struct.pack("<H", (i * 2654435761) & 0xFFFF) for i in range(12))
write("true16-alpha.tga", header(2, 16, 4, 3, 1) + px16)
write("true15.tga", header(2, 15, 4, 3, 0) + px16)
write("true32-no-alpha-bits.tga", header(2, 32, 2, 2, 0) + bytes(range(16)))
write("right-to-left-bottom.tga", header(2, 24, 2, 2, 0x10) + bytes(range(12)))
write("right-to-left-top.tga", header(2, 24, 2, 2, 0x30) + bytes(range(12)))
for bits in [15, 16, 24, 32]:
    entry = (bits + 7) // 8
    write("map%d-from-3.tga" % bits, header(1, 8, 3, 2, 0x20 | (8 if bits == 32 else 1 if bits == 16 else 0),
                                            4, bits, 3) + bytes(range(4 * entry)) + bytes([3, 4, 5, 6, 5, 4]))
write("map-rle-across-rows.tga", header(9, 8, 3, 3, 0, 2, 24) + bytes(6) + bytes([0x84, 1, 0x83, 0]))
write("grey16-rle.tga", header(11, 16, 3, 2, 8) + bytes([0x82, 9, 200, 0x02, 1, 2, 3, 4, 5, 6]))
write("true-with-map.tga", header(2, 24, 1, 1, 0, 2, 24) + bytes(6) + b"abc")
footer = lambda ext=0, dev=0: struct.pack("<II", ext, dev) + b"TRUEVISION-XFILE.\0"
img = header(2, 32, 2, 1, 8) + bytes([1, 2, 3, 0, 4, 5, 6, 128])
ext = struct.pack("<H", 495) + b" " * 480 + struct.pack("<III", 0, 0, 0)
write("footer.tga", img + footer())
write("footer-extension-alpha.tga", img + ext + b"\3" + footer(len(img)))
write("footer-extension-no-alpha.tga", img + ext + b"\0" + footer(len(img)))
dev = struct.pack("<HHII", 1, 40000, len(img), 4)
write("footer-developer.tga", img + b"data" + dev + footer(0, len(img) + 4))
PY
