#!/usr/bin/env bash
# The pnm target's seed corpus: small files of every kind the decoder has a branch for, from
# netpbm's tools, ImageMagick and Pillow. Writes into fuzz/corpus/pnm (run from anywhere).
set -euo pipefail
exec 2> >(grep -v 'channel PAM image' >&2)
out="$(cd "$(dirname "$0")/.." && pwd)/corpus/pnm"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

ppmpat -gingham3 -randomseed 1 7 5 >rgb.ppm
pgmramp -lr 9 4 >grey.pgm
pbmmake -gray 11 3 >bits.pbm
pgmramp -lr 7 5 >a75.pgm

cp rgb.ppm "$out/raw.ppm"
cp grey.pgm "$out/raw.pgm"
cp bits.pbm "$out/raw.pbm"
pnmtopnm -plain rgb.ppm >"$out/plain.ppm"
pnmtopnm -plain grey.pgm >"$out/plain.pgm"
pnmtopnm -plain bits.pbm >"$out/plain.pbm"
for m in 1 3 100 255 256 1000 65535; do
  pamdepth $m rgb.ppm >"$out/maxval$m.ppm"
  pamdepth $m grey.pgm | pnmtopnm -plain >"$out/plain-maxval$m.pgm"
done
convert-im6.q16 rgb.ppm -depth 16 "$out/im-16.ppm"
convert-im6.q16 grey.pgm -compress none "$out/im-plain.pgm"
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "PPM")' rgb.ppm "$out/pillow.ppm"
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("1").save(sys.argv[2], "PPM")' grey.pgm "$out/pillow.pbm"
pamtopam <rgb.ppm >"$out/rgb.pam"
pamtopam <grey.pgm >"$out/grey.pam"
pamtopam <bits.pbm >"$out/bits.pam"
pamstack -tupletype RGB_ALPHA rgb.ppm a75.pgm >"$out/rgb-alpha.pam"
pamstack -tupletype RGB_ALPHA rgb.ppm a75.pgm | pamdepth 65535 >"$out/rgb-alpha-16.pam"
pgmramp -tb 9 4 >a94.pgm
pamstack -tupletype GRAYSCALE_ALPHA grey.pgm a94.pgm >"$out/grey-alpha.pam"
pamstack rgb.ppm a75.pgm >"$out/untyped-4.pam"
pamtopam <grey.pgm | grep -av ^TUPLTYPE >"$out/untyped-1.pam"
# Comments wherever they may be, and two images in one file.
{ printf 'P6#c\n7 #c\r5\t255#raster next\n'; tail -c 105 rgb.ppm; } >"$out/comments.ppm"
{ printf 'P1\n3 2\n1#c\n01 1\n0#end\n0'; } >"$out/comments.pbm"
cat rgb.ppm grey.pgm >"$out/two-images.pnm"
