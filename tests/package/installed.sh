#!/usr/bin/env bash
# The installed package, started as its menu entry starts it: unpacked into a scratch root, the
# program is run from the root's copy of the entry's Path= with the entry's Exec=, on a real X
# server (Xvfb + openbox), with Qt from the system. "Load Image" must show the packaged picture.
# Started anywhere else, the same click must report the missing picture instead.
#   installed.sh DEB BUILD_DIR          the package file, unpacked into a scratch root
#   installed.sh --installed TOOLS_DIR  the package as installed on this system (autopkgtest); the
#                                       screenshot and shotcheck tools are in TOOLS_DIR
set -euo pipefail

name=installed
source "$(dirname "$0")/../e2e/harness.sh"
started_ns=$(date +%s%N)
ok() { printf "installed: ok  %6s ms  %s\n" "$(( ($(date +%s%N) - started_ns) / 1000000 ))" "$*"; }

usage="usage: installed.sh DEB BUILD_DIR | --installed TOOLS_DIR"
if [[ ${1:?$usage} == --installed ]]; then
  tools=$(cd "${2:?$usage}" && pwd)
  screenshot=$tools/screenshot shotcheck=$tools/shotcheck
  deb=
else
  deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  build=$(cd "${2:?$usage}" && pwd)
  screenshot=$build/tools/screenshot shotcheck=$build/tests/e2e/shotcheck
fi
need_tools Xvfb openbox xdotool xprop xwininfo dpkg-deb timeout
[[ -x $screenshot && -x $shotcheck ]] || fail "$screenshot or $shotcheck is missing: build the project first (make build)"

work=$(mktemp -d "${TMPDIR:-/tmp}/procbench-installed.XXXXXX")
mkdir -p "$work/shots" "$work/config" "$work/elsewhere" -m 700 "$work/runtime"

# ---- the package, unpacked (or installed: the root is /) ---------------------------------------------
if [[ -n $deb ]]; then
  root=$work/root
  dpkg-deb -x "$deb" "$root"
else
  root=
  [[ $(dpkg-query -W -f='${Status}' procbench 2>/dev/null) == "install ok installed" ]] || fail "procbench is not installed"
fi
entry() { # KEY: its value in the [Desktop Entry] group of the packaged menu entry
  awk -F= -v key="$1" '/^\[/ {group = $0} group == "[Desktop Entry]" && $1 == key {sub(/^[^=]*=/, ""); print; exit}' \
    "$root/usr/share/applications/procbench.desktop"
}
exec_cmd=$(entry Exec) path=$(entry Path)
read -r program args <<<"$exec_cmd"
[[ -z ${args:-} ]] || fail "Exec=$exec_cmd passes arguments; the program takes none"
# A bare name is looked up in PATH, which holds /usr/bin where the package puts its program.
[[ $program == /* ]] || program=/usr/bin/$program
[[ -x $root$program ]] || fail "Exec=$exec_cmd: $root$program is not in the package"
[[ $path == /* && -d $root$path ]] || fail "Path=$path is not a folder of the package"
# What "Load Image" must show: the picture the package installs, wherever the entry points.
picture=$root/usr/share/procbench/timg.jpg
[[ -f $picture ]] || fail "the package holds no /usr/share/procbench/timg.jpg"
ok "menu entry: Exec=$exec_cmd Path=$path"

# ---- a display of our own --------------------------------------------------------------------------------
start_x 1280x800
unset QT_PLUGIN_PATH LD_LIBRARY_PATH
export QT_QPA_PLATFORM=xcb

# ---- start it in DIR, press "Load Image" ----------------------------------------------------------------
LOAD="872 44"          # "Load Image" in the main window's client area
PICTURE_AT="105 64"    # a 640 x 480 picture centred in the 785 x 593 view at (33, 8)
start_in() { # DIR LOG: starts the packaged program there; sets main and program_pid
  (cd "$1" && exec "$root$program") >"$2" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form2$' | head -n1) || fail "no main window appeared"
  poll 30 "the main window shows a blank view" bash -c \
    "'$screenshot' '$work/shots/start.png' $main >/dev/null 2>&1 && '$shotcheck' uniform '$work/shots/start.png' 33 8 785 593"
}
load_image() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^[XY]=')"
  read -r x y <<<"$LOAD"
  # From beside the button: a --sync move to where the pointer already is waits for a motion.
  xdotool mousemove $((X + x - 20)) $((Y + y)) mousemove --sync $((X + x)) $((Y + y)) click 1
}
stop_program() {
  kill -TERM "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  pids=("${pids[@]:0:${#pids[@]}-1}")
  poll 30 "the main window has gone" not_viewable "$main"
}
not_viewable() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

start_in "$root$path" "$work/menu.log"
load_image
poll 30 "\"Load Image\" shows the packaged picture at 100 %, centred" bash -c \
  "'$screenshot' '$work/shots/loaded.png' $main >/dev/null 2>&1 &&
   '$shotcheck' match '$work/shots/loaded.png' $PICTURE_AT '$picture' 0 0 640 480 0"
ok "started in $path: \"Load Image\" shows the packaged timg.jpg, pixel for pixel"
stop_program

# Without the entry's working directory the picture is not found: the click is reported in a message
# box captioned with the program's name, and the view stays blank.
start_in "$work/elsewhere" "$work/elsewhere.log"
load_image
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^procbench$' | head -n1) ||
  fail "started elsewhere, \"Load Image\" showed no message box"
poll 30 "the message box has the input focus" bash -c "[[ \$(xdotool getwindowfocus) == $box ]]"
xdotool key --clearmodifiers Return
poll 30 "Return has closed the message box" not_viewable "$box"
poll 30 "started elsewhere, the view stays blank" bash -c \
  "'$screenshot' '$work/shots/elsewhere.png' $main >/dev/null 2>&1 && '$shotcheck' uniform '$work/shots/elsewhere.png' 33 8 785 593"
ok "started elsewhere: \"Load Image\" reports the missing picture"
stop_program
