#!/usr/bin/env bash
# The icon fuzzer's seeds, fuzz/corpus/ico: small icons and cursors of every entry kind the reader
# has a branch for (1, 4, 8, 24 and 32 bits a pixel with their masks, 32 bits with alpha and with
# none, PNG entries, several entries to choose from, cursors), written by icotool, ImageMagick and
# Pillow from pictures made here. Usage: bash fuzz/seeds/ico.sh [out dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath -m "${1:-fuzz/corpus/ico}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pictures: few colours with binary alpha (for the palette depths), many colours with graded alpha.
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
def picture(name, w, h, colours, graded, seed):
    im = Image.new('RGBA', (w, h))
    for y in range(h):
        for x in range(w):
            i = (x * 7 + y * 3 + seed) % colours
            a = (x * 13 + y * 37 + seed) % 256 if graded else (0 if (x * y + seed) % 7 == 3 else 255)
            im.putpixel((x, y), ((i * 53) % 256, (i * 101) % 256, (i * 29) % 256, a))
    im.save(f'{work}/{name}.png')
picture('c2', 9, 7, 2, False, 1)
picture('c16', 13, 5, 16, False, 2)
picture('c256', 17, 9, 200, False, 3)
picture('many', 11, 6, 5000, False, 4)
picture('alpha', 8, 8, 5000, True, 5)
picture('wide', 33, 3, 5000, True, 6)
picture('tiny', 1, 1, 1, False, 7)
for mode, fmt, name in [('RGBA', 'png', 'pil_png'), ('RGBA', 'bmp', 'pil_32'), ('RGB', 'bmp', 'pil_24'),
                        ('P', 'bmp', 'pil_8'), ('1', 'bmp', 'pil_1')]:
    im = Image.open(f'{work}/alpha.png').resize((32, 8))
    im = im.convert(mode) if mode != '1' else im.convert('L').convert('1')
    im.save(f'{work}/{name}.ico', sizes=[(32, 8), (16, 4)], bitmap_format=fmt)
# Mask rows without their padding (a width that is not a multiple of 32): refused.
Image.open(f'{work}/many.png').convert('RGB').save(f'{work}/pil_24odd.ico', sizes=[(11, 6)], bitmap_format='bmp')
PY

i=0
put() { cp "$1" "$out/$(printf '%02d' $i)-$2"; i=$((i + 1)); }
ico() { local name=$1; shift; /usr/bin/icotool -c -o "$work/$name" "$@"; put "$work/$name" "$name"; }
cd "$work"
ico i1.ico -b 1 c2.png
ico i4.ico -b 4 c16.png
ico i8.ico -b 8 c256.png
ico i24.ico -b 24 many.png
ico i32.ico -b 32 alpha.png
ico i32wide.ico -b 32 wide.png
ico ipng.ico -r alpha.png
ico itiny.ico -b 24 tiny.png
ico several.ico -b 8 c256.png -b 32 alpha.png -r wide.png -b 1 c2.png
ico samesize.ico -b 8 c256.png -b 24 c256.png
ico cursor.cur --cursor -X 2 -Y 1 -b 32 alpha.png
ico cursor8.cur --cursor -X 0 -Y 0 -b 8 c256.png
ico cursor4.cur --cursor -X 5 -Y 2 -b 4 c16.png
ico several24.ico -b 24 many.png -b 4 c16.png -b 32 wide.png
/usr/bin/convert-im6.q16 many.png alpha.png im.ico && put im.ico im.ico
/usr/bin/convert-im6.q16 alpha.png -filter point -resize 256x256! big.png && /usr/bin/convert-im6.q16 big.png c16.png im256.ico \
  && put im256.ico im256.ico
for f in pil_png pil_32 pil_24 pil_8 pil_1 pil_24odd; do put "$f.ico" "$f.ico"; done
