#!/usr/bin/env bash
# The road as a blind keyboard user walks it with Orca: on a real X server (Xvfb + openbox) with a
# private session bus and accessibility bus, speech through speech-dispatcher's dummy module (no
# audio), and what Orca spoke read back from its own debug log, step by step (orca_road.py).
#   orca.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: orca.sh BUILD_DIR}" && pwd)

name=orca
source "$(dirname "$0")/harness.sh"

need_tools Xvfb openbox xdotool xprop xwininfo /usr/bin/python3 timeout speech-dispatcher
/usr/bin/python3 -c 'import pyatspi, speechd, orca.orca' 2>/dev/null \
  || fail "orca, python3-pyatspi or python3-speechd is missing (bash scripts/install-deps.sh installs them)"
[[ -x /usr/lib/speech-dispatcher-modules/sd_dummy ]] || fail "speech-dispatcher's dummy module is missing"
procbench=$build/procbench
make_image=$build/tools/make_test_image
need_built "$procbench" "$make_image"
make_work orca home speechd orca

start_x 1920x1200
# Under make test-asan: the leak a listening reader makes Qt's bridge leave (lsan-orca.supp), told
# by its whole stack, which needs the slow unwinder.
export LSAN_OPTIONS="$LSAN_OPTIONS:suppressions=$harness_dir/lsan-orca.supp"
[[ -z ${ASAN_OPTIONS:-} ]] || export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
echo "orca: Xvfb on $DISPLAY with openbox"
"$make_image" "$work/picture.jpg" >/dev/null

# Nothing of the caller's reaches the reader or the speech server: a scratch home and data
# folder, settings kept in memory, the speech server on a socket of its own.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache GSETTINGS_BACKEND=memory
export SPEECHD_ADDRESS=unix_socket:$work/speechd.sock
# The dummy module speaks nothing; the sound library it is handed writes to no device.
echo "default_driver=null" >"$HOME/.libao"
cat >"$work/speechd/speechd.conf" <<EOF
LogLevel 3
LogDir "$work"
AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
EOF
speech-dispatcher --run-single --timeout 0 --config-dir "$work/speechd" --log-dir "$work" \
  --communication-method unix_socket --socket-path "$work/speechd.sock" >"$work/speechd.out" 2>&1 &
pids+=($!)
poll 60 "speech-dispatcher listens" test -S "$work/speechd.sock"

# Orca from its own modules rather than its launcher, which refuses to start while any other Orca
# of this user runs anywhere on the machine. Its debug log is written a line at a time; no
# braille display. Its main loop wakes Python now and then, so that it takes the harness's TERM
# at once (a signal waits for Python code to run) and shuts down as it would for a user.
/usr/bin/python3 - "$work/orca.log" "$work/orca" >"$work/orca.out" 2>&1 <<'EOF' &
import sys
from gi.repository import GLib
GLib.timeout_add(100, lambda: True)
from orca import debug
debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)
from orca import orca
manager = orca.getSettingsManager()
manager.activate(sys.argv[2], {"enableBraille": False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
EOF
pids+=($!)
poll 120 "Orca has started and spoken" grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$work/orca.log"
grep -q "Using speech server factory: speechdispatcherfactory" "$work/orca.log" \
  || fail "Orca does not speak through speech-dispatcher: $(grep 'SPEECH' "$work/orca.log" | head -n5)"
echo "orca: Orca speaks through speech-dispatcher's dummy module"

# Started without its picture: "Load Image" is refused first.
(cd "$work/run" && QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$procbench") \
  >"$work/procbench.log" 2>&1 &
procbench_pid=$!
pids+=("$procbench_pid")
timeout 900 /usr/bin/python3 "$harness_dir/orca_road.py" --log "$work/orca.log" --run "$work/run" \
  --picture "$work/picture.jpg" || fail "the road failed: $(tail -n5 "$work/procbench.log")"

# The road ends by closing the main window: the program ends cleanly, with the reader attached.
program_ends "$procbench_pid" "$work/procbench.log"
echo "orca: the road passed; the program ended with status 0"
