#!/usr/bin/python3
"""The road of one typical use as a screen reader sees it: every control, label, view description
and message box is read from the accessibility bus (AT-SPI), and the buttons are pressed through
their press action, never with the mouse.

  atspi_road.py --run DIR --ready FILE --first A.jpg --second B.jpg [--errors] [--keys] [--drag] [--close-cmd CMD]
                [--shots DIR --screenshooter CMD --shotcheck PATH --scale N]

DIR is the program's working directory; FILE is made once the road listens, and the program is to be
started after that; the road puts A.jpg there as timg.jpg when it needs it.
--errors starts without timg.jpg and reads the message box "Load Image" then shows; --keys walks
the tab order with real keys and with --drag also presses "Select" with Space, draws a selection
with the mouse and removes it (xdotool); --close-cmd closes the dialog at the end and the main
window must take commands again. With --shots every step is also judged from screenshots of the
whole screen (for a compositor whose windows cannot be placed or captured one by one).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

ARGS = None
STARTED = time.monotonic()
EVENTS = []  # (event type, source name) of each description change
MARK = [0]  # the events before the last command
TIMES = "\u00d7"


def fail(why):
    print(f"atspi: FAIL: {why}", file=sys.stderr)
    sys.exit(1)


def ok(what):
    print(f"atspi: ok  {int((time.monotonic() - STARTED) * 1000):6d} ms  {what}", flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class Not:
    """A check's answer that it does not hold yet, with what it saw."""

    def __init__(self, saw):
        self.saw = saw

    def __bool__(self):
        return False

    def __repr__(self):
        return repr(self.saw)


def equal(get, wanted):
    def check():
        value = get()
        return True if value == wanted else Not(value)
    return check


def poll(seconds, what, check):
    """Runs check() until it returns something true; fails after `seconds` with its last answer."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        pump()
        try:
            result = check()
        except GLib.Error as error:  # the object went away or the bus was busy: try again
            result, last = None, str(error)
        if result:
            return result
        if isinstance(result, Not):
            last = result.saw
        if time.monotonic() > deadline:
            fail(f"{what}: not so after {seconds} s (last: {last!r})")
        time.sleep(0.05)


# ---- the tree ----------------------------------------------------------------------------------
def fresh(acc):
    """Reads go to the program, not to the client's cache, so that a change shows at once."""
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def the_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "procbench":
            app.set_cache_mask(Atspi.Cache.NONE)
            return app
    return None


def descendants(acc):
    for child in fresh(acc):
        if child is None:
            continue
        yield child
        yield from descendants(child)


def window(title):
    app = the_app()
    if app is None:
        return None
    for win in fresh(app):
        if win is not None and win.name == title:
            return win
    return None


def find(root, role, name=None):
    for acc in descendants(root):
        if acc.getRole() == role and (name is None or acc.name == name):
            return acc
    return None


def need(root, role, name):
    acc = find(root, role, name)
    if acc is None:
        fail(f"no {role} \"{name}\" under \"{root.name}\"")
    return acc


def labels(win):
    """The labels in the form's layout order: the first row, then the second."""
    return [fresh(acc).name for acc in descendants(win) if acc.getRole() == pyatspi.ROLE_LABEL]


def press(button):
    mark()
    action = button.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "click"):
        if wanted in names:
            if not action.doAction(names.index(wanted)):
                fail(f"\"{button.name}\" refused its {wanted} action")
            return
    fail(f"\"{button.name}\" has no press action, only {names}")


def description(acc):
    return fresh(acc).description


def focused(acc):
    return fresh(acc).getState().contains(pyatspi.STATE_FOCUSED)


def on_event(event):
    try:
        EVENTS.append((event.type, event.source.name))
    except Exception:
        pass


def mark():
    """Description changes count from here on."""
    pump()
    MARK[0] = len(EVENTS)


def announced(name):
    """A description change of the view `name` has come over the bus since the last command."""
    if any(n == name for _, n in EVENTS[MARK[0]:]):
        return True
    return Not(EVENTS[MARK[0]:])


def described(view, text, event=True):
    poll(20, f"\"{view.name}\" is described as \"{text}\"", equal(lambda: description(view), text))
    if event:
        poll(20, f"a description change of \"{view.name}\" to \"{text}\" is announced",
             lambda: announced(view.name))


# ---- screenshots (with --shots) ---------------------------------------------------------------------
SHOT_NO = [0]


def shot(name):
    """A screenshot of the whole screen as DIR/NAME.png."""
    before = set(os.listdir(ARGS.shots_tmp))
    subprocess.run(ARGS.screenshooter, shell=True, cwd=ARGS.shots_tmp, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    new = sorted(set(os.listdir(ARGS.shots_tmp)) - before)
    if len(new) != 1:
        fail(f"the screenshooter made {len(new)} files")
    path = os.path.join(ARGS.shots, name + ".png")
    shutil.move(os.path.join(ARGS.shots_tmp, new[0]), path)
    return path


def shotcheck(*args):
    result = subprocess.run([ARGS.shotcheck, *map(str, args)], capture_output=True, text=True)
    return result.returncode == 0, result.stdout.strip()


def shot_until(seconds, name, what, check):
    """Screenshots until check(path) holds."""
    def attempt():
        path = shot(name)
        return check(path)
    return poll(seconds, what, attempt)


# ---- the road ------------------------------------------------------------------------------------
def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--first", required=True)
    parser.add_argument("--second", required=True)
    parser.add_argument("--errors", action="store_true")
    parser.add_argument("--keys", action="store_true")
    parser.add_argument("--drag", action="store_true")
    parser.add_argument("--close-cmd")
    parser.add_argument("--shots")
    parser.add_argument("--screenshooter")
    parser.add_argument("--shotcheck")
    parser.add_argument("--scale", type=int, default=1)
    ARGS = parser.parse_args()
    if ARGS.shots:
        ARGS.shots_tmp = os.path.join(ARGS.shots, "new")
        os.makedirs(ARGS.shots_tmp, exist_ok=True)
    S = ARGS.scale
    timg = os.path.join(ARGS.run, "timg.jpg")

    # Listening before the program starts: a program that comes up while a listener registers may
    # miss it and never send the events.
    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-description")
    pump()
    with open(ARGS.ready, "w"):
        pass

    # ---- 1. start: every control with its role and name --------------------------------------------
    main_win = poll(30, "the program's window \"Form2\" is on the bus", lambda: window("Form2"))
    if main_win.getRole() != pyatspi.ROLE_FRAME:
        fail(f"\"Form2\" is a {main_win.getRoleName()}, not a frame")
    view = need(main_win, pyatspi.ROLE_IMAGE, "Main image")
    load = need(main_win, pyatspi.ROLE_PUSH_BUTTON, "Load Image")
    test_proc = need(main_win, pyatspi.ROLE_PUSH_BUTTON, "Test Proc")
    select = need(main_win, pyatspi.ROLE_PUSH_BUTTON, "Select")
    if labels(main_win) != ["lbl1"] * 8:
        fail(f"the labels read {labels(main_win)}")
    unnamed = [f"{a.getRoleName()}" for a in descendants(main_win) if not a.name]
    if unnamed:
        fail(f"controls without a name in the main window: {unnamed}")
    described(view, f"blank 785 {TIMES} 593, modern storage", event=False)
    ok(f"\"Form2\": image \"Main image\" ({description(view)}), three buttons, eight labels \"lbl1\"")

    # ---- 2. a missing picture: the message box is read out ----------------------------------------
    if ARGS.errors:
        if os.path.exists(timg):
            os.remove(timg)
        press(load)
        app = the_app()
        box = poll(30, "a message box appears", lambda: find(app, pyatspi.ROLE_ALERT))
        path = os.path.realpath(timg)
        expected = f"Cannot open file \"{path}\". No such file or directory."
        texts = [a.name for a in descendants(box) if a.getRole() == pyatspi.ROLE_LABEL and a.name]
        if expected not in texts and box.description != expected:
            fail(f"the message box reads {texts} / \"{box.description}\", expected \"{expected}\"")
        title = box.name
        if title != "procbench":
            fail(f"the message box is titled \"{title}\", expected \"procbench\"")
        press(need(box, pyatspi.ROLE_PUSH_BUTTON, "OK"))
        poll(30, "the message box has closed", lambda: find(the_app(), pyatspi.ROLE_ALERT) is None)
        described(view, f"blank 785 {TIMES} 593, modern storage", event=False)
        ok(f"\"Load Image\" without the picture: alert \"{title}\" reads \"{expected}\"; OK closed it")
    shutil.copyfile(ARGS.first, timg)

    # ---- 3. Load Image, by keys or by the press action ------------------------------------------------
    if ARGS.keys:
        poll(30, "the view has the focus at start", lambda: focused(view))
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        poll(30, "Tab moves the focus to \"Load Image\"", lambda: focused(load))
        mark()
        subprocess.run(["xdotool", "key", "space"], check=True)
    else:
        press(load)
    loaded = f"640 {TIMES} 480 picture, modern storage"
    described(view, loaded)
    how = "Tab and Space" if ARGS.keys else "its press action"
    if ARGS.shots:
        def shown(path):
            found, where = shotcheck("find", path, ARGS.first, S)
            return where if found else Not(where)
        where = shot_until(30, "loaded", "the picture is on the screen at 100 %", shown)
        px, py = map(int, where.split())
        ok(f"\"Load Image\" through {how}: \"{loaded}\"; on screen at {px},{py}, {S} screen pixels a pixel")
    else:
        ok(f"\"Load Image\" through {how}: \"{loaded}\" announced")
    if ARGS.keys:
        for target in (test_proc, select):
            subprocess.run(["xdotool", "key", "Tab"], check=True)
            poll(30, f"Tab moves the focus to \"{target.name}\"", lambda: focused(target))
        if ARGS.drag:
            # X hands the program its input in order: the drag below comes after this click.
            subprocess.run(["xdotool", "key", "space"], check=True)
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        poll(30, "Tab comes round to the view", lambda: focused(view))
        ok("the tab order is \"Main image\", \"Load Image\", \"Test Proc\", \"Select\" and round again")

    # ---- a drag with the mouse: one announcement when the button is let go, not one a move ----
    if ARGS.drag:  # "Select" has been pressed with Space above
        x, y, _, _ = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = x + (785 - 640) // 2, y + (593 - 480) // 2  # the picture's top-left pixel
        mark()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + 10), str(y + 20), "mousedown", "1",
                        *[a for i in range(1, 6) for a in ("mousemove", "--sync", str(x + 10 + 20 * i),
                                                           str(y + 20 + 10 * i))],
                        "mouseup", "1"], check=True)
        described(view, f"640 {TIMES} 480 picture, selection 100 {TIMES} 50 at 10, 20, modern storage")
        pump()
        count = sum(n == view.name for _, n in EVENTS[MARK[0]:])
        if count != 1:
            fail(f"the drag was announced {count} times")
        mark()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + 400), str(y + 400), "click", "1"], check=True)
        described(view, loaded)
        ok("a drag on the view is announced once, as the selection it made; a click removed it")

    # ---- 4. Test Proc: the labels and the dialog --------------------------------------------------------
    if ARGS.shots:
        before_dialog = shot("before-dialog")
    press(test_proc)
    dialog = poll(30, "the dialog \"Form3\" is on the bus", lambda: window("Form3"))
    poll(10, "the first label row reads 0, 640, 0, 480",
         equal(lambda: labels(main_win)[:4], ["0", "640", "0", "480"]))
    left = need(dialog, pyatspi.ROLE_IMAGE, "Modern storage")
    right = need(dialog, pyatspi.ROLE_IMAGE, "Legacy storage")
    noise1 = need(dialog, pyatspi.ROLE_PUSH_BUTTON, "leagcy(false) proc")
    noise2 = need(dialog, pyatspi.ROLE_PUSH_BUTTON, "leagcy(tue) proc")
    update = need(dialog, pyatspi.ROLE_PUSH_BUTTON, "update Main Image")
    described(left, f"blank 305 {TIMES} 377, modern storage", event=False)
    described(right, f"blank 305 {TIMES} 377, legacy storage", event=False)
    if not dialog.getState().contains(pyatspi.STATE_MODAL):
        fail("the dialog is not modal")
    unnamed = [f"{a.getRoleName()}" for a in descendants(dialog) if not a.name]
    if unnamed:
        fail(f"controls without a name in the dialog: {unnamed}")
    ok(f"\"Test Proc\": labels {labels(main_win)[:4]}; modal \"Form3\" with two blank views")
    if ARGS.shots:
        dialog_shot = shot_until(30, "dialog", "the dialog is on the screen",
                                 lambda p: p if shotcheck("diffbox", before_dialog, p)[0] else Not("no change"))

    # ---- 5. noise on both views -----------------------------------------------------------------
    noisy = f"305 {TIMES} 377 picture"
    press(noise1)
    described(left, noisy + ", modern storage")
    if ARGS.shots:
        def left_noise(path):
            found, box = shotcheck("diffbox", dialog_shot, path)
            if not found:
                return Not(box)
            x, y, w, h = map(int, box.split())
            if (w, h) != (305 * S, 377 * S):
                return Not(box)
            grey, why = shotcheck("grey", path, x, y, w, h, 150)
            return (path, x, y) if grey else Not(why)
        noise_shot, lx, ly = shot_until(30, "noise-left", "the left view is grey noise", left_noise)
    ok(f"\"leagcy(false) proc\": \"{description(left)}\" announced")

    # "Load Image" on the main window is blocked while the dialog is open: a press through the bus
    # must not load the other picture.
    shutil.copyfile(ARGS.second, timg)
    press(load)
    press(noise2)
    described(right, noisy + ", legacy storage")
    if ARGS.shots:
        def right_noise(path):
            found, box = shotcheck("diffbox", noise_shot, path)
            if not found:
                return Not(box)
            x, y, w, h = map(int, box.split())
            if (x, y, w, h) != (lx + 311 * S, ly, 305 * S, 377 * S):
                return Not(box)
            grey, why = shotcheck("grey", path, x, y, w, h, 150)
            return path if grey else Not(why)
        noise_shot = shot_until(30, "noise", "the right view is grey noise beside the left one", right_noise)
    if description(view) != loaded:
        fail(f"\"Load Image\" ran behind the modal dialog: the view is \"{description(view)}\"")
    ok(f"\"leagcy(tue) proc\": \"{description(right)}\"; \"Load Image\" behind the dialog did nothing")

    # ---- 6. update Main Image -----------------------------------------------------------------------
    press(update)
    poll(10, "the second label row reads 0, 640, 0, 480",
         equal(lambda: labels(main_win), ["0", "640", "0", "480"] * 2))
    if description(view) != loaded:
        fail(f"the main view is described as \"{description(view)}\" after the copy")
    if ARGS.shots:
        # The left view's noise lands in the picture's top-left 305 x 377 pixels, the rest stays.
        def updated(path):
            same, why = shotcheck("match", path, px, py, noise_shot, lx, ly, 305 * S, 377 * S, 0)
            if not same:
                return Not(why)
            same, why = shotcheck("match", path, px, py, noise_shot, px, py, 640 * S, 480 * S, 0,
                                  "--except", px, py, 305 * S, 377 * S)
            return same or Not(why)
        shot_until(30, "updated", "the main picture holds the left view's noise in its corner", updated)
    ok(f"\"update Main Image\": labels {labels(main_win)[4:]}")

    # ---- 7. the dialog closes; the main window takes commands again ---------------------------------
    if ARGS.close_cmd:
        subprocess.run(ARGS.close_cmd, shell=True, check=True)
        poll(30, "the dialog has left the bus", lambda: window("Form3") is None)
        press(load)
        described(view, f"400 {TIMES} 300 picture, modern storage")
        ok(f"the dialog closed; \"Load Image\" works again: \"{description(view)}\"")

    print(f"atspi: the road passed in {int((time.monotonic() - STARTED) * 1000)} ms")


if __name__ == "__main__":
    main()
