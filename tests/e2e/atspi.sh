#!/usr/bin/env bash
# The road as a screen reader takes it, on a real X server (Xvfb + openbox) with a private session
# bus and the accessibility bus: every control, label, view description and the message box read
# from the bus, buttons pressed through it, and the tab order walked with real keys.
#   atspi.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: atspi.sh BUILD_DIR}" && pwd)

name=atspi
source "$(dirname "$0")/harness.sh"

need_tools Xvfb openbox xdotool xprop xwininfo /usr/bin/python3 timeout
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing"
procbench=$build/procbench
make_image=$build/tools/make_test_image
need_built "$procbench" "$make_image"
make_work atspi

start_x 1920x1200
echo "atspi: Xvfb on $DISPLAY with openbox"

"$make_image" "$work/first.jpg" >/dev/null
"$make_image" "$work/second.jpg" 400 300 >/dev/null

# Alt+F4 to a window, as the user closes it (openbox binds it), once a click on a bare spot has
# given it the focus. On a loaded machine the key can reach openbox before it has taken in that
# focus, and then closes nothing: it is pressed again, three times at most, until the window goes.
close_cmd() { # TITLE DX DY
  echo "set -e; id=\$(xdotool search --sync --onlyvisible --name '^$1\$' | head -n1)
    eval \"\$(xdotool getwindowgeometry --shell \"\$id\")\"
    xdotool mousemove --sync \$((X + $2)) \$((Y + $3)) click 1
    n=0; while [ \"\$(xdotool getwindowfocus)\" != \"\$id\" ]; do n=\$((n + 1)); [ \$n -lt 600 ]; sleep 0.05; done
    for try in 1 2 3; do
      xdotool key --clearmodifiers alt+F4
      n=0; while xwininfo -id \"\$id\" 2>/dev/null | grep -q IsViewable && [ \$n -lt 100 ]; do n=\$((n + 1)); sleep 0.1; done
      xwininfo -id \"\$id\" 2>/dev/null | grep -q IsViewable || break
    done"
}
close=$(close_cmd Form3 600 480)
start_road --first "$work/first.jpg" --second "$work/second.jpg" --errors --keys --drag --close-cmd "$close"
# Set here, not read by the program: the platform, and the accessibility bridge without a desktop
# session that would switch it on.
(cd "$work/run" && QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$procbench") \
  >"$work/procbench.log" 2>&1 &
procbench_pid=$!
pids+=("$procbench_pid")
wait "$road" || fail "the road failed: $(tail -n5 "$work/procbench.log")"

# Closing the main window ends the program cleanly, the accessibility bridge with it.
sh -c "$(close_cmd Form2 600 630)" || fail "could not close the main window"
program_ends "$procbench_pid" "$work/procbench.log"
echo "atspi: the road passed; the program ended with status 0"
