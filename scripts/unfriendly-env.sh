#!/usr/bin/env bash
# The suite run by hand from a caller's environment that has everything a desktop session sets, and
# worse: a display of the caller's (a throwaway Xvfb that logs every client), a Wayland socket that
# logs every client, no session bus but the X11 autolaunch helper installed, a scale factor, font
# DPI, style, platform theme, input method, accessibility switch, locale, time zone, plugin paths,
# and home and XDG folders of the caller's. Every test must pass, and afterwards no client may have
# reached the caller's display or socket, and the caller's folders must be as they were.
#   unfriendly-env.sh [BUILD_DIR [CTEST ARG...]]    (BUILD_DIR already built; build by default)
# The entries run side by side as under make test, as many at once as this machine gives us cores
# (CTEST_PARALLEL_LEVEL, or a -j among the ctest arguments, says otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
shift || true

fail() { echo "unfriendly-env: FAIL: $*" >&2; exit 1; }
for tool in Xvfb xwininfo python3 ctest; do
  command -v "$tool" >/dev/null || fail "'$tool' is not installed (bash scripts/install-deps.sh)"
done
# What turns a missing session bus into one autolaunched for the display.
command -v dbus-launch >/dev/null || fail "dbus-x11 is not installed (bash scripts/install-deps.sh)"
[[ -f $build/CTestTestfile.cmake ]] || fail "$build holds no built suite (make build)"

caller=$(mktemp -d "${TMPDIR:-/tmp}/procbench-caller.XXXXXX")
logs=$caller/logs
mkdir -p "$logs" "$caller/home" "$caller/config" "$caller/data" "$caller/cache" "$caller/state" \
  "$caller/plugins" "$caller/python" -m 700 "$caller/runtime"
pids=()
finish() {
  local status=$? pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [[ $status -eq 0 ]]; then rm -rf "$caller"; else echo "unfriendly-env: what the caller had is kept in $caller" >&2; fi
  exit "$status"
}
trap finish EXIT

# The caller's folders hold a file each, as a user's do.
for dir in home config data cache state runtime; do echo "the caller's" >"$caller/$dir/.keep"; done
# Fonts from nowhere: a test that took this configuration would lay out its windows without any.
cat >"$caller/config/fonts.conf" <<'EOF'
<?xml version="1.0"?>
<fontconfig><dir>/nonexistent</dir><cachedir>/nonexistent</cachedir></fontconfig>
EOF
# A module a test would pick up from the caller's PYTHONPATH in place of the reader's library.
echo 'raise SystemExit("the caller'"'"'s pyatspi was imported")' >"$caller/python/pyatspi.py"

# ---- the caller's display: every client that connects is logged ----------------------------------
# A number of its own, not the :0 that a client without a DISPLAY of its own might try.
number=77
while [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]]; do number=$((number + 1)); done
Xvfb ":$number" -displayfd 3 -audit 4 -nolisten tcp -screen 0 1280x1024x24 3>"$logs/display" 2>"$logs/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do grep -q '[0-9]' "$logs/display" && break; sleep 0.05; done
display=:$(head -n1 "$logs/display")
[[ $display != : ]] || fail "the caller's Xvfb did not start: $(cat "$logs/xvfb.log")"
# One client of our own, so that the log shows what a connection looks like.
xwininfo -display "$display" -root >/dev/null
for _ in $(seq 100); do grep -q 'connected' "$logs/xvfb.log" && break; sleep 0.05; done
own_clients=$(grep -c ' connected' "$logs/xvfb.log") || fail "the caller's Xvfb logs no connections"

# ---- the caller's Wayland socket: every client that connects is logged ----------------------------
python3 - "$caller/runtime/wayland-0" "$logs/wayland.log" <<'EOF' &
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(16)
while True:
    client, _ = server.accept()
    with open(sys.argv[2], "a") as log:
        log.write("connected\n")
    client.close()
EOF
pids+=($!)
for _ in $(seq 100); do [[ -S $caller/runtime/wayland-0 ]] && break; sleep 0.05; done
[[ -S $caller/runtime/wayland-0 ]] || fail "the caller's Wayland socket did not come up"

snapshot() { (cd "$caller" && find home config data cache state runtime -printf '%p %y %s %T@\n' | sort); }
before=$(snapshot)

# ---- the run --------------------------------------------------------------------------------------
hostile=(
  DISPLAY="$display" XAUTHORITY="$caller/home/.Xauthority" WAYLAND_DISPLAY=wayland-0
  XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=KDE DESKTOP_SESSION=plasma KDE_FULL_SESSION=true
  KDE_SESSION_VERSION=5 GNOME_DESKTOP_SESSION_ID=this-is-deprecated
  SESSION_MANAGER="local/unfriendly:@/tmp/.ICE-unix/1,unix/unfriendly:/tmp/.ICE-unix/1"
  HOME="$caller/home" XDG_CONFIG_HOME="$caller/config" XDG_DATA_HOME="$caller/data"
  XDG_CACHE_HOME="$caller/cache" XDG_STATE_HOME="$caller/state" XDG_RUNTIME_DIR="$caller/runtime"
  XDG_DATA_DIRS="$caller/data:/usr/share" XDG_CONFIG_DIRS="$caller/config:/etc/xdg"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1.25 QT_SCREEN_SCALE_FACTORS="1.5;2" QT_ENABLE_HIGHDPI_SCALING=1
  QT_AUTO_SCREEN_SCALE_FACTOR=1 QT_SCALE_FACTOR_ROUNDING_POLICY=Round QT_USE_PHYSICAL_DPI=1
  QT_DEVICE_PIXEL_RATIO=2 QT_FONT_DPI=144
  QT_STYLE_OVERRIDE=Windows QT_QPA_PLATFORMTHEME=gtk3 QT_QUICK_CONTROLS_STYLE=Material
  QT_IM_MODULE=ibus GTK_IM_MODULE=ibus XMODIFIERS=@im=ibus
  QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 AT_SPI_BUS_ADDRESS="unix:path=$caller/runtime/at-spi"
  QT_PLUGIN_PATH="$caller/plugins" QT_QPA_PLATFORM_PLUGIN_PATH="$caller/plugins" QT_DEBUG_PLUGINS=1
  QT_XCB_GL_INTEGRATION=none QT_XCB_NO_XI2=1 QT_WAYLAND_DISABLE_WINDOWDECORATION=1
  QT_WAYLAND_SHELL_INTEGRATION=ivi-shell QT_MESSAGE_PATTERN="caller: %{message}"
  LANG=de_DE.UTF-8 LANGUAGE=de:tr LC_NUMERIC=tr_TR.UTF-8 LC_TIME=de_DE.UTF-8 TZ=Asia/Kathmandu
  PYTHONPATH="$caller/python" LD_LIBRARY_PATH="$caller/plugins" FONTCONFIG_FILE="$caller/config/fonts.conf"
  GDK_SCALE=2 GDK_DPI_SCALE=1.5 XCURSOR_SIZE=48 QT_HASH_SEED=1 QTEST_FUNCTION_TIMEOUT=1
)
echo "unfriendly-env: the suite from a caller on $display with ${#hostile[@]} desktop variables set, no session bus"
status=0
# The release preset's test settings (CMakePresets.json), on whichever folder was named.
env -u DBUS_SESSION_BUS_ADDRESS -u LC_ALL "${hostile[@]}" \
  ctest --preset release --test-dir "$build" -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@" || status=$?
((status == 0)) || fail "the suite failed from the unfriendly caller (ctest status $status)"

# ---- nothing reached the caller's display, socket or folders --------------------------------------
clients=$(grep -c ' connected' "$logs/xvfb.log") || true
((clients == own_clients)) ||
  fail "a test connected to the caller's display $display: $(grep ' connected' "$logs/xvfb.log" | tail -n +$((own_clients + 1)))"
windows=$(xwininfo -display "$display" -root -tree | sed -n 's/^ *\([0-9]*\) child.*/\1/p' | head -n1)
[[ $windows == 0 ]] || fail "the caller's display has $windows windows"
[[ ! -s $logs/wayland.log ]] || fail "a test connected to the caller's Wayland socket ($(wc -l <"$logs/wayland.log") times)"
after=$(snapshot)
[[ $after == "$before" ]] ||
  fail "a test changed the caller's home or XDG folders: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -20)"
echo "unfriendly-env: the suite passed; nobody reached the caller's display, Wayland socket, home or XDG folders"
