#!/usr/bin/python3
"""What clean-env.sh lets through: a caller with a whole desktop session's environment runs a command
through it, and the command sees the search path, the temporary folder and the sanitizer and
coverage options with the caller's values, what the wrapper sets itself with the wrapper's values,
the NAME=VALUE arguments, and nothing else. The home and XDG folders it hands out are its own,
exist while the command runs and are gone afterwards.
   clean_env_test.py CLEAN_ENV_SH"""
import os
import subprocess
import sys
import tempfile

wrapper = sys.argv[1]
scratch = tempfile.mkdtemp(prefix="clean-env-test.")
callerTmp = os.path.join(scratch, "tmp")
callerHome = os.path.join(scratch, "home")
os.mkdir(callerTmp)
os.mkdir(callerHome)

CALLER = "caller"  # comes out with the caller's value
GONE = None  # does not come out at all
OWN = "own"  # the wrapper's own value; {} stands for its scratch folder

# name, the caller's value, what the command must see.
ROWS = [
    # Kept from the caller.
    ("PATH", "/usr/bin:/bin", (CALLER,)),
    ("TMPDIR", callerTmp, (CALLER,)),
    ("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1", (CALLER,)),
    ("LSAN_OPTIONS", "suppressions=/nowhere/lsan.supp", (CALLER,)),
    ("UBSAN_OPTIONS", "print_stacktrace=1", (CALLER,)),
    ("LLVM_PROFILE_FILE", "/nowhere/%p.profraw", (CALLER,)),
    # Set by the wrapper, whatever the caller had.
    ("HOME", callerHome, (OWN, "{}/home")),
    ("XDG_CONFIG_HOME", callerHome + "/.config", (OWN, "{}/config")),
    ("XDG_DATA_HOME", callerHome + "/.local/share", (OWN, "{}/data")),
    ("XDG_CACHE_HOME", callerHome + "/.cache", (OWN, "{}/cache")),
    ("XDG_STATE_HOME", callerHome + "/.local/state", (OWN, "{}/state")),
    ("XDG_RUNTIME_DIR", "/run/user/1000", (OWN, "{}/runtime")),
    ("XDG_DATA_DIRS", "/usr/share/gnome:/usr/local/share:/usr/share", (OWN, "/usr/local/share:/usr/share")),
    ("XDG_CONFIG_DIRS", "/etc/xdg/xdg-ubuntu:/etc/xdg", (OWN, "/etc/xdg")),
    ("LANG", "de_DE.UTF-8", (OWN, "C.UTF-8")),
    ("LC_ALL", "tr_TR.UTF-8", (OWN, "C.UTF-8")),
    ("TZ", "Asia/Kolkata", (OWN, "UTC")),
    ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", (OWN, "unix:path={}/runtime/no-session-bus")),
    ("QT_SCALE_FACTOR", "1.25", (OWN, "1")),
    ("QT_FONT_DPI", "144", (OWN, "96")),
    ("PROCBENCH_CLEAN_ENV", "0", (OWN, "1")),
    # A desktop session's display, scale, style, input and accessibility: none gets in.
    ("DISPLAY", ":0", GONE),
    ("WAYLAND_DISPLAY", "wayland-0", GONE),
    ("XAUTHORITY", callerHome + "/.Xauthority", GONE),
    ("QT_SCREEN_SCALE_FACTORS", "1.75", GONE),
    ("QT_AUTO_SCREEN_SCALE_FACTOR", "1", GONE),
    ("QT_ENABLE_HIGHDPI_SCALING", "1", GONE),
    ("QT_SCALE_FACTOR_ROUNDING_POLICY", "Round", GONE),
    ("QT_QPA_PLATFORM", "wayland", GONE),
    ("QT_QPA_PLATFORMTHEME", "gtk3", GONE),
    ("QT_STYLE_OVERRIDE", "Windows", GONE),
    ("QT_IM_MODULE", "ibus", GONE),
    ("GTK_IM_MODULE", "ibus", GONE),
    ("XMODIFIERS", "@im=ibus", GONE),
    ("QT_ACCESSIBILITY", "1", GONE),
    ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", GONE),
    ("AT_SPI_BUS_ADDRESS", "unix:path=/run/user/1000/at-spi/bus", GONE),
    ("QT_PLUGIN_PATH", "", GONE),
    ("QT_QPA_PLATFORM_PLUGIN_PATH", "/nowhere", GONE),
    ("QT_LOGGING_RULES", "*.debug=true", GONE),
    ("QT_DEBUG_PLUGINS", "1", GONE),
    ("GDK_SCALE", "2", GONE),
    ("GDK_DPI_SCALE", "0.5", GONE),
    ("XDG_SESSION_TYPE", "wayland", GONE),
    ("XDG_CURRENT_DESKTOP", "GNOME", GONE),
    ("XDG_SESSION_DESKTOP", "gnome", GONE),
    ("XDG_MENU_PREFIX", "gnome-", GONE),
    ("DESKTOP_SESSION", "gnome", GONE),
    ("SESSION_MANAGER", "local/host:@/tmp/.ICE-unix/1234", GONE),
    ("LANGUAGE", "de:en", GONE),
    ("LC_CTYPE", "tr_TR.UTF-8", GONE),
    ("LC_NUMERIC", "de_DE.UTF-8", GONE),
    ("LC_MESSAGES", "de_DE.UTF-8", GONE),
    ("LD_LIBRARY_PATH", "/nowhere", GONE),
    ("SSH_AUTH_SOCK", "/run/user/1000/keyring/ssh", GONE),
    ("USER", "someone", GONE),
    ("SHELL", "/bin/zsh", GONE),
]

caller = {name: value for name, value, _ in ROWS}


def Run(*command):
    return subprocess.run(["bash", wrapper, *command], env=caller, capture_output=True, check=True)


def Listing(*command):
    out = Run(*command).stdout
    return dict(entry.split("=", 1) for entry in out.decode().split("\0") if entry)


failures = []
seen = Listing("/usr/bin/env", "-0")
home = seen.get("HOME", "")
scratchOfWrapper = os.path.dirname(home)
if os.path.basename(home) != "home" or not scratchOfWrapper.startswith(callerTmp + "/"):
    failures.append(f"HOME {home!r} is not a folder of the wrapper's own in TMPDIR")
for name, value, want in ROWS:
    got = seen.get(name)
    if want is GONE:
        expected = None
    elif want[0] == CALLER:
        expected = value
    else:
        expected = want[1].format(scratchOfWrapper)
    if got != expected:
        failures.append(f"{name}: the caller had {value!r}, the command saw {got!r}, expected {expected!r}")
for name in sorted(set(seen) - set(caller)):
    failures.append(f"{name}={seen[name]!r} came out, though the caller had no such variable")

# The NAME=VALUE arguments come last and win over the wrapper's own.
given = Listing("QT_QPA_PLATFORM=offscreen", "QT_SCALE_FACTOR=2", "--", "/usr/bin/env", "-0")
for name, want in (("QT_QPA_PLATFORM", "offscreen"), ("QT_SCALE_FACTOR", "2"), ("QT_FONT_DPI", "96")):
    if given.get(name) != want:
        failures.append(f"given NAME=VALUE: {name} is {given.get(name)!r}, expected {want!r}")
if set(given) != set(seen) | {"QT_QPA_PLATFORM"}:
    failures.append(f"given NAME=VALUE: the names differ by {sorted(set(given) ^ (set(seen) | {'QT_QPA_PLATFORM'}))}")

# The folders exist, empty and private where they must be, while the command runs; nothing of them
# (nor of the caller's home) stays behind.
folders = "HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR".split()
check = " && ".join(f'test -d "${n}" && test -z "$(ls -A "${n}")"' for n in folders)
check += ' && test "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700'
inside = subprocess.run(["bash", wrapper, "/bin/sh", "-c", check], env=caller, capture_output=True)
if inside.returncode != 0:
    failures.append("the home and XDG folders were not there, empty, while the command ran")
left = sorted(os.listdir(callerTmp)) + sorted(os.listdir(callerHome))
if left:
    failures.append(f"left behind in TMPDIR or the caller's home: {left}")

# A command that fails fails the wrapper with its status.
status = subprocess.run(["bash", wrapper, "/bin/sh", "-c", "exit 7"], env=caller, capture_output=True).returncode
if status != 7:
    failures.append(f"a command that exits 7 made the wrapper exit {status}")

subprocess.run(["rm", "-rf", scratch], check=True)
for line in failures:
    print(line)
print(f"{len(ROWS)} variables of a desktop session through {wrapper}: {len(failures)} problems")
sys.exit(1 if failures else 0)
