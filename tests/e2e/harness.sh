# What every script that runs the program on a display of its own needs: the environment it sets
# for itself and nothing of the caller's, a session bus of its own, failing with a message, waiting
# until a thing holds, the build's programs and a work folder of its own, every process it starts
# ended with it (its work folder kept for a look when it failed), an X server with a window
# manager, and the program's clean end.
# Set `name` (how the script signs its messages) before sourcing; sourcing it runs the script again
# in that environment and on that bus, so nothing before it may start anything.

harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Started by hand (make demo) the script runs again under the wrapper every ctest entry runs under:
# no caller's display, session bus, scale, style, theme, locale, home or XDG folders.
if [[ -z ${PROCBENCH_CLEAN_ENV:-} ]]; then
  exec bash "$harness_dir/../support/clean-env.sh" -- bash "$0" "$@"
fi

fail() { echo "$name: FAIL: $*" >&2; exit 1; }

# need_tools TOOL...: each must be installed.
need_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null 2>&1 || fail "'$tool' is not installed (bash scripts/install-deps.sh installs it)"
  done
}

# need_built FILE...: each a program of the build.
need_built() {
  local file
  for file; do
    [[ -x $file ]] || fail "$file is missing: build the project first (make build)"
  done
}

# make_work TAG [FOLDER...]: $work, a scratch folder procbench-TAG.XXXXXX holding run/ (where the
# program is started), config/ and runtime/ (the XDG folders of start_x) and each FOLDER, all for
# this user alone.
make_work() {
  local tag=$1
  shift
  work=$(mktemp -d "${TMPDIR:-/tmp}/procbench-$tag.XXXXXX")
  mkdir -p -m 700 "$work/run" "$work/config" "$work/runtime" "${@/#/$work/}"
}

# poll SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; after SECONDS fails with its last output.
poll() {
  local seconds=$1 what=$2 out deadline
  shift 2
  deadline=$(($(date +%s%N) + seconds * 1000000000))
  until out=$("$@" 2>&1); do
    (($(date +%s%N) < deadline)) || fail "$what: not so after ${seconds} s: ${out:-(no output)}"
    sleep 0.05
  done
}
# The command fails, i.e. the thing it checks does not hold.
not() { ! "$@" >/dev/null 2>&1; }

# Every process whose pid is added to pids ends with the script, the newest first.
pids=()
stop_all() {
  local status=$? pid i
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n ${work:-} ]]; then
    if [[ $status -eq 0 ]]; then
      rm -rf "$work"
    else
      echo "$name: screenshots and logs are kept in $work" >&2
    fi
  fi
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# private_bus "$@": runs the script again inside a session bus of its own, where the accessibility
# bus is started on demand. Called before anything else is started. Without it the address the
# wrapper set refuses: nothing reaches a bus, and nothing autolaunches one for the display.
private_bus() {
  [[ -z ${PROCBENCH_PRIVATE_BUS:-} ]] || return 0
  command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (bash scripts/install-deps.sh)"
  PROCBENCH_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
}

# start_x WIDTHxHEIGHT [DPI]: an X server of that size (96 dpi unless given) with openbox managing
# it, and DISPLAY set. Only what the script sets gets in: no desktop session's scaling, no user's
# configuration (the XDG folders are $work/runtime and $work/config, which must exist).
start_x() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -dpi "${2:-96}" -s 0 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  poll 20 "Xvfb has started" grep -q '[0-9]' "$work/display"
  export DISPLAY=:$(head -n1 "$work/display")
  unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_STYLE_OVERRIDE
  export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  poll 20 "openbox manages the screen" bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

# start_road ARGS...: the reader's walk along the road (atspi_road.py, run from $work/run) in the
# background, as $road, once it listens on the accessibility bus; the program is started after it.
start_road() {
  timeout 240 /usr/bin/python3 "$harness_dir/atspi_road.py" --run "$work/run" --ready "$work/listening" "$@" &
  road=$!
  pids+=("$road")
  poll 30 "the road listens on the accessibility bus" bash -c "[[ -e '$work/listening' ]] || { kill -0 $road || echo 'it ended'; exit 1; }"
}

# geometry WINDOW: the client area's absolute position and size, "X Y W H".
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $NF} /Absolute upper-left Y:/ {y = $NF}
                           /^ +Width:/ {w = $NF} /^ +Height:/ {h = $NF} END {print x, y, w, h}'
}

# program_ends PID LOG: the program, once its main window has closed, ends within 30 s with status
# 0 (the tail of its LOG tells why not); it is then no longer one of the processes to end.
program_ends() {
  local pid=$1 status=0 kept=() p
  poll 30 "the program has ended after its main window closed" not kill -0 "$pid"
  wait "$pid" || status=$?
  for p in "${pids[@]}"; do [[ $p == "$pid" ]] || kept+=("$p"); done
  pids=("${kept[@]}")
  [[ $status -eq 0 ]] || fail "the program ended with status $status: $(tail -n20 "$2")"
}

# Every script runs on a session bus of its own.
private_bus "$@"
# Under make test-asan: a system library's buffer kept until exit is not the program's leak (said
# here, in the run that goes on, so that it is said once).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$harness_dir/lsan.supp"
