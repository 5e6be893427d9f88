#!/usr/bin/python3
"""The road of one typical use walked by keyboard, with one mouse drag, while Orca runs, and judged
from what Orca spoke: the SPEECH OUTPUT lines of its debug log, read after every step.

  orca_road.py --log ORCA_LOG --run DIR --picture A.jpg

The program runs in DIR without its picture; the road puts A.jpg there as timg.jpg once the
refused load has been heard. At the end it closes the main window.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

import pyatspi

ARGS = None
STARTED = time.monotonic()
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)? ?(?:\{.*\})?$")
TIMES = "\u00d7"


def fail(why):
    print(f"orca: FAIL: {why}", file=sys.stderr)
    sys.exit(1)


def ok(what):
    print(f"orca: ok  {int((time.monotonic() - STARTED) * 1000):6d} ms  {what}", flush=True)


def speech():
    """Everything Orca has spoken so far, in order."""
    with open(ARGS.log, encoding="utf-8", errors="replace") as log:
        return [m.group(1) for m in map(SPOKEN.search, log) if m]


class Step:
    """What Orca speaks from here on."""

    def __init__(self, start=None):
        self.start = len(speech()) if start is None else start

    def said(self):
        return speech()[self.start:]

    def hear(self, *wanted, seconds=60, give_up=False):
        """Waits until `wanted` have been spoken in this order (others may come between them).
        After `seconds` fails, or with give_up returns None."""
        deadline = time.monotonic() + seconds
        while True:
            said = self.said()
            rest = list(wanted)
            for line in said:
                # Orca ends an utterance with a full stop on some ways to it and not on others.
                if rest and line.rstrip(".") == rest[0].rstrip("."):
                    rest.pop(0)
            if not rest:
                return said
            if time.monotonic() > deadline:
                if give_up:
                    return None
                fail(f"Orca did not say {rest[0]!r} within {seconds} s; it said {said}")
            time.sleep(0.05)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def run(*keys, hear=(), seconds=60):
    """Presses `keys` and waits until Orca has said the key echo of the last one and `hear`."""
    step = Step()
    key(*keys)
    echo = {"Tab": "tab ", "space": "space ", "shift+Tab": "left shift "}.get(keys[-1])
    return step.hear(*([echo] if echo else []), *hear, seconds=seconds)


ANNOUNCED = []  # the announcements the road has waited for, in order


def notification(text):
    return f"notification {text}."


def announcement(text):
    """An announcement the road waits for next."""
    ANNOUNCED.append(notification(text))
    return ANNOUNCED[-1]


# ---- the view, from the accessibility bus (only to find where to drag) ---------------------------
def the_view():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "procbench":
            for win in app:
                if win is not None and win.name == "Form2":
                    for acc in win:
                        if acc is not None and acc.name == "Main image":
                            return acc
    fail("no \"Main image\" on the accessibility bus")


def drag(x, y, dx, dy):
    """A drag from image pixel (x, y) by (dx, dy) in five moves."""
    vx, vy, _, _ = the_view().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    ox, oy = vx + (785 - 640) // 2, vy + (593 - 480) // 2  # the picture's top-left pixel
    moves = [a for i in range(1, 6)
             for a in ("mousemove", "--sync", str(ox + x + dx * i // 5), str(oy + y + dy * i // 5))]
    subprocess.run(["xdotool", "mousemove", "--sync", str(ox + x), str(oy + y), "mousedown", "1",
                    *moves, "mouseup", "1"], check=True)


def click(x, y):
    vx, vy, _, _ = the_view().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    ox, oy = vx + (785 - 640) // 2, vy + (593 - 480) // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(ox + x), str(oy + y), "click", "1"], check=True)


def close(title, hear):
    """Alt+F4 to the window `title`, pressed again (three times at most) when a loaded machine lost
    it, until Orca says `hear`."""
    step = Step()
    for _ in range(3):
        key("alt+F4")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                   capture_output=True, text=True).stdout.strip()
            if not shown:
                return step.hear(*hear)
            time.sleep(0.1)
    fail(f"\"{title}\" did not close with Alt+F4")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--run", required=True)
    parser.add_argument("--picture", required=True)
    ARGS = parser.parse_args()
    timg = os.path.join(ARGS.run, "timg.jpg")

    # ---- 1. the program starts: its window, then the focused view with its description ----------
    # Qt's bridge reaches the accessibility bus a moment after the window comes up; on a loaded
    # machine its first activation can go by unsent. Then the window is left and entered again, as
    # a user would switch back to it, and is heard then.
    start = ("Form2 frame.", "Main image image.", f"blank 785 {TIMES} 593, modern storage.")
    # The program was started before this script: what Orca said of it may already be in the log.
    step = Step(start=0)
    if not step.hear(*start, seconds=30, give_up=True):
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Form2$"],
                                capture_output=True, text=True, timeout=60).stdout.split()[0]
        step = Step()
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True, timeout=30)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=30)
        step.hear(*start, seconds=90)
        ok("the first activation went unheard; the window was entered again")
    ok("start: \"Form2 frame.\", \"Main image image.\", its description")

    # ---- 2. "Load Image" without the picture: the message box read out, then nothing loaded -------
    run("Tab", hear=["Load Image push button."])
    path = os.path.realpath(timg)
    refused = run("space", hear=["alert procbench.", f"Cannot open file \"{path}\". No such file or directory.",
                                 "OK push button."])
    ok(f"\"Load Image\" without timg.jpg: {refused[1:]}")
    said = run("space", hear=["Load Image push button."])
    if any(line.startswith("notification") for line in refused + said):
        fail(f"a refused load was announced: {refused + said}")
    ok("OK closed the message box; the focus is back on \"Load Image\"; nothing was announced")

    # A damaged picture is refused as well and changes nothing: only the key echo. (The list of
    # announcements checked at the end shows that none came.)
    with open(ARGS.picture, "rb") as good, open(timg, "wb") as damaged:
        data = good.read()
        damaged.write(data[:len(data) // 2])
    # The program takes its keys in order: once Tab has moved the focus, the load has run.
    run("space", "Tab", hear=["Test Proc push button."])
    run("shift+Tab", hear=["Load Image push button."])
    ok("\"Load Image\" with half of the picture: only the key echo")

    # ---- 3. "Load Image": the picture, announced where the focus stays ----------------------------
    shutil.copyfile(ARGS.picture, timg)
    loaded = announcement(f"timg.jpg loaded, 640 {TIMES} 480 picture")
    run("space", hear=[loaded])
    ok(f"\"Load Image\": {loaded!r}")

    # ---- 4. "Select": the mode, once -------------------------------------------------------------
    run("Tab", hear=["Test Proc push button."])
    run("Tab", hear=["Select push button."])
    mode = announcement("Selection mode on")
    run("space", hear=[mode])
    ok(f"\"Select\": {mode!r}")

    # ---- 5. a drag, a click, a drag: each selection said once, as it ends ---------------------------
    made = announcement(f"Selection 100 {TIMES} 50 at 10, 20")
    step = Step()
    drag(10, 20, 100, 50)
    step.hear(made)
    step = Step()
    click(400, 400)
    step.hear(announcement("Selection removed"))
    step = Step()
    drag(10, 20, 100, 50)
    step.hear(announcement(f"Selection 100 {TIMES} 50 at 10, 20"))
    ok(f"a drag: {made!r}; a click: 'notification Selection removed.'; a drag again: the same")

    # ---- 6. "Test Proc": the region and the copies, read with the dialog as it opens ---------------
    run("Tab", hear=["Load Image push button."])  # the click gave the view the focus
    run("Tab", hear=["Test Proc push button."])
    dialog = f"Form3 dialog Region x 0 to 100, y 0 to 50; the selection, 100 {TIMES} 50, in both views."
    run("space", hear=[dialog, "Modern storage image.", f"100 {TIMES} 50 picture, modern storage."])
    ok(f"\"Test Proc\": {dialog!r}, then the focused view")
    run("Tab", hear=["Legacy storage image.", f"100 {TIMES} 50 picture, legacy storage."])

    # ---- 7. the noise buttons and "update Main Image" ------------------------------------------------
    for button, said in (
            ("leagcy(false) proc", f"Noise in Modern storage, 100 {TIMES} 50"),
            ("leagcy(tue) proc", f"Noise in Legacy storage, 100 {TIMES} 50"),
            ("update Main Image", "Main image updated in region x 0 to 100, y 0 to 50")):
        run("Tab", hear=[f"{button} push button."])
        said = announcement(said)
        heard = run("space", hear=[said])
        # Said on its own: not after the dialog's caption and description read once more.
        if any(line.startswith("Form3 dialog") for line in heard):
            fail(f"Space on \"{button}\" read the dialog again: {heard}")
        ok(f"Space on \"{button}\": {said!r}")

    # ---- 8. the dialog closes; the focus is back in the main window ---------------------------------
    back = close("Form3", ["Form2 frame.", "Test Proc push button."])
    ok(f"Alt+F4 closed the dialog: {back}")

    # ---- 9. a command that changes nothing says nothing ---------------------------------------------
    run("Tab", hear=["Select push button."])
    said = run("space", "shift+Tab", hear=["Test Proc push button."])
    if any(line.startswith("notification ") for line in said):
        fail(f"\"Select\" in selection mode was announced again: {said}")
    ok("\"Select\" again, already selecting: only the key echo")

    # ---- every change said once, and nothing else announced -----------------------------------------
    announced = [line for line in speech() if line.startswith("notification ")]
    if [a.rstrip(".") for a in announced] != [a.rstrip(".") for a in ANNOUNCED]:
        fail(f"the announcements were {announced}, not {ANNOUNCED}")
    ok(f"every change announced once, nothing else: {announced}")

    close("Form2", [])
    print(f"orca: the road passed in {int((time.monotonic() - STARTED) * 1000)} ms")


if __name__ == "__main__":
    main()
