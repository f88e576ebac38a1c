#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader sees of the real window, read over AT-SPI.

Runs inside a D-Bus session and an X server (see test_atspi.sh): starts quarzel on the xcb
platform with accessibility on, then checks names and roles of the main window and the directory
picker, that a new status text arrives as a name change of the status bar, and that after a run
the progress bar carries the count and the status bar the summary.
Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import check, click, find, finish, press, private_home, pyatspi, quit_and_end, wait_for, walk, window  # noqa: E402


def expect_controls(root, table, where):
    for role, name in table:
        check(find(root, role, name) is not None, f"{where}: {role} named {name!r}")


def main():
    program = os.path.abspath(sys.argv[1])
    home, env = private_home()
    env["QT_QPA_PLATFORM"] = "xcb"
    names = []

    def on_name(event):
        try:
            names.append((event.source.getRoleName(), event.source.name))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    proc = subprocess.Popen([program], env=env, cwd=home)
    main_window = None
    try:
        main_window = wait_for(lambda: window(proc.pid, "File encryption"), "the main window over AT-SPI")
        if not main_window:
            return
        check(main_window.getRoleName() == "frame", f"main window is a frame ({main_window.getRoleName()})")
        # Every part of the window is there once the last control is.
        wait_for(lambda: find(main_window, "status bar", "Status"), "the status line")
        expect_controls(main_window, [
            ("radio button", "Encrypt files"), ("radio button", "Decrypt files"),
            ("push button", "Select source directory"), ("push button", "Select files"),
            ("push button", "Select destination directory"), ("push button", "About the program"),
            ("push button", "Start"), ("push button", "Quit"),
            ("check box", "Insert file date and attribute"), ("check box", "Compress files"),
            ("check box", "Recurse subdirectories"),
            ("progress bar", "Progress"), ("progress bar", "Current file"), ("status bar", "Status"),
        ], "main window")
        status = find(main_window, "status bar", "Status")
        if status is not None:
            check(status.getState().contains(pyatspi.STATE_FOCUSABLE), "the status line takes the focus")

        # Start with nothing to do: the status line's new text is announced as its new name.
        start = find(main_window, "push button", "Start")
        if start is not None:
            press(start)
            wait_for(lambda: ("status bar", "Nothing to do!") in names,
                     "the status bar's name change to 'Nothing to do!'")

        # The picker: its views named, its roots a choice of one.
        source = find(main_window, "push button", "Select source directory")
        if source is not None:
            click(source)
            picker = wait_for(lambda: window(proc.pid, "Directory with files to be encrypted"), "the picker")
            if picker:
                wait_for(lambda: find(picker, "push button", "Cancel"), "the picker's buttons")
                expect_controls(picker, [
                    ("radio button", "Desktop"), ("radio button", "Documents"),
                    ("radio button", "Computer"), ("radio button", "Network"),
                    ("push button", "One folder up"), ("push button", "Create new folder"),
                ], "picker")
                tree = next((a for a in walk(picker) if a.name == "Folders"), None)
                check(tree is not None and tree.getRoleName() in ("tree", "tree table"),
                      "picker: folder tree named 'Folders' (%s)" % (tree.getRoleName() if tree else "missing"))
                computer = find(picker, "radio button", "Computer")
                if computer is not None:
                    check(computer.getState().contains(pyatspi.STATE_CHECKED), "picker: Computer is the chosen root")
                click(find(picker, "push button", "Cancel"))
                # The picker is kept for the next time, hidden.
                wait_for(lambda: not picker.getState().contains(pyatspi.STATE_SHOWING), "the picker to close")
    finally:
        quit_and_end(proc, find(main_window, "push button", "Quit") if main_window else None)


def counted_run():
    """A run of two files that keeps the window open: the progress bar carries the count and the
    status bar the summary."""
    program = os.path.abspath(sys.argv[1])
    home, env = private_home()
    env["QT_QPA_PLATFORM"] = "xcb"
    src = os.path.join(home, "src")
    os.makedirs(src)
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(src, name), "w") as f:
            f.write(name)
    args = ["-e", "-p:correct-horse-7", f"-s:{src}", f"-o:{os.path.join(home, 'out')}", "-w", "*.txt"]
    proc = subprocess.Popen([program] + args, env=env, cwd=home)
    main_window = None
    try:
        main_window = wait_for(lambda: window(proc.pid, "File encryption"), "the window of a run that waits")
        if not main_window:
            return
        summary = wait_for(lambda: find(main_window, "status bar", " 2 file(s) encrypted"), "the summary in the status bar")
        bar = find(main_window, "progress bar", "Progress")
        check(bar is not None and bar.description == "2 / 2",
              "the progress bar carries the count (%r)" % (bar.description if bar else None))
    finally:
        quit_and_end(proc, find(main_window, "push button", "Quit") if main_window else None)


if __name__ == "__main__":
    main()
    counted_run()
    finish("AT-SPI")
