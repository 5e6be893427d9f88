#!/usr/bin/env bash
# The Debian package, built by Debian's own tools from a copy of the source tree, so that the tree
# and its build/ folder stay as they are and the results land in OUT_DIR, not in the tree's parent.
#   deb.sh OUT_DIR     leaves OUT_DIR/procbench_<version>_<arch>.deb (and prints its path)
# DEB_BUILD_OPTIONS and the compiler launcher variables pass through.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: deb.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
fail() { echo "deb: FAIL: $*" >&2; exit 1; }
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null ||
  fail "dpkg-buildpackage and dh are needed (bash scripts/install-deps.sh installs them)"

version=$(dpkg-parsechangelog -S Version)
project=$(sed -n 's/^project(procbench VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[[ $version == "$project" ]] || fail "debian/changelog is at $version, CMakeLists.txt at $project"

# The files git knows of, committed or not, and nothing it ignores (no build folders).
src=$out/src/procbench-$version
rm -rf "$out/src" "$out"/procbench_*.deb
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [[ -e $f ]] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude='./procbench_*.deb' -cf - . | tar -xf - -C "$src"
fi

(cd "$src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed (the whole log is $out/build.log)"; }
deb=$(ls "$out"/src/procbench_"$version"_*.deb)
cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
