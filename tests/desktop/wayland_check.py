#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole job under Wayland (see test_wayland.sh, which provides the X server and D-Bus).

1. weston with its X11 back end (a seat with keyboard and pointer): a one-off run with presets
   and the password from the command line encrypts the files and ends with status 0;
2. the same compositor: decrypting without a password shows the password dialog, the password is
   typed on the compositor's keyboard, the files come back as they were;
3. weston without a seat (headless): the password dialog paints without crashing, Cancel ends
   the run and the window then ends with the status of a cancelled prompt.
Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""
import filecmp
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_support import TIMEOUT, check, find, finish, press, private_home, pyatspi, wait_for, walk, window  # noqa: E402

PASSWORD = "correct-horse-7"
FILES = {"a.txt": "first file\n", "sub/b.txt": "second file\n" * 100}


class Compositor:
    """weston on a private socket; waits for the socket, ends with the object."""

    def __init__(self, env, backend, name):
        self.socket = os.path.join(env["XDG_RUNTIME_DIR"], name)
        self.log = os.path.join(env["HOME"], name + ".log")
        args = ["weston", f"--backend={backend}", "--use-pixman", f"--socket={name}", "--idle-time=0",
                "--no-config", f"--log={self.log}"]
        if backend.startswith("x11"):
            args += ["--width=1024", "--height=768"]
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.ok = wait_for(lambda: os.path.exists(self.socket) or self.proc.poll() is not None,
                           f"weston ({backend}) to listen") and self.proc.poll() is None
        if not self.ok:
            check(False, f"weston ({backend}) runs; its log:\n" + open(self.log, errors="replace").read()[-2000:])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def run_quarzel(program, env, args, log):
    """The program with its messages in a log of its own, shown when a check of it fails."""
    run_quarzel.log = os.path.join(env["HOME"], log)
    with open(run_quarzel.log, "w") as out:
        return subprocess.Popen([program] + args, env=env, cwd=env["HOME"], stdout=out, stderr=subprocess.STDOUT)


def show_log():
    with open(run_quarzel.log, errors="replace") as f:
        text = f.read()[-3000:]
    if text:
        print("     the program said:\n" + "\n".join("     | " + line for line in text.splitlines()))


def wait_end(proc, what):
    try:
        rc = proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        check(False, f"{what}: the program ends")
        show_log()
        return None
    if not check(rc >= 0, f"{what}: the program ended by itself (status {rc}, not a signal)"):
        show_log()
    return rc


def focused_password_field(dialog):
    return any(a.getRoleName() == "password text" and a.getState().contains(pyatspi.STATE_FOCUSED) for a in walk(dialog))


def same_tree(a, b):
    for rel in FILES:
        if not (os.path.isfile(os.path.join(b, rel)) and filecmp.cmp(os.path.join(a, rel), os.path.join(b, rel), False)):
            return False
    return True


def main():
    program = os.path.abspath(sys.argv[1])
    home, env = private_home()
    src, enc, dec = (os.path.join(home, d) for d in ("src", "enc", "dec"))
    for rel, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "w") as f:
            f.write(text)
    wl = dict(env, QT_QPA_PLATFORM="wayland")

    with Compositor(env, "x11-backend.so", "wayland-quarzel") as weston:
        if not weston.ok:
            return
        wl["WAYLAND_DISPLAY"] = "wayland-quarzel"
        # 1. Presets and the password from the command line: no dialog, the window closes.
        proc = run_quarzel(program, wl, ["-e", f"-p:{PASSWORD}", f"-s:{src}", f"-o:{enc}", "-r", "*.*"], "encrypt.log")
        check(wait_end(proc, "one-off encryption") == 0, "one-off encryption: status 0")
        check(all(os.path.isfile(os.path.join(enc, rel + ".cry")) for rel in FILES), "one-off encryption: containers written")

        # 2. The password dialog, typed into on the compositor's keyboard.
        proc = run_quarzel(program, wl, ["-d", f"-s:{enc}", f"-o:{dec}", "-r", "*.cry"], "decrypt.log")
        dialog = wait_for(lambda: window(proc.pid, "Encryption password"), "the password dialog under Wayland")
        if dialog:
            # The keys go to weston's window on the X server and from there to the focused field.
            wait_for(lambda: focused_password_field(dialog), "the focus in the password field")
            subprocess.run(["xdotool", "type", "--delay", "20", PASSWORD], check=True)
            subprocess.run(["xdotool", "key", "Return"], check=True)
        check(wait_end(proc, "decryption with the dialog") == 0, "decryption with the dialog: status 0")
        check(same_tree(src, dec), "decryption with the dialog: the files are back as they were")

    # 3. No seat: the dialog paints, and Cancel ends the run.
    shutil.rmtree(dec, ignore_errors=True)
    with Compositor(env, "headless-backend.so", "wayland-seatless") as weston:
        if not weston.ok:
            return
        wl["WAYLAND_DISPLAY"] = "wayland-seatless"
        proc = run_quarzel(program, wl, ["-d", f"-s:{enc}", f"-o:{dec}", "-r", "*.cry"], "seatless.log")
        # A crash ends the wait at once.
        wait_for(lambda: proc.poll() is not None or window(proc.pid, "Encryption password"),
                 "the password dialog without a seat, or the program's end")
        dialog = window(proc.pid, "Encryption password") if proc.poll() is None else None
        if not check(dialog is not None, "the password dialog without a seat is shown"):
            show_log()
        if dialog:
            cancel = find(dialog, "push button", "Cancel")
            check(cancel is not None, "the dialog's Cancel button")
            if cancel is not None and proc.poll() is None:
                press(cancel)
                # A cancelled prompt keeps the window open on its result; Quit ends it.
                main_window = wait_for(lambda: window(proc.pid, "File encryption"), "the window after the cancelled prompt")
                quit_button = find(main_window, "push button", "Quit") if main_window else None
                if quit_button is not None:
                    try:
                        press(quit_button)
                    except Exception:  # the program may end before it answers
                        pass
        rc = wait_end(proc, "the seatless compositor")
        check(rc == 2, f"the seatless compositor: status 2 of a cancelled prompt ({rc})")
        check(not os.path.exists(dec) or not os.listdir(dec), "the seatless compositor: nothing decrypted")


if __name__ == "__main__":
    main()
    finish("Wayland")
