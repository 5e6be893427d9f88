#!/usr/bin/env bash
# The road without a selection on a native Wayland session: a headless weston, the program on Qt's
# Wayland platform, buttons pressed through the accessibility bus (weston lets no client inject
# input) and every step judged from the bus and from screenshots of the whole output.
#   wayland.sh BUILD_DIR SCALE
# SCALE is the output's scale factor (1, or 2 for a high-density screen).
set -euo pipefail

build=$(cd "${1:?usage: wayland.sh BUILD_DIR SCALE}" && pwd)
scale=${2:?usage: wayland.sh BUILD_DIR SCALE}

name=wayland
source "$(dirname "$0")/harness.sh"

need_tools weston weston-screenshooter /usr/bin/python3 timeout
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
  fail "Qt's Wayland platform plugin is missing (qt6-wayland)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing"
procbench=$build/procbench
shotcheck=$build/tests/e2e/shotcheck
make_image=$build/tools/make_test_image
need_built "$procbench" "$shotcheck" "$make_image"
make_work wayland shots

# ---- the compositor ------------------------------------------------------------------------------
# A plain background and no panel, so that only the program's windows change on screen.
cat >"$work/weston.ini" <<'EOF'
[core]
idle-time=0
[shell]
background-color=0xff305070
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF
unset DISPLAY WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
  QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_STYLE_OVERRIDE QT_WAYLAND_DISABLE_WINDOWDECORATION
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
socket=procbench-$$
# desktop-shell puts each new window at a pseudo-random spot drawn from a fixed seed, so the places
# depend only on the sizes: on an output this wide the dialog lands beside the main window, and both
# can be seen whole (the road below fails, saying so, should they ever overlap).
weston --backend=headless-backend.so --use-pixman --width=2500 --height=1100 \
  --scale="$scale" --socket="$socket" --config="$work/weston.ini" --debug >"$work/weston.log" 2>&1 &
pids+=($!)
deadline=$((SECONDS + 20))
until [[ -S $XDG_RUNTIME_DIR/$socket ]]; do
  ((SECONDS < deadline)) || fail "weston did not start: $(tail -n5 "$work/weston.log")"
  sleep 0.05
done
export WAYLAND_DISPLAY=$socket
echo "wayland: weston on $socket, output scale $scale"

# ---- the program ---------------------------------------------------------------------------------
"$make_image" "$work/first.jpg" >/dev/null
"$make_image" "$work/second.jpg" 400 300 >/dev/null

start_road --first "$work/first.jpg" --second "$work/second.jpg" --errors --shots "$work/shots" --screenshooter weston-screenshooter \
  --shotcheck "$shotcheck" --scale "$scale"
# Set here, not read by the program: the platform, and the accessibility bridge without a desktop
# session that would switch it on.
(cd "$work/run" && QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$procbench") \
  >"$work/procbench.log" 2>&1 &
pids+=($!)
wait "$road" || fail "the road failed: $(tail -n5 "$work/procbench.log")"
grep -qi "xcb\|could not load the qt platform" "$work/procbench.log" &&
  fail "the program did not run on the Wayland platform: $(cat "$work/procbench.log")"
echo "wayland: the road passed at scale $scale"

# ---- the app id ----------------------------------------------------------------------------------
# The windows name the menu entry (packaging/NAME.desktop.in) as their app id, even when the program
# file is called otherwise: a copy under another name is started and its requests are read.
entry=$(basename "$(ls "$harness_dir"/../../packaging/*.desktop.in)" .desktop.in)
mkdir -p "$work/bin"
ln "$procbench" "$work/bin/renamed" 2>/dev/null || cp "$procbench" "$work/bin/renamed"
(cd "$work/run" && QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client exec "$work/bin/renamed") >"$work/appid.log" 2>&1 &
pids+=($!)
poll 30 "the main window has sent its app id" grep -q 'xdg_toplevel@[0-9]*\.set_app_id(' "$work/appid.log"
ids=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$work/appid.log" | sed -e 's/.*set_app_id(//' -e 's/)$//' | sort -u)
[[ $ids == "\"$entry\"" ]] || fail "the windows' app id is $ids, expected \"$entry\" (the menu entry's name)"
echo "wayland: app id \"$entry\""
