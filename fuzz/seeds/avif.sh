#!/usr/bin/env bash
# The AVIF target's seeds: small files from avifenc (and one from ImageMagick) for every branch of
# the decoder: 8, 10 and 12 bits; 4:2:0, 4:2:2, 4:4:4 and monochrome; full and limited range;
# alpha, straight and premultiplied; the crop, rotations and mirrors; a grid; sequences.
# Writes them into fuzz/corpus/avif (or the directory given).
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../corpus/avif}")
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Gradients with a little noise, with and without alpha, in two small sizes and one grid size.
/usr/bin/python3 - <<'PY'
from PIL import Image
import random
random.seed(5)
def picture(w, h, alpha):
    im = Image.new('RGBA' if alpha else 'RGB', (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            p = (min(255, x * 200 // max(1, w - 1) + random.randrange(40)),
                 min(255, y * 200 // max(1, h - 1) + random.randrange(40)), random.randrange(256))
            px.append(p + ((x * 37 + y * 11) % 256,) if alpha else p)
    im.putdata(px)
    return im
picture(17, 11, False).save('rgb.png')
picture(17, 11, True).save('rgba.png')
picture(8, 8, False).save('small.png')
picture(8, 8, True).save('small2.png')
picture(128, 128, False).save('grid.png')
PY

enc() { # name, avifenc options...
  local name=$1
  shift
  avifenc -s 10 "$@" "$out/$name.avif" >/dev/null
}
lossy=(--min 20 --max 40)
for d in 8 10 12; do
  for y in 420 422 444 400; do
    enc "lossy_${d}_$y" "${lossy[@]}" -d "$d" -y "$y" rgb.png
  done
done
enc lossless_8 -l rgb.png
enc lossless_10 -l -d 10 rgb.png
enc limited_420 "${lossy[@]}" -y 420 -r l rgb.png
enc limited_10_444 "${lossy[@]}" -d 10 -y 444 -r l rgb.png
enc bt709 "${lossy[@]}" -y 420 --cicp 1/1/1 rgb.png
enc alpha_420 "${lossy[@]}" -y 420 rgba.png
enc alpha_lossless -l rgba.png
enc alpha_10 "${lossy[@]}" -d 10 -y 444 rgba.png
enc alpha_premultiplied -l --premultiply rgba.png
enc alpha_premultiplied_12 "${lossy[@]}" -d 12 --premultiply rgba.png
for a in 1 2 3; do enc "irot_$a" -l --irot "$a" rgb.png; done
enc imir_0 -l --imir 0 rgb.png
enc imir_1 -l --imir 1 rgb.png
enc irot_imir_alpha -l --irot 1 --imir 1 rgba.png
enc clap -l --crop 2,2,12,7 rgb.png
enc clap_420 "${lossy[@]}" -y 420 --crop 2,2,12,6 rgb.png
enc clap_irot_imir -l --crop 1,3,14,6 --irot 3 --imir 0 rgb.png
enc grid_2x2 "${lossy[@]}" -y 420 -g 2x2 grid.png
enc sequence "${lossy[@]}" -y 420 small.png small2.png small.png
enc sequence_alpha "${lossy[@]}" -y 444 rgba.png rgba.png
enc sequence_10 "${lossy[@]}" -d 10 -y 422 small.png small.png
convert-im6.q16 rgb.png -quality 50 "$out/imagemagick.avif"
