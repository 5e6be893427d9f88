#!/usr/bin/env bash
# Makes the TIFF fuzz target's seed corpus, fuzz/corpus/tiff/: small files from Pillow, tiffcp,
# ImageMagick and pnmtotiff covering every branch of the decoder (each codec, strips and tiles,
# both planar layouts, each bit depth and colour kind, alpha both ways, orientations, BigTIFF and
# both byte orders). Files are named by their SHA-1, like the other kept corpora.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=fuzz/corpus/tiff
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
python=/usr/bin/python3 convert=/usr/bin/convert-im6.q16

# Sources: noise pictures of 9 x 6 in each mode Pillow writes, and a few from netpbm.
"$python" - "$work" <<'PY'
import sys, random
from PIL import Image
work = sys.argv[1]
random.seed(7)
w, h = 9, 6
def noise(mode, n):
    return Image.frombytes(mode, (w, h), bytes(random.randrange(256) for _ in range(w * h * n)))
modes = {'RGB': 3, 'L': 1, 'LA': 2, 'RGBA': 4, 'CMYK': 4, 'YCbCr': 3}
for mode, n in modes.items():
    noise(mode, n).save(f'{work}/{mode}.tif', compression='raw')
noise('L', 1).convert('1').save(f'{work}/bw.tif', compression='raw')
Image.frombytes('I;16', (w, h), bytes(random.randrange(256) for _ in range(w * h * 2))).save(
    f'{work}/grey16.tif', compression='raw')
for comp in ['packbits', 'tiff_lzw', 'tiff_adobe_deflate', 'lzma', 'zstd', 'webp', 'jpeg']:
    noise('RGB', 3).save(f'{work}/p_{comp}.tif', compression=comp)
for comp in ['group3', 'group4']:
    noise('L', 1).convert('1').save(f'{work}/p_bw_{comp}.tif', compression=comp)
noise('RGBA', 4).save(f'{work}/p_rgba_deflate.tif', compression='tiff_adobe_deflate')
PY

mkdir -p "$work/keep"
mv "$work"/*.tif "$work/keep/"
k=$work/keep
n=0
tcp() { # tiffcp OPTIONS... SOURCE
  local src=${*: -1}
  tiffcp "${@:1:$#-1}" "$k/$src" "$work/t$((n += 1)).tif"
}
tcp -t -w 16 -l 16 RGB.tif
tcp -p separate RGB.tif
tcp -p separate -t -c lzw RGB.tif
tcp -c lzw:2 -r 2 RGB.tif
tcp -c zip:2 -t -w 16 -l 16 RGB.tif
tcp -8 RGB.tif
tcp -B -c packbits RGB.tif
tcp -B grey16.tif
tcp -c jpeg:90 RGB.tif
tcp -c jpeg:90 -t -w 16 -l 16 RGB.tif
tcp -c jpeg:r:90 RGB.tif
tcp -c jpeg L.tif
tcp -c webp -t -w 16 -l 16 RGBA.tif
tcp -c zstd -p separate RGBA.tif
tcp -c lzma -p separate CMYK.tif
tcp -p separate LA.tif
tcp -c g3:2d:fill bw.tif
tcp -c g4 -t -w 16 -l 16 bw.tif
tcp -f lsb2msb bw.tif
for o in 2 3 4 5 6 7 8; do
  cp "$k/RGB.tif" "$work/o$o.tif" && tiffset -s 274 "$o" "$work/o$o.tif"
done
cp "$k/YCbCr.tif" "$work/o6y.tif" && tiffset -s 274 6 "$work/o6y.tif"
tcp -t -w 16 -l 16 L.tif && tiffset -s 274 8 "$work/t$n.tif"

# ImageMagick: 16 bits, palettes by colour count, alpha both ways.
"$convert" "$k/RGB.tif" -depth 16 -compress zip "$work/im16.tif"
"$convert" "$k/RGBA.tif" -depth 16 -define tiff:alpha=unassociated "$work/im16a.tif"
"$convert" "$k/RGBA.tif" -define tiff:alpha=associated "$work/imassoc.tif"
for c in 2 4 16 200; do
  "$convert" "$k/RGB.tif" -colors "$c" -type Palette "$work/impal$c.tif"
done

# netpbm: sub-byte grey and min-is-white.
printf 'P2\n9 3\n3\n0 1 2 3 0 1 2 3 0\n3 2 1 0 3 2 1 0 3\n1 1 2 2 3 3 0 0 1\n' >"$work/g2.pgm"
printf 'P2\n9 2\n15\n0 3 6 9 12 15 1 2 4\n15 12 9 6 3 0 14 13 11\n' >"$work/g4.pgm"
pnmtotiff "$work/g2.pgm" >"$work/g2.tif"
pnmtotiff -miniswhite "$work/g4.pgm" >"$work/g4w.tif"
pnmtotiff -miniswhite -lzw "$work/g4.pgm" >"$work/g4wl.tif"

rm -f "$out"/*
for f in "$k"/*.tif "$work"/*.tif; do
  cp "$f" "$out/$(sha1sum "$f" | cut -c1-40)"
done
echo "$(ls "$out" | wc -l) seeds in $out"
