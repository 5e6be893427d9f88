#!/bin/bash
# The WebP seed corpus: small files of every kind the decoder has a branch for, from cwebp, img2webp
# and ImageMagick. Run from the repository root: bash fuzz/seeds/webp.sh
set -euo pipefail
out=fuzz/corpus/webp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
im=/usr/bin/convert-im6.q16
mkdir -p "$out"
rm -f "$out"/*.webp

# Sources: a smooth picture, a noisy one, with alpha, odd sizes.
"$im" -seed 1 -size 23x17 plasma:fractal -depth 8 "$work/plasma.ppm"
"$im" -seed 2 -size 16x16 xc: +noise Random -depth 8 "$work/noise.ppm"
"$im" -size 19x13 gradient:red-blue \( -size 19x13 gradient:white-gray20 -fill black -draw "rectangle 0,0 5,12" \) -alpha off \
    -compose CopyOpacity -composite -depth 8 "$work/alpha.png"
"$im" -size 1x1 xc:'#336699' "$work/one.ppm"
for i in 1 2 3; do "$im" -seed "$i" -size 12x9 plasma: -depth 8 "$work/frame$i.png"; done

n=0
seed() { n=$((n + 1)); cp "$1" "$out/$(printf '%02d' $n)-$2.webp"; }
for q in 5 75 100; do cwebp -quiet -q "$q" "$work/plasma.ppm" -o "$work/s.webp" && seed "$work/s.webp" "lossy-q$q"; done
cwebp -quiet -sharp_yuv "$work/noise.ppm" -o "$work/s.webp" && seed "$work/s.webp" lossy-sharp
cwebp -quiet -lossless "$work/plasma.ppm" -o "$work/s.webp" && seed "$work/s.webp" lossless
cwebp -quiet -lossless -z 9 "$work/noise.ppm" -o "$work/s.webp" && seed "$work/s.webp" lossless-z9
cwebp -quiet -lossless "$work/one.ppm" -o "$work/s.webp" && seed "$work/s.webp" lossless-1x1
cwebp -quiet -q 60 "$work/one.ppm" -o "$work/s.webp" && seed "$work/s.webp" lossy-1x1
cwebp -quiet -q 70 "$work/alpha.png" -o "$work/s.webp" && seed "$work/s.webp" lossy-alph
cwebp -quiet -q 70 -alpha_q 20 "$work/alpha.png" -o "$work/s.webp" && seed "$work/s.webp" lossy-alph-q20
cwebp -quiet -q 70 -alpha_filter best "$work/alpha.png" -o "$work/s.webp" && seed "$work/s.webp" lossy-alph-filter
cwebp -quiet -q 70 -alpha_method 0 "$work/alpha.png" -o "$work/s.webp" && seed "$work/s.webp" lossy-alph-raw
cwebp -quiet -lossless "$work/alpha.png" -o "$work/s.webp" && seed "$work/s.webp" lossless-alpha
cwebp -quiet -lossless -exact "$work/alpha.png" -o "$work/s.webp" && seed "$work/s.webp" lossless-exact
cwebp -quiet -q 80 -metadata all -mt "$work/plasma.ppm" -o "$work/s.webp" && seed "$work/s.webp" lossy-mt
webpmux -set icc "$work/noise.ppm" "$out/01-lossy-q5.webp" -o "$work/s.webp" && seed "$work/s.webp" vp8x-iccp
img2webp -lossless "$work/frame1.png" "$work/frame2.png" -o "$work/s.webp" && seed "$work/s.webp" anim-lossless
img2webp -lossy -q 50 "$work/frame1.png" "$work/frame2.png" "$work/frame3.png" -o "$work/s.webp" \
    && seed "$work/s.webp" anim-lossy
img2webp -mixed "$work/frame1.png" "$work/frame2.png" -o "$work/s.webp" && seed "$work/s.webp" anim-mixed
# A first frame at an offset on a larger canvas, with alpha.
cwebp -quiet -lossless "$work/alpha.png" -o "$work/f1.webp"
cwebp -quiet -q 50 "$work/frame2.png" -o "$work/f2.webp"
webpmux -frame "$work/f1.webp" +100+4+6+0-b -frame "$work/f2.webp" +100+0+0+1+b -loop 0 -bgcolor 255,0,0,255 \
    -o "$work/s.webp" && seed "$work/s.webp" anim-offset
"$im" "$work/plasma.ppm" -quality 40 "webp:$work/s.webp" && seed "$work/s.webp" imagemagick-lossy
"$im" "$work/noise.ppm" -define webp:lossless=true -define webp:method=0 "webp:$work/s.webp" && seed "$work/s.webp" imagemagick-lossless
ls "$out" | wc -l
