#!/usr/bin/env python3
"""Leaving Kelvo while a search waits for a folder that never answers.

The first search path is a folder of the hostile file system (hostile_fs) whose
listing never comes back, as on a hung network mount; the second is a plain
folder. The built program runs under a real X server, driven with xdotool as in
e2e_test.py. A search is started and, once one of the program's threads waits
in the file system, the program is left: with the exit button, and in a second
run with the window's close box. Either way the process must be gone within a
second, with the query stored.

Usage: hung_listing_test.py <kelvo binary> <hostile_fs binary>
Exit code 77: Xvfb, xdotool, import or FUSE is missing (skipped).
"""

import ctypes
import ctypes.util
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_test import (COMBO1, COMMAND3, COMMAND4, SKIP, Display, Failure, Kelvo, expect, missing_tools, read_settings,
                      run_in_fresh_folder, wait_for)

QUERY = "387-123"
ENDS_WITHIN = 1.0  # seconds from the click to the process being gone


class HostileFs:
    """hostile_fs mounted on a folder of its own; unmounted and killed at the end,
    which lets every call still waiting in it return."""

    def __init__(self, binary, mount_point, options):
        self.mount_point = mount_point
        os.makedirs(mount_point)
        self.daemon = subprocess.Popen([binary, "-f", "-o", options, mount_point],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.mounted = wait_for("the FUSE mount", self._mounted, limit=10.0) == "mounted"

    def _mounted(self):
        if self.daemon.poll() is not None:
            self.error = self.daemon.stderr.read().decode(errors="replace").strip()
            return "failed"
        with open("/proc/self/mountinfo") as table:
            return "mounted" if any(line.split(" ")[4] == self.mount_point for line in table) else None

    def close(self):
        subprocess.run(["fusermount3", "-u", "-z", self.mount_point], capture_output=True)
        if self.daemon.poll() is None:
            self.daemon.kill()
            self.daemon.wait()
        os.rmdir(self.mount_point)


def fuse_missing():
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is missing or not usable"
    if shutil.which("fusermount3") is None:
        return "fusermount3 is missing (Debian package fuse3)"
    return None


def waits_in_fuse(pid):
    """True when a thread of the process waits for an answer of a FUSE server."""
    for wchan in glob.glob("/proc/%d/task/*/wchan" % pid):
        try:
            with open(wchan) as f:
                if f.read().strip() == "request_wait_answer":
                    return True
        except OSError:
            pass
    return False


def close_box(display, window):
    """What the close box sends: WM_DELETE_WINDOW, there being no window manager to send it."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.name.encode())
    if not connection:
        raise Failure("cannot open the display " + display.name)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def leave_during_hung_search(display, program, home, log, settings, how):
    kelvo = Kelvo(display, program, home, log)
    try:
        kelvo.wait_until_shown()
        kelvo.type_into(COMBO1, QUERY + "-" + how)
        kelvo.click(COMMAND3)
        wait_for("the search to wait for the hung folder", lambda: waits_in_fuse(kelvo.process.pid))
        start = time.monotonic()
        if how == "exit":
            kelvo.click(COMMAND4)
        else:
            close_box(display, kelvo.window)
        try:
            code = kelvo.process.wait(10.0)
        except subprocess.TimeoutExpired:
            raise Failure("the process did not end within 10 s after the %s" % how)
        took = time.monotonic() - start
        expect(took < ENDS_WITHIN, "the process took %.2f s to end after the %s" % (took, how))
        expect(code == 0, "the program ended with exit code %d after the %s" % (code, how))
        stored = read_settings(settings).get("combo1.Text")
        expect(stored == QUERY + "-" + how, "after the %s the stored query is %r" % (how, stored))
    finally:
        kelvo.kill()


def run(program_binary, fuse_binary, root):
    program_dir = os.path.join(root, "programm")
    home = os.path.join(root, "home")
    archive = os.path.join(root, "archiv")
    for folder in (program_dir, home, os.path.join(home, "run"), archive):
        os.makedirs(folder, mode=0o700)
    with open(os.path.join(archive, QUERY + "-05.dwg"), "w") as f:
        f.write("Zeichnung 05\n")
    program = os.path.join(program_dir, "kelvo")
    shutil.copy2(program_binary, program)
    settings = os.path.join(home, ".config", "Kelvo", "Kelvo.conf")

    fs = HostileFs(fuse_binary, os.path.join(root, "server"), "hang_list")
    if not fs.mounted:
        fs.close()
        print("skipped: FUSE cannot mount here: %s" % fs.error)
        return SKIP
    display = None
    log = open(os.path.join(root, "kelvo.log"), "w")
    try:
        with open(os.path.join(program_dir, "suchpfad.txt"), "w") as f:
            f.write(os.path.join(fs.mount_point, "hang") + "\n" + archive + "\n")
        display = Display()
        for how in ("exit", "close box"):
            leave_during_hung_search(display, program, home, log, settings, how)
    finally:
        if display:
            display.close()
        log.close()
        fs.close()
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    missing = missing_tools()
    if missing:
        print("skipped: %s not installed" % missing)
        return SKIP
    why = fuse_missing()
    if why:
        print("skipped: FUSE cannot mount here: " + why)
        return SKIP
    program, fuse = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    return run_in_fresh_folder("kelvo-hung-", lambda root: run(program, fuse, root))


if __name__ == "__main__":
    sys.exit(main())
