# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared pieces of the desktop checks: AT-SPI lookups, polling with a timeout, the program's
private environment and a tally of checks."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib
    import pyatspi
except (ImportError, ValueError) as e:
    print(f"SKIP: python3-pyatspi is not installed ({e})")
    sys.exit(77)

TIMEOUT = 60.0  # generous: a loaded machine starts a program and its accessibility slowly
failures = []

# Their children are cells, rows of data rather than controls.
VIEWS = ("tree", "tree table", "table", "list")


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def pump():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def wait_for(pred, what, timeout=TIMEOUT):
    """Polls pred (dispatching AT-SPI events meanwhile) until it gives a true value."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            value = pred()
        except Exception:  # objects come and go while a window is built
            value = None
        if value:
            print(f"ok   {what}")
            return value
        time.sleep(0.05)
    check(False, f"waited {timeout:.0f} s for {what}")
    return None


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    if acc.getRoleName() in VIEWS:
        return
    for i in range(acc.childCount):
        yield from walk(acc.getChildAtIndex(i), depth + 1)


def find(root, role, name):
    for a in walk(root):
        if a.getRoleName() == role and a.name == name:
            return a
    return None


def window(pid, title):
    """The program's top-level window of that title, while it is shown."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        for w in app:
            if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
    return None


def press(acc):
    """The control's own action; not for buttons that open a modal dialog (see click)."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def click(acc):
    """A real click at the control's place on the screen, for buttons that open a modal dialog
    (an AT-SPI action would wait for the dialog to close before it answers)."""
    x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


def quit_and_end(proc, quit_button, timeout=TIMEOUT):
    """Quit by a real click; the program must end, and is ended when it does not."""
    try:
        if quit_button is not None:
            click(quit_button)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                check(False, "the program ends on Quit")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def private_home():
    """A fresh home with its XDG folders, and the environment that points the program there;
    removed when the check ends."""
    home = tempfile.mkdtemp(prefix="quarzel-desktop-")
    atexit.register(shutil.rmtree, home, True)
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(os.path.join(home, ".local/share"))
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_RUNTIME_DIR=runtime,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", LANGUAGE="en", LC_ALL="C.UTF-8")
    for name in ("QT_SCALE_FACTOR", "QT_IM_MODULE", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
        env.pop(name, None)
    return home, env


def finish(name):
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print(f"all {name} checks passed")
    sys.exit(0)
