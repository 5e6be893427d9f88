#!/usr/bin/env bash
# The Debian package as Debian's tools and an installing user see it.
#   package.sh build SOURCE_DIR OUT_DIR [FROM_DIR]   make the .deb into OUT_DIR (the fixture of the
#                                              others), or take FROM_DIR's if that was made from this
#                                              same tree (another build of it: Debian's flags are the same)
#   package.sh builddeps INSTALL_DEPS CONTROL...   every package the control files name is in the one list
#   package.sh contents DEB APPSTREAM_ID CONTROL   files, Depends, what the menu entry points at
#   package.sh desktop DEB                     desktop-file-validate on the installed menu entry
#   package.sh appstream DEB                   appstreamcli validate on the installed metainfo
#   package.sh lintian DEB                     lintian: no error, no warning that is not overridden
#   package.sh hardening DEB                   the packaged program's hardening (hardening.sh)
set -euo pipefail

fail() { echo "package: FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || fail "'$1' is not installed (bash scripts/install-deps.sh installs it)"; }

# control_names FIELD CONTROL: the package names a field of debian/control lists, without versions,
# architectures, build profiles or substitution variables, one a line.
control_names() {
  awk -v field="$1" '
    /^[^ \t#]/ { on = (index($0, field ":") == 1); if (on) sub(/^[^:]*:/, "") }
    /^#/ { next }
    on { print }' "$2" |
    tr ',|' '\n\n' | sed -e 's/[[(<].*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' |
    grep -v -e '^$' -e '^\${' || true
}

what=${1:?usage: package.sh build|builddeps|contents|desktop|appstream|lintian|hardening ...}
shift

if [[ $what == build ]]; then
  src=${1:?SOURCE_DIR} out=${2:?OUT_DIR} from=${3:-}
  need dpkg-buildpackage; need dh; need flock
  digest=$(bash "$src/scripts/deb.sh" --digest)
  # A package folder is written by one build at a time; the others wait (another tree's make
  # test-asan reads it).
  mkdir -p "$(dirname "$out")"
  exec 9>"$out.lock"
  flock 9
  if [[ -n $from && -n $digest && -f $from/source.sha256 && $(<"$from/source.sha256") == "$digest" ]]; then
    if [[ -e $from.lock ]]; then exec 8<"$from.lock"; flock -s 8; fi
    debs=("$from"/procbench_*.deb)
    if [[ -f ${debs[0]} && $(<"$from/source.sha256") == "$digest" ]]; then
      rm -rf "$out" && mkdir -p "$out"
      cp "${debs[0]}" "$out/" && echo "$digest" >"$out/source.sha256"
      echo "package: $(basename "${debs[0]}") of $from, built from this same tree"
      exit 0
    fi
  fi
  rm -rf "$out"
  # As many compilers as this machine gives us cores (ctest counts the entry as several).
  DEB_BUILD_OPTIONS="parallel=$(nproc)" bash "$src/scripts/deb.sh" "$out"
  [[ -z $digest ]] || echo "$digest" >"$out/source.sha256"
  exit 0
fi

if [[ $what == builddeps ]]; then
  list=${1:?INSTALL_DEPS} && shift
  known=$(bash "$list" --list)
  missing=()
  for control in "${@:?CONTROL...}"; do
    for field in Build-Depends Depends; do
      while read -r p; do
        case $p in
          "" | procbench) continue ;;              # the package itself (its installed-package test)
          debhelper-compat) p=debhelper ;;         # debhelper's own virtual package
        esac
        grep -qxF "$p" <<<"$known" || missing+=("$p ($(basename "$(dirname "$control")")/$(basename "$control") $field)")
      done < <(control_names "$field" "$control")
    done
  done
  ((${#missing[@]} == 0)) || fail "packages that $list does not install: ${missing[*]}"
  echo "package: every package the control files name is in $(basename "$list")"
  exit 0
fi

deb=${1:?DEB}
[[ -f $deb ]] || fail "$deb is missing"
work=$(mktemp -d "${TMPDIR:-/tmp}/procbench-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"

# entry KEY: the value of KEY in the [Desktop Entry] group of the installed menu entry.
entry() {
  awk -F= -v key="$1" '/^\[/ {group = $0} group == "[Desktop Entry]" && $1 == key {sub(/^[^=]*=/, ""); print; exit}' \
    "$root/usr/share/applications/procbench.desktop"
}

case $what in
contents)
  id=${2:?APPSTREAM_ID} control=${3:?CONTROL}
  expected="./usr/bin/procbench
./usr/share/applications/procbench.desktop
./usr/share/doc/procbench/changelog.gz
./usr/share/doc/procbench/copyright
./usr/share/icons/hicolor/scalable/apps/procbench.svg
./usr/share/man/man1/procbench.1.gz
./usr/share/metainfo/$id.metainfo.xml
./usr/share/procbench/timg.jpg"
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
  [[ $files == "$expected" ]] || fail "the package holds
$files
expected
$expected"

  # Every file and folder belongs to root and is readable by everyone.
  bad=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" || $1 !~ /^[-d]rw.r..r../' || true)
  [[ -z $bad ]] || fail "files with the wrong owner or mode: $bad"

  # The libraries come from dpkg-shlibdeps, with versions; the run-time extras are named too.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libstdc++6; do
    [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks a versioned $lib: $depends"
  done
  # What Qt loads at run time and no binary links: the package of each platform plugin the program
  # runs on, as this system has it, and every package debian/control names by hand.
  extras=$(control_names Depends "$control")
  for plugin in xcb wayland-generic; do
    file=$(compgen -G "/usr/lib/*/qt6/plugins/platforms/libq$plugin.so" | head -n1) || fail "no $plugin platform plugin here"
    extras+=$'\n'$(dpkg -S "$file" | cut -d: -f1)
  done
  while read -r p; do
    [[ -z $p || ", $depends," == *", $p,"* || ", $depends" == *", $p ("* ]] || fail "Depends lacks $p: $depends"
  done <<<"$extras"
  # The program finds its libraries where the system keeps them, never in a build tree.
  readelf -d "$root/usr/bin/procbench" | grep -E 'R(UN)?PATH' && fail "the program carries a library search path"
  [[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] || fail "wrong Architecture"

  # The menu entry starts the packaged program in the folder of the packaged picture, with the
  # packaged icon; the metainfo launches that menu entry.
  exec_cmd=$(entry Exec) path=$(entry Path) icon=$(entry Icon)
  [[ $exec_cmd == procbench || $exec_cmd == /usr/bin/procbench ]] || fail "Exec=$exec_cmd does not start /usr/bin/procbench"
  [[ $path == /usr/share/procbench ]] || fail "Path=$path, expected /usr/share/procbench"
  [[ -f $root$path/timg.jpg ]] || fail "Path=$path holds no timg.jpg"
  [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "Icon=$icon names no installed icon"
  grep -q '<launchable type="desktop-id">procbench.desktop</launchable>' "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo does not launch procbench.desktop"
  file -b "$root/usr/share/procbench/timg.jpg" | grep -q '^JPEG image data.*640x480' ||
    fail "timg.jpg is not the 640x480 JPEG test picture: $(file -b "$root/usr/share/procbench/timg.jpg")"
  echo "package: contents ok"
  ;;
desktop)
  need desktop-file-validate
  desktop-file-validate "$root/usr/share/applications/procbench.desktop"
  echo "package: desktop-file-validate ok"
  ;;
appstream)
  need appstreamcli
  metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
  # The id is plain "procbench" until the project has a domain to build a reverse-DNS id from; that
  # one hint stays a note. Everything else the validator reports fails the test.
  override=()
  [[ $(basename "${metainfo[0]}" .metainfo.xml) == *.* ]] || override=(--override=cid-desktopapp-is-not-rdns=info)
  appstreamcli validate --no-net --pedantic "${override[@]}" "${metainfo[@]}"
  ;;
lintian)
  need lintian
  # Overrides shipped in the package count as explained; anything else fails.
  lintian --fail-on error,warning --display-info --show-overrides "$deb"
  echo "package: lintian ok"
  ;;
hardening)
  bash "$(dirname "$0")/hardening.sh" "$root/usr/bin/procbench"
  ;;
*) fail "unknown check '$what'" ;;
esac
