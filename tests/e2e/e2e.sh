#!/usr/bin/env bash
# The road of one typical use, on a real X server (Xvfb + openbox), driven from outside with real
# mouse and key input and judged only from screenshots and window properties; then a second run of a
# renamed copy, started with arguments, that must look the same, draw other noise, close its dialog
# through the window manager and report a missing image under its own name; neither run may write.
#   e2e.sh BUILD_DIR [SHOTS_DIR]
# With SHOTS_DIR, a window screenshot of each step is saved there as well (make demo).
#
# Nothing waits a fixed time: every step polls a screenshot or a window property until it holds, with
# a time limit. Where a click must have no effect, a later click whose effect is visible is used as
# the sign that the first one has been handled (X delivers input in order).
set -euo pipefail

started_ns=$(date +%s%N)
build=$(cd "${1:?usage: e2e.sh BUILD_DIR [SHOTS_DIR]}" && pwd)
shots=${2:-}

name=e2e
# The program's accessibility bridge asks for the session bus: it gets one of the test's own.
source "$(dirname "$0")/harness.sh"
elapsed() { echo "$(( ($(date +%s%N) - started_ns) / 1000000 ))"; }
ok() { printf 'e2e: ok  %6s ms  %s\n' "$(elapsed)" "$*"; }

# ---- what is needed ----------------------------------------------------------------------------------
need_tools Xvfb openbox xdotool xwininfo xprop timeout
procbench=$build/procbench
screenshot=$build/tools/screenshot
shotcheck=$build/tests/e2e/shotcheck
make_image=$build/tools/make_test_image
need_built "$procbench" "$screenshot" "$shotcheck" "$make_image"
openbox_rc=/etc/xdg/openbox/rc.xml
grep -q 'key="A-F4"' "$openbox_rc" 2>/dev/null || fail "$openbox_rc does not bind Alt+F4 to close a window"
grep -q 'key="A-space"' "$openbox_rc" || fail "$openbox_rc does not bind Alt+Space to the window menu"
# The close box is found where this theme draws it: the last button of the title bar.
grep -q '<name>Clearlooks</name>' "$openbox_rc" && grep -q '<titleLayout>[A-Z]*C</titleLayout>' "$openbox_rc" ||
  fail "$openbox_rc does not use the Clearlooks theme with the close box last"

make_work e2e run2 bin shots
# The program's own home and settings, data and cache folders: it must leave nothing in them.
mkdir -p "$work/app/home" "$work/app/config" "$work/app/data" "$work/app/cache"
app_env=(HOME="$work/app/home" XDG_CONFIG_HOME="$work/app/config" XDG_DATA_HOME="$work/app/data"
         XDG_CACHE_HOME="$work/app/cache")

# ---- a display of our own ----------------------------------------------------------------------------
start_x 1920x1200
export QT_QPA_PLATFORM=xcb
ok "Xvfb on $DISPLAY with openbox"

# ---- helpers -----------------------------------------------------------------------------------------
# click WINDOW DX DY: a left click at a point of the window's client area.
click() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  xdotool mousemove --sync $((x + $2)) $((y + $3)) click 1
}
# shot NAME WINDOW: the window's client area as $work/shots/NAME.png.
shot() {
  "$screenshot" "$work/shots/$1.png" "$2" >/dev/null 2>&1 || fail "could not take a screenshot of window $2"
}
# shot_check NAME WINDOW CHECK ARGS...: a fresh screenshot, then shotcheck on it.
shot_check() {
  local name=$1 window=$2
  shift 2
  shot "$name" "$window" && "$shotcheck" "$1" "$work/shots/$name.png" "${@:2}"
}
# find_window TITLE: the one visible window with that title.
find_window() {
  local ids
  ids=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$") || fail "no window \"$1\" appeared"
  [[ $(wc -l <<<"$ids") -eq 1 ]] || fail "more than one window \"$1\": $ids"
  echo "$ids"
}
# The frame's extents around the client: "LEFT RIGHT TOP BOTTOM".
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/^.* = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1 \2 \3 \4/p'; }
# A click on the close box, the last button of the title bar: Clearlooks draws it within 12 pixels
# of the frame's right edge, in the middle of the bar.
click_close_box() {
  local x y w h l r t b
  read -r x y w h < <(geometry "$1")
  read -r l r t b < <(frame_extents "$1")
  ((t >= 10)) || fail "window $1 has no title bar (frame extents $l $r $t $b)"
  xdotool mousemove --sync $((x + w + r - 12)) $((y - t / 2)) click 1
}
# The window manager's menus are windows of their own, mapped over everything: the ones shown now.
shown_menus() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x[0-9a-f]+ \(has no name\)/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  done
  return 0
}
gone() { [[ $(xwininfo -id "$1" 2>/dev/null | awk '/Map State:/ {print $NF}') != IsViewable ]]; }
has_focus() { [[ $(xdotool getwindowfocus) == "$1" ]]; }
# overlap A B: the two windows' frames (client plus a generous border) share screen area.
apart() {
  local ax ay aw ah bx by bw bh m=40
  read -r ax ay aw ah < <(geometry "$1")
  read -r bx by bw bh < <(geometry "$2")
  ((ax + aw + m <= bx || bx + bw + m <= ax || ay + ah + m <= by || by + bh + m <= ay))
}
check_title() {
  local name
  name=$(xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
  [[ $name == "$2" ]] || fail "window $1 is titled \"$name\", expected \"$2\""
}
check_client_size() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  [[ "${w}x$h" == "$2" ]] || fail "window \"$3\" has a ${w}x$h client area, expected $2"
}

# ---- the pictures -------------------------------------------------------------------------------------
# The test picture, and a second one that "Load Image" must not show while the dialog is open.
"$make_image" "$work/first.jpg" >/dev/null
"$make_image" "$work/second.jpg" 400 300 >/dev/null
cp "$work/first.jpg" "$work/run/timg.jpg"
TOL=0 # both pictures are decoded by Qt here and by the program's own loader; they agree exactly

# Main window layout, in client coordinates: the view at (33, 8), 785 x 593.
VIEW="33 8 785 593"; VIEW_AT="33 8"; VIEW_SIZE="785 593"
LOAD="872 44"; SELECT="872 109"; TESTPROC="872 172"
# A 640 x 480 picture is centred in the view: its origin is at (33 + 72, 8 + 56).
PX=105; PY=64
# The drag: image pixel (100, 80) to (340, 300), selecting a 240 x 220 box.
SX=100; SY=80; SW=240; SH=220
M=5 # the outline and its grips are drawn within M pixels of the box's edge
BOX_X=$((PX + SX)); BOX_Y=$((PY + SY))
INNER_AT="$((BOX_X + M)) $((BOX_Y + M))"; INNER_SIZE="$((SW - 2 * M)) $((SH - 2 * M))"; INNER="$INNER_AT $INNER_SIZE"
BOX="$BOX_X $BOX_Y $SW $SH"
OUTER_AT="$((BOX_X - M)) $((BOX_Y - M))"; OUTER_SIZE="$((SW + 2 * M)) $((SH + 2 * M))"
# Dialog layout: left view at (16, 16), right view at (327, 16), both 305 x 377; a 240 x 220 copy is
# centred in each, at (16 + 32, 16 + 78) and (327 + 32, 16 + 78).
NOISE1="176 416"; NOISE2="500 416"; UPDATE="308 472"
LX=48; LY=94; RX=359; RY=94

# ---- 1. start ------------------------------------------------------------------------------------------
(cd "$work/run" && exec env "${app_env[@]}" "$procbench") >"$work/procbench.log" 2>&1 &
procbench_pid=$!
pids+=("$procbench_pid")
main=$(find_window Form2)
check_title "$main" Form2
check_client_size "$main" 993x660 Form2
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'maximum size' && fail "the main window is not resizable"
# Painted: the view is one blank colour, the "Load Image" button is drawn.
poll 30 "the main window shows a blank view and its buttons" bash -c \
  "'$screenshot' '$work/shots/start.png' $main >/dev/null 2>&1 &&
   '$shotcheck' uniform '$work/shots/start.png' $VIEW && ! '$shotcheck' uniform '$work/shots/start.png' 824 24 97 41"
ok "main window \"Form2\", client area 993x660, blank view"

# Room for the dialog beside the main window, so that screenshots of either show only that window.
xdotool windowmove "$main" 0 0
at_top_left() { local x y w h; read -r x y w h < <(geometry "$1"); ((x < 40 && y < 60)); }
poll 30 "the main window has moved to the top left" at_top_left "$main"

# ---- 2. Load Image --------------------------------------------------------------------------------------
click "$main" $LOAD
poll 30 "the picture is shown at 100 % and centred in the view" \
  shot_check loaded "$main" match $PX $PY "$work/first.jpg" 0 0 640 480 $TOL
# Around the picture the view keeps its background.
"$shotcheck" uniform "$work/shots/loaded.png" 33 8 785 56 >/dev/null || fail "the view above the picture is not blank"
"$shotcheck" uniform "$work/shots/loaded.png" 33 $((PY + 480)) 785 57 >/dev/null || fail "the view below the picture is not blank"
ok "\"Load Image\": the 640x480 picture at 100 %, centred, pixel for pixel"

# ---- 3. Select and a drag --------------------------------------------------------------------------------
click "$main" $SELECT
read -r mx my _ _ < <(geometry "$main")
xdotool mousemove --sync $((mx + BOX_X)) $((my + BOX_Y)) mousedown 1 \
  mousemove --sync $((mx + BOX_X + 60)) $((my + BOX_Y + 50)) \
  mousemove --sync $((mx + BOX_X + SW)) $((my + BOX_Y + SH)) mouseup 1
# The outline is drawn around the box and nothing else has changed (an outline of a box caught half
# way through the drag would lie inside the box, away from its edge).
selected() {
  shot selected "$main" &&
    "$shotcheck" match "$work/shots/selected.png" $VIEW_AT "$work/shots/loaded.png" $VIEW_AT $VIEW_SIZE 0 --ring $BOX_X $BOX_Y $SW $SH $M &&
    not "$shotcheck" match "$work/shots/selected.png" $OUTER_AT "$work/shots/loaded.png" $OUTER_AT $OUTER_SIZE 0 --except $INNER
}
poll 30 "a selection outline is drawn around the dragged box" selected
ok "\"Select\" and a drag: outline around the ${SW}x$SH box, the picture untouched elsewhere"

# ---- 4. Test Proc: the dialog --------------------------------------------------------------------------
click "$main" $TESTPROC
dialog=$(find_window Form3)
check_title "$dialog" Form3
check_client_size "$dialog" 675x515 Form3
transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR | awk '{print $NF}')
[[ $((transient)) -eq $((main)) ]] || fail "the dialog is transient for $transient, not for the main window $main"
xprop -id "$dialog" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "the dialog is not marked modal"
xprop -id "$dialog" WM_NORMAL_HINTS | grep -q 'minimum size: 675 by 515' &&
  xprop -id "$dialog" WM_NORMAL_HINTS | grep -q 'maximum size: 675 by 515' || fail "the dialog's size is not fixed"
ok "dialog \"Form3\", client area 675x515, fixed size, modal, transient for the main window"

xdotool windowmove "$dialog" 1040 0
poll 30 "the dialog stands beside the main window" apart "$main" "$dialog"
dialog_shows() { # NAME PICTURE: both views show the selected box of PICTURE
  shot_check "$1" "$dialog" match $LX $LY "$2" $SX $SY $SW $SH $TOL &&
    "$shotcheck" match "$work/shots/$1.png" $RX $RY "$2" $SX $SY $SW $SH $TOL
}
poll 30 "both dialog views show the selected pixels" dialog_shows dialog "$work/first.jpg"
ok "both dialog views show the selected ${SW}x$SH pixels, centred"

# ---- 5. noise -----------------------------------------------------------------------------------------
click "$dialog" $NOISE1
poll 30 "the left view is grey noise" shot_check noise-left "$dialog" grey $LX $LY $SW $SH 150
ok "\"leagcy(false) proc\": the left view is grey noise"

# While the dialog is open, "Load Image" on the main window must do nothing; the picture it would
# load is now a different one.
cp "$work/second.jpg" "$work/run/timg.jpg"
click "$main" $LOAD
click "$dialog" $NOISE2
poll 30 "the right view is grey noise" shot_check noise "$dialog" grey $RX $RY $SW $SH 150
"$shotcheck" match "$work/shots/noise.png" $LX $LY "$work/shots/noise-left.png" $LX $LY $SW $SH 0 >/dev/null ||
  fail "noise on the right view changed the left view"
not "$shotcheck" match "$work/shots/noise.png" $LX $LY "$work/shots/noise.png" $RX $RY $SW $SH 0 ||
  fail "the two views hold the same noise"
shot blocked "$main"
"$shotcheck" match "$work/shots/blocked.png" $VIEW_AT "$work/shots/selected.png" $VIEW_AT $VIEW_SIZE 0 >/dev/null ||
  fail "\"Load Image\" on the main window changed its view while the dialog was open"
ok "\"leagcy(tue) proc\": the right view is other grey noise; \"Load Image\" on the main window was ignored"

# ---- 6. update Main Image -----------------------------------------------------------------------------
click "$dialog" $UPDATE
# Inside the selection: the left view's noise, pixel for pixel (the outline band left out).
updated() { # NAME
  shot_check "$1" "$main" match $INNER_AT "$work/shots/noise.png" $((LX + M)) $((LY + M)) $INNER_SIZE 0
}
poll 30 "the main image holds the noise inside the selection" updated updated-open
# Everything outside the selected box exactly as before, pixel for pixel: the outline and grips drawn
# outside the box are the same in both pictures, so nothing needs leaving out there.
"$shotcheck" match "$work/shots/updated-open.png" $VIEW_AT "$work/shots/selected.png" $VIEW_AT $VIEW_SIZE 0 --except $BOX >/dev/null ||
  fail "\"update Main Image\" changed the main view outside the selection"
ok "\"update Main Image\": noise inside the selection, every pixel outside it unchanged"

# ---- 7. Alt+F4 closes the dialog; the main window takes input again --------------------------------------
close_window() { # WINDOW TITLE DX DY: a click on a bare spot of the window gives it the focus
  click "$1" "$3" "$4"
  poll 30 "\"$2\" has the input focus" has_focus "$1"
  # On a loaded machine the key can reach the window manager before it has taken in the focus the
  # click gave; then it closes nothing, and Alt+F4 is pressed again, at most three times.
  local try
  for try in 1 2; do
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 100); do gone "$1" && return 0; sleep 0.1; done
  done
  xdotool key --clearmodifiers alt+F4
  poll 30 "\"$2\" has closed after Alt+F4" gone "$1"
}
close_window "$dialog" Form3 600 480
poll 30 "the main window still shows the noise after the dialog closed" updated updated
"$shotcheck" match "$work/shots/updated.png" $VIEW_AT "$work/shots/selected.png" $VIEW_AT $VIEW_SIZE 0 --except $BOX >/dev/null ||
  fail "the main view outside the selection changed when the dialog closed"
ok "Alt+F4 closed the dialog; the main window keeps the noise"

# The main window takes input again: "Load Image" now shows the second picture (400 x 300, centred,
# the selection still drawn over it).
QX=$((33 + (785 - 400) / 2)); QY=$((8 + (593 - 300) / 2))
click "$main" $LOAD
poll 30 "\"Load Image\" works again and shows the second picture" \
  shot_check reloaded "$main" match $QX $QY "$work/second.jpg" 0 0 400 300 $TOL --ring $((QX + SX)) $((QY + SY)) $SW $SH $M
click "$main" $TESTPROC
dialog=$(find_window Form3)
poll 30 "the new dialog shows the selected pixels of the second picture" dialog_shows dialog2 "$work/second.jpg"
click_close_box "$dialog"
poll 30 "\"Form3\" has closed after a click on its close box" gone "$dialog"
ok "the main window takes input again: \"Load Image\", \"Test Proc\"; the dialog's close box closes it"

# Closing the main window ends the program.
end_program() { # LOG
  close_window "$main" Form2 600 630
  program_ends "$procbench_pid" "$1"
}
end_program "$work/procbench.log"
ok "Alt+F4 on the main window ends the program with status 0"

# ---- 8. a second run: another name, arguments, and its own noise ---------------------------------------
# A copy of the program under a name of this test's choosing, started with Qt's own options and a
# file name: it takes no command line, so it must show exactly what the first run showed.
COPY=bench-copy
cp "$procbench" "$work/bin/$COPY"
cp "$work/first.jpg" "$work/run2/timg.jpg"
cp "$work/second.jpg" "$work/run2/second.jpg"
xdotool mousemove --sync 1900 1190
(cd "$work/run2" && exec env "${app_env[@]}" "$work/bin/$COPY" -platform offscreen -style windows -reverse \
  -geometry 400x300+500+500 second.jpg) >"$work/procbench2.log" 2>&1 &
procbench_pid=$!
pids+=("$procbench_pid")
main=$(find_window Form2)
check_client_size "$main" 993x660 Form2
poll 30 "the second run's main window is the first one's, pixel for pixel" \
  shot_check start2 "$main" match 0 0 "$work/shots/start.png" 0 0 993 660 0
xdotool windowmove "$main" 0 0
poll 30 "the main window has moved to the top left" at_top_left "$main"
click "$main" $LOAD
poll 30 "\"Load Image\" shows timg.jpg as in the first run" \
  shot_check loaded2 "$main" match $VIEW_AT "$work/shots/loaded.png" $VIEW_AT $VIEW_SIZE 0
ok "a copy named $COPY, started with -platform, -style, -reverse, -geometry and a file name, runs as without them"

# The same road to the first noise: the generator is seeded from the clock, so it draws other values.
click "$main" $SELECT
read -r mx my _ _ < <(geometry "$main")
xdotool mousemove --sync $((mx + BOX_X)) $((my + BOX_Y)) mousedown 1 \
  mousemove --sync $((mx + BOX_X + 60)) $((my + BOX_Y + 50)) \
  mousemove --sync $((mx + BOX_X + SW)) $((my + BOX_Y + SH)) mouseup 1
click "$main" $TESTPROC
dialog=$(find_window Form3)
xdotool windowmove "$dialog" 1040 100
poll 30 "the dialog stands beside the main window" apart "$main" "$dialog"
click "$dialog" $NOISE1
poll 30 "the left view is grey noise" shot_check noise2-left "$dialog" grey $LX $LY $SW $SH 150
not "$shotcheck" match "$work/shots/noise2-left.png" $LX $LY "$work/shots/noise-left.png" $LX $LY $SW $SH 0 ||
  fail "the second run drew the same noise as the first"
ok "the same road in a second run draws other noise"

# Escape and Enter do not close the dialog; the noise that follows shows they have been handled.
click "$dialog" 600 480
poll 30 "\"Form3\" has the input focus" has_focus "$dialog"
xdotool key Escape Return KP_Enter
click "$dialog" $NOISE2
poll 30 "the right view is grey noise" shot_check noise2 "$dialog" grey $RX $RY $SW $SH 150
gone "$dialog" && fail "Escape or Enter closed the dialog"
# The window menu: Alt+Space, then "Close" by its key.
menus=$(shown_menus)
xdotool key --clearmodifiers alt+space
menu_up() { [[ $(shown_menus) != "$menus" ]]; }
poll 30 "the window menu is shown" menu_up
xdotool key c
poll 30 "\"Form3\" has closed through its window menu" gone "$dialog"
ok "Escape and Enter leave the dialog open; its window menu closes it"

# The report of a missing test image: a box captioned with the program's name, over the main window.
rm "$work/run2/timg.jpg"
click "$main" $LOAD
box=$(find_window "$COPY")
transient=$(xprop -id "$box" WM_TRANSIENT_FOR | awk '{print $NF}')
[[ $((transient)) -eq $((main)) ]] || fail "the message box is transient for $transient, not for the main window $main"
poll 30 "the message box has the input focus" has_focus "$box"
xdotool key Return
poll 30 "the message box has closed after Enter" gone "$box"
end_program "$work/procbench2.log"
ok "a missing image is reported in a box captioned \"$COPY\"; the program then ends with status 0"

# Nothing written: the working folders hold what the test put there, the home and XDG folders nothing.
[[ $(ls -A "$work/run") == timg.jpg ]] || fail "the first run left files behind: $(ls -A "$work/run" | tr '\n' ' ')"
[[ $(ls -A "$work/run2") == second.jpg ]] || fail "the second run left files behind: $(ls -A "$work/run2" | tr '\n' ' ')"
left=$(cd "$work/app" && find . -mindepth 2 | sort | tr '\n' ' ')
[[ -z $left ]] || fail "the program wrote into its home or XDG folders: $left"
ok "both runs wrote nothing: working folders, home, XDG config, data and cache folders unchanged"

if [[ -n $shots ]]; then
  mkdir -p "$shots"
  for name in start loaded selected dialog noise updated; do
    cp "$work/shots/$name.png" "$shots/$name.png"
  done
  echo "e2e: screenshots saved in $shots"
fi
echo "e2e: the whole road passed in $(elapsed) ms"
