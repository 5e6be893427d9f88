#!/usr/bin/env bash
# The selection on a scaled X screen: the pointer put by xdotool on device pixels (X has no other
# kind) across a few image pixels, pressing and releasing there; each time the outline must sit on
# the edges of exactly the image pixels the screen shows under the press and the release. Which
# image pixel a device pixel shows is read from a screenshot of a picture whose pixels tell where
# they are (pixelgrid), taken before anything is selected.
#   hidpi.sh BUILD_DIR dpi 120|168      Xvfb at that dpi, and Xft.dpi set to it
#   hidpi.sh BUILD_DIR screen FACTOR    QT_SCREEN_SCALE_FACTORS for the program
#   hidpi.sh BUILD_DIR scale FACTOR     QT_SCALE_FACTOR for the program
set -euo pipefail

build=$(cd "${1:?usage: hidpi.sh BUILD_DIR dpi|screen|scale VALUE}" && pwd)
kind=${2:?usage: hidpi.sh BUILD_DIR dpi|screen|scale VALUE}
value=${3:?usage: hidpi.sh BUILD_DIR dpi|screen|scale VALUE}

name="hidpi $kind $value"
source "$(dirname "$0")/harness.sh"
started_ns=$(date +%s%N)
ok() { printf 'hidpi: ok  %6s ms  %s\n' "$(( ($(date +%s%N) - started_ns) / 1000000 ))" "$*"; }

need_tools Xvfb openbox xdotool xwininfo xprop timeout awk
procbench=$build/procbench
screenshot=$build/tools/screenshot
pixelgrid=$build/tests/e2e/pixelgrid
need_built "$procbench" "$screenshot" "$pixelgrid"
make_work hidpi shots app
app_env=(HOME="$work/app" XDG_CONFIG_HOME="$work/app")
case $kind in
  dpi)
    ratio=$(awk -v d="$value" 'BEGIN { print d / 96 }')
    start_x 2000x1300 "$value"
    # What a desktop's settings daemon publishes; Qt takes its scale from it.
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$value"
    ;;
  screen) ratio=$value; start_x 2000x1300; app_env+=(QT_SCREEN_SCALE_FACTORS="$value") ;;
  scale) ratio=$value; start_x 2000x1300; app_env+=(QT_SCALE_FACTOR="$value") ;;
  *) fail "unknown setting '$kind'" ;;
esac
export QT_QPA_PLATFORM=xcb
ok "Xvfb on $DISPLAY with openbox, $kind $value: $ratio device pixels a pixel"

# dev LOGICAL: a client coordinate of the layout in device pixels.
dev() { awk -v c="$1" -v r="$ratio" 'BEGIN { printf "%d", c * r + 0.5 }'; }
click() { # WINDOW X Y, in the layout's own coordinates
  local x y w h
  read -r x y w h < <(geometry "$1")
  xdotool mousemove --sync $((x + $(dev "$2"))) $((y + $(dev "$3"))) click 1
}
shot() { "$screenshot" "$work/shots/$1.png" "$main" >/dev/null 2>&1 || fail "no screenshot of the main window"; }

"$pixelgrid" picture "$work/run/timg.jpg"
(cd "$work/run" && exec env "${app_env[@]}" "$procbench") >"$work/procbench.log" 2>&1 &
pids+=($!)
main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form2$' | head -n1) || fail "no main window appeared"
xdotool windowmove "$main" 0 0
read -r _ _ w h < <(geometry "$main")
[[ $w -ge $(($(dev 993) - 1)) && $w -le $(($(dev 993) + 1)) ]] ||
  fail "the main window is $w device pixels wide, not 993 x $ratio: the scale did not take"
ok "the main window is ${w}x$h device pixels"

click "$main" 872 44 # Load Image
# The picture is up once a device pixel in the middle of the view shows one of its pixels.
shown_at() { "$pixelgrid" shown "$work/shots/$1.png" "$2" "$3"; }
picture_up() { shot picture && shown_at picture "$(dev 425)" "$(dev 300)" >/dev/null; }
poll 30 "the picture is shown" picture_up
click "$main" 872 109 # Select

# The first device pixel of an image pixel, read from the picture.
first() { "$pixelgrid" first "$work/shots/picture.png" "$1" "$2" "$(dev 300)" "$(dev 425)"; }
read -r cx cy < <(first 300 300) # a place to click that clears the selection
read -r mx my _ _ < <(geometry "$main")
# The reference: the window with the pointer resting on the picture, the same in two shots. (Not
# on the clearing spot: a move with --sync to where the pointer already is waits for nothing.)
xdotool mousemove --sync $((mx + cx + 7)) $((my + cy + 7))
settled() { shot settled && picture_up && cmp -s "$work/shots/settled.png" "$work/shots/picture.png"; }
poll 30 "the window has settled" settled
ok "picture loaded, selection mode on"

# drag FROM_X FROM_Y TO_X TO_Y, in device pixels of the window: first a click that clears what was
# selected (a press inside it would move it), seen done on the screen, then the drag.
cleared() { shot cleared && cmp -s "$work/shots/cleared.png" "$work/shots/picture.png"; }
drag() {
  xdotool mousemove --sync $((mx + cx)) $((my + cy)) click 1
  poll 30 "a click clears the selection" cleared
  xdotool mousemove --sync $((mx + $1)) $((my + $2)) mousedown 1 \
    mousemove --sync $((mx + ($1 + $3) / 2)) $((my + ($2 + $4) / 2)) \
    mousemove --sync $((mx + $3)) $((my + $4)) mouseup 1
}
outlined() { shot selected && "$pixelgrid" outline "$work/shots/selected.png" "$work/shots/picture.png" "$@"; }

# One end on every device pixel across four image pixels, diagonally: at a ratio in quarters the
# grid repeats every four image pixels, so both axes go through each of its phases. The other end
# stays on one image pixel.
steps=$(awk -v r="$ratio" 'BEGIN { printf "%d", 4 * r + 1 }')
checked=0
for end in press release; do
  if [[ $end == press ]]; then read -r sx sy < <(first 39 41); read -r fx fy < <(first 90 85)
  else read -r sx sy < <(first 79 77); read -r fx fy < <(first 30 33); fi
  for ((i = 0; i < steps; i++)); do
    x=$((sx + i)) y=$((sy + i))
    if [[ $end == press ]]; then from=($x $y) to=($fx $fy); else from=($fx $fy) to=($x $y); fi
    read -r ax ay < <(shown_at picture "${from[@]}") || fail "the press lands off the picture"
    read -r bx by < <(shown_at picture "${to[@]}") || fail "the release lands off the picture"
    left=$((ax < bx ? ax : bx)) top=$((ay < by ? ay : by))
    width=$((ax < bx ? bx - ax : ax - bx)) height=$((ay < by ? by - ay : ay - by))
    drag "${from[@]}" "${to[@]}"
    poll 10 "$end on device pixel ($x, $y): the outline sits on the ${width}x$height selection at ($left, $top)" \
      outlined $left $top $width $height
    checked=$((checked + 1))
  done
done
ok "$checked drags, each end on device pixels: every selection is what the screen showed under the pointer"
