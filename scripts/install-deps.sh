#!/usr/bin/env bash
# The one list of Debian 12 packages procbench needs to build, run, test, benchmark and fuzz.
# Installs only what is missing; safe to run again. With --list, prints the list and installs nothing
# (the package's Build-Depends are checked against it).
set -euo pipefail

packages=(
  # build
  cmake make ninja-build g++ pkg-config
  # Qt 6 Widgets with uic/moc, the offscreen and xcb platforms
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  # the decoders: JPEG straight into our rows, PNG (libdeflate checks its CRCs), GIF; zlib for the
  # tests' hand-made PNGs
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev libgif-dev zlib1g-dev
  # the decoders of the further formats: TIFF, WebP (with its demuxer), AVIF (dav1d), HEIF (libde265)
  libtiff-dev libwebp-dev libavif-dev libheif-dev
  # command-line encoders the conformance tests compare against: cjpeg and djpeg (also an
  # independent JPEG decode), ppmtobmp, pnmtopng and ppmtogif, gifbuild
  libjpeg-turbo-progs netpbm giflib-tools
  # the further formats' encoders and independent decoders: libtiff's tools, cwebp and img2webp,
  # avifenc, heif-enc, ffmpeg (its own VP8 and HEVC decoders), aomdec (AV1), ImageMagick, Pillow
  libtiff-tools webp libavif-bin libheif-examples ffmpeg aom-tools imagemagick python3-pil
  # icotool, an icon writer of its own
  icoutils
  # tests and benchmarks; valgrind runs the loader's table in CI; Qt's extra writers make the
  # files in formats the loader refuses (TIFF, WebP)
  libgtest-dev libbenchmark-dev valgrind qt6-image-formats-plugins
  # fonts, so that labels and buttons render the same everywhere
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fontconfig
  # tests against a real X server
  xvfb xdotool openbox x11-utils
  # the Debian package (make package), its checks and its installed-package test
  dpkg-dev debhelper build-essential file desktop-file-utils appstream lintian
  # native Wayland: Qt's platform plugin, and a headless compositor for the tests
  qt6-wayland weston
  # screen readers: the accessibility bus, a private session bus and a reader's view of the tree
  at-spi2-core dbus-daemon python3 python3-pyatspi
  # a real screen reader for the tests, speaking through speech-dispatcher's dummy module
  orca speech-dispatcher python3-speechd
  # what most X11 desktops have: libdbus autolaunches a session bus for the display without one
  # (scripts/unfriendly-env.sh runs the suite with it, none of the tests may reach it)
  dbus-x11
  # fuzzing, sanitizers and coverage (llvm-profdata, llvm-cov)
  clang libclang-rt-14-dev llvm
  # the layout check (scripts/check-format.sh, make format) and the complexity check
  # (scripts/check-complexity.sh)
  clang-format clang-tidy
)

if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
