#!/usr/bin/env bash
# Runs a test with the environment it sets for itself, never the caller's:
#   clean-env.sh [NAME=VALUE]... [--] COMMAND [ARG]...
# Everything the caller has is dropped except the search path, the temporary folder and the
# sanitizer and coverage options the build's own targets pass. A desktop session's scale, fonts,
# style, theme, input method, accessibility switch, display and session bus never get in. The test
# gets a fixed locale and time zone, scale 1 at 96 dots an inch, home and XDG folders of its own
# (removed afterwards), and a session bus address that refuses, so that nothing autolaunches a bus
# for a display. The NAME=VALUE pairs come last and win (QT_QPA_PLATFORM=offscreen, a scale).
set -uo pipefail

assignments=()
while (($#)); do
  case $1 in
    --) shift; break ;;
    [A-Za-z_]*=*) assignments+=("$1"); shift ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: clean-env.sh [NAME=VALUE]... [--] COMMAND [ARG]..." >&2; exit 2; }

kept=()
for name in PATH TMPDIR ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS LLVM_PROFILE_FILE; do
  [[ -n ${!name+set} ]] && kept+=("$name=${!name}")
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/procbench-env.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/state"
mkdir -m 700 "$scratch/runtime"

env -i "${kept[@]}" \
  PROCBENCH_CLEAN_ENV=1 \
  HOME="$scratch/home" \
  XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
  XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg \
  LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/runtime/no-session-bus" \
  QT_SCALE_FACTOR=1 QT_FONT_DPI=96 \
  "${assignments[@]}" "$@"
