#!/usr/bin/env bash
# The Debian package, built by Debian's own tools from a copy of the source tree, so that the tree
# and its build/ folder stay as they are and the results land in OUT_DIR, not in the tree's parent.
#   deb.sh OUT_DIR     leaves OUT_DIR/procbench_<version>_<arch>.deb (and prints its path)
#   deb.sh --digest    prints a digest of the files the package is built from (nothing when the
#                      tree is not under git), which tells whether a package made earlier still fits
# DEB_BUILD_OPTIONS and the compiler launcher variables pass through.
set -euo pipefail
cd "$(dirname "$0")/.."

# The files git knows of, committed or not, and nothing it ignores (no build folders), NUL-separated.
tree_files() {
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [[ -e $f ]] && printf '%s\0' "$f"
  done
}
if [[ ${1:-} == --digest ]]; then
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 0
  # Names, contents and modes of every file.
  files=$(mktemp)
  trap 'rm -f "$files"' EXIT
  tree_files | sort -z >"$files"
  { xargs -0 -r sha256sum -- <"$files"; xargs -0 -r stat -c '%a %n' -- <"$files"; } | sha256sum | cut -d' ' -f1
  exit 0
fi

out=${1:?usage: deb.sh OUT_DIR | --digest}
mkdir -p "$out"
out=$(cd "$out" && pwd)
fail() { echo "deb: FAIL: $*" >&2; exit 1; }
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null ||
  fail "dpkg-buildpackage and dh are needed (bash scripts/install-deps.sh installs them)"

version=$(dpkg-parsechangelog -S Version)
project=$(sed -n 's/^project(procbench VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[[ $version == "$project" ]] || fail "debian/changelog is at $version, CMakeLists.txt at $project"

src=$out/src/procbench-$version
rm -rf "$out/src" "$out"/procbench_*.deb
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  tree_files | tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude='./procbench_*.deb' -cf - . | tar -xf - -C "$src"
fi

(cd "$src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed (the whole log is $out/build.log)"; }
deb=$(ls "$out"/src/procbench_"$version"_*.deb)
cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
