#!/usr/bin/env bash
# Makes the heif target's seed corpus (fuzz/corpus/heif) with heif-enc: small pictures in each
# chroma layout, depth, with and without alpha, lossy and lossless, odd sizes and a thumbnail.
set -euo pipefail
out=${1:-$(dirname "$0")/../corpus/heif}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
im=/usr/bin/convert-im6.q16
"$im" -size 24x16 gradient:red-blue "$work/rgb.png"
"$im" -size 17x9 plasma:fractal -seed 3 "$work/odd.png"
"$im" -size 20x12 gradient:green-yellow \( -size 20x12 gradient:white-black \) -alpha off -compose copy_opacity \
  -composite "$work/alpha.png"
"$im" -size 16x16 gradient:red-blue -depth 16 "PNG48:$work/deep.png"
n=0
enc() {
  n=$((n + 1))
  heif-enc "$@" -o "$out/seed$(printf %02d $n).heic" >/dev/null
}
for q in 10 60 95; do enc -q $q "$work/rgb.png"; done
for c in 420 422 444; do enc -q 50 -p chroma=$c "$work/odd.png"; done
enc -L -p chroma=444 "$work/rgb.png"
enc -q 50 "$work/alpha.png"
enc -q 50 --premultiplied-alpha "$work/alpha.png"
enc -q 50 --no-alpha "$work/alpha.png"
enc -q 50 -b 10 "$work/deep.png"
enc -q 50 -b 12 "$work/deep.png"
enc -q 50 -t 8 "$work/rgb.png"
enc -q 50 "$work/rgb.png" "$work/odd.png"
