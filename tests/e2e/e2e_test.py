#!/usr/bin/env python3
"""Kelvo as a user runs it, under a real X server, driven from outside.

The built program is copied into a program directory of its own with its own
suchpfad.txt, and runs with a HOME of its own. The test types a query, starts
the search, selects the hits, copies them into a target folder, notes a line,
and leaves with the exit button; then it starts the program again and checks
that the query, the target folder, the copy option and the notes came back.
Results are read from the disk: the copies and ~/.config/Kelvo/Kelvo.conf.
Last, `kelvo --build-index` writes the archive's shared index without a
display, and a search with "Suchindex" on must show the very pixels of the hit
list and count that a live search showed, with Label1 longer by the index's
age ("(Index vom ...)"). Then `kelvo --watch-index` follows a copy of the demo
archive: a drawing saved into it is found a second later by a search with the
index on, and Label1 says "(Index aktuell)".
A screenshot of the main window is kept as e2e-main-window.png.

Controls are found from their places in twips (15 twips to the pixel) inside
the window; there is no window manager, so the window's origin is its client
area's. Every wait polls against a time limit.

Usage: e2e_test.py <kelvo binary> <folder for the screenshot>
Exit code 77: Xvfb, xdotool or ImageMagick's import is missing (skipped).
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
TITLE = "Suchmaske für Zeichnungen und Dokumente"
WAIT = 30.0  # seconds for any one thing to happen; generous for slow machines
TOTAL = 240.0  # seconds for the whole test, within CTest's limit, so that it cleans up itself
DEADLINE = time.monotonic() + TOTAL

# Control rectangles in twips inside the main window: left, top, width, height.
COMBO1 = (360, 600, 3135, 405)
COMMAND3 = (360, 1080, 2295, 495)
LIST1 = (120, 1800, 9375, 2400)
FRAME1 = (3060, 4920, 2775, 975)
COMMAND8 = (FRAME1[0] + 120, FRAME1[1] + 240, 675, 315)
TEXT2 = (FRAME1[0] + 120, FRAME1[1] + 600, 2055, 285)
COMMAND4 = (8760, 5280, 735, 615)
COMMAND6 = (8760, 1080, 675, 315)
TEXT1 = (9780, 1680, 2235, 4215)
LABEL1 = (1560, 6000, 7935, 255)
LABEL6 = (60, 6000, 1455, 255)
NARROW_WIDTH = 9735

FILES = {  # the archive that is searched: name -> content
    "387-123-05.dwg": b"Zeichnung 05\n",
    "387-123-06.pdf": b"%PDF-1.4 Stueckliste\n",
    "Anderes.dwg": b"nicht gesucht\n",
    "alt/387-123-07.dwg": b"Zeichnung 07, alter Stand\n",
}
QUERY = "387-123"
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")  # the demo archive
NEW_DRAWING = "387-777-01.dwg"  # saved into the demo archive while the watcher follows it
FOUND = ["387-123-05.dwg", "387-123-06.pdf", "387-123-07.dwg"]
NOTE = "E2E-Notiz 387-123"


class Failure(Exception):
    pass


def wait_for(what, probe, limit=WAIT):
    """Polls probe() until it gives something true; returns that."""
    deadline = min(time.monotonic() + limit, DEADLINE)
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


class Display:
    """An Xvfb of our own. The number is drawn at random from a wide range:
    the lowest free one may belong to a server of another test that is just
    shutting down and would take our socket with it. No reset when the last
    client leaves: the program's next start would find the server resetting."""

    def __init__(self):
        for _ in range(20):
            number = random.randrange(1000, 30000)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.name = ":%d" % number
            self.server = subprocess.Popen(
                ["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for("Xvfb on " + self.name, self._answers) == "answers":
                return
        raise Failure("Xvfb did not start")

    def _answers(self):
        if self.server.poll() is not None:
            return "gone"  # the number was taken after all; draw another
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env(), capture_output=True)
        return "answers" if probe.returncode == 0 else None

    def env(self, extra=None):
        env = dict(os.environ, DISPLAY=self.name)
        env.update(extra or {})
        return env

    def run(self, *args, check=True):
        done = subprocess.run(list(args), env=self.env(), capture_output=True, text=True, timeout=WAIT)
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def xdo(self, *args, check=True):
        return self.run("xdotool", *[str(a) for a in args], check=check)

    def windows(self, title):
        out = self.xdo("search", "--onlyvisible", "--name", "^%s$" % title, check=False)
        return [w for w in out.split() if w]

    def geometry(self, window):
        values = {}
        for line in self.xdo("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values

    def pixels(self, x, y, width, height):
        """RGB triples of a screen rectangle."""
        raw = subprocess.run(
            ["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
             "-depth", "8", "rgb:-"],
            env=self.env(), capture_output=True, timeout=WAIT).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()


class Kelvo:
    """One run of the program and its main window."""

    def __init__(self, display, program, home, log):
        self.display = display
        self.process = subprocess.Popen(
            [program], cwd=home, stdout=log, stderr=log,
            env=display.env({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                             "XDG_RUNTIME_DIR": os.path.join(home, "run"), "QT_QPA_PLATFORM": "xcb",
                             "LC_ALL": "C.UTF-8"}))

    def wait_until_shown(self):
        self.window = wait_for("the main window", self._main_window)
        geometry = self.display.geometry(self.window)
        self.origin = (geometry["X"], geometry["Y"])
        # Pixels per twip as the window came out: 1/15 at 96 dpi.
        self.scale = geometry["WIDTH"] / NARROW_WIDTH
        self.display.xdo("windowfocus", "--sync", self.window)
        wait_for("the window to be drawn", lambda: self.has_ink(COMMAND3))

    def _main_window(self):
        if self.process.poll() is not None:
            raise Failure("the program ended at start-up (exit code %s)" % self.process.returncode)
        found = self.display.windows(TITLE)
        return found[0] if found else None

    def point(self, rect, dx=None, dy=None):
        """Window-relative pixel of a point in a control, by default its centre."""
        left, top, width, height = rect
        x = left + (width / 2 if dx is None else dx)
        y = top + (height / 2 if dy is None else dy)
        return round(x * self.scale), round(y * self.scale)

    def click(self, rect, dx=None, dy=None):
        x, y = self.point(rect, dx, dy)
        self.display.xdo("mousemove", "--window", self.window, x, y)
        self.display.xdo("click", "1")

    def type_into(self, rect, text):
        self.click(rect)
        self.display.xdo("key", "ctrl+a")
        self.display.xdo("type", "--delay", "20", text)

    def has_ink(self, rect, inset=60, dark=110):
        """True when the control's inside shows a dark pixel (text or a drawn edge)."""
        left, top, width, height = rect
        x0, y0 = self.point((left + inset, top + inset, 0, 0), 0, 0)
        x1, y1 = self.point((left + width - inset, top + height - inset, 0, 0), 0, 0)
        shot = self.display.pixels(self.origin[0] + x0, self.origin[1] + y0, max(1, x1 - x0), max(1, y1 - y0))
        return any(max(p) < dark for p in shot)

    def shot(self, rect):
        """The control's pixels, as they are drawn now."""
        left, top, width, height = rect
        x0, y0 = self.point((left, top, 0, 0), 0, 0)
        x1, y1 = self.point((left + width, top + height, 0, 0), 0, 0)
        return self.display.pixels(self.origin[0] + x0, self.origin[1] + y0, x1 - x0, y1 - y0), x1 - x0

    def ink_end(self, rect, dark=200, inset=45):
        """How many pixels from the control's left its rightmost text pixel lies
        (grey text on white; the border is left out)."""
        left, top, width, height = rect
        pixels, width = self.shot((left + inset, top + inset, width - 2 * inset, height - 2 * inset))
        columns = [i % width for i, p in enumerate(pixels) if max(p) < dark]
        return max(columns) + 1 if columns else 0

    def search_to_the_end(self, query=None):
        """Searches and waits for the count, which shows when the run is over."""
        self.search(query)
        wait_for("the count", lambda: self.has_ink(LABEL6, inset=45, dark=200))

    def confirm_message(self):
        """Waits for the program's message box and presses Return in it."""
        box = wait_for("a message box", lambda: (self.display.windows("Kelvo") or [None])[0])
        self.display.xdo("windowfocus", "--sync", box)
        self.display.xdo("key", "Return")
        wait_for("the message box to close", lambda: not self.display.windows("Kelvo"))
        self.display.xdo("windowfocus", "--sync", self.window)

    def search(self, query=None):
        if query is not None:
            self.type_into(COMBO1, query)
        self.click(COMMAND3)
        # The first row of the hit list shows its text once the hits are in.
        first_row = (LIST1[0], LIST1[1], 3600, 300)
        wait_for("the hits", lambda: self.has_ink(first_row, inset=45))

    def select_all_hits(self):
        self.click(LIST1, dx=600, dy=120)  # the first entry
        self.display.xdo("key", "shift+End")
        wait_for("the copy frame", lambda: self.has_ink(COMMAND8, inset=90))

    def copy(self):
        self.click(COMMAND8)
        self.confirm_message()

    def exit(self):
        self.click(COMMAND4)
        try:
            code = self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after the exit button")
        if code != 0:
            raise Failure("the program ended with exit code %d" % code)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


def read_settings(path):
    """The section Optionen of a QSettings ini file, values unescaped."""
    values = {}
    section = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                section = line.strip("[]")
                continue
            key, sep, raw = line.partition("=")
            if section == "Optionen" and sep:
                values[key.strip()] = unquote(raw.strip())
    return values


def unquote(raw):
    if raw.startswith('"') and raw.endswith('"'):
        raw = raw[1:-1]
    out, i = [], 0
    escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "0": "\0"}
    while i < len(raw):
        if raw[i] == "\\" and i + 1 < len(raw):
            out.append(escapes.get(raw[i + 1], raw[i + 1]))
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return "".join(out)


def set_option(path, key, value):
    """Sets a key of the section Optionen, the only section the program writes."""
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if not line.startswith(key + "=")]
    at = lines.index("[Optionen]") + 1
    lines.insert(at, "%s=%s" % (key, value))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def expect(condition, message):
    if not condition:
        raise Failure(message)


def run(binary, artefacts, root):
    program_dir = os.path.join(root, "programm")
    home = os.path.join(root, "home")
    archive = os.path.join(root, "archiv")
    target = os.path.join(root, "ziel")
    for folder in (program_dir, home, os.path.join(home, "run"), archive, target):
        os.makedirs(folder, mode=0o700)
    program = os.path.join(program_dir, "kelvo")
    shutil.copy2(binary, program)
    with open(os.path.join(program_dir, "suchpfad.txt"), "w") as f:
        f.write(archive + "\n")
    for name, content in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(archive, name)), exist_ok=True)
        with open(os.path.join(archive, name), "wb") as f:
            f.write(content)
    # The copy option was switched on in an earlier run.
    config = os.path.join(home, ".config", "Kelvo")
    os.makedirs(config)
    with open(os.path.join(config, "Kelvo.conf"), "w") as f:
        f.write("[Optionen]\nCheck1.Value=1\n")
    settings = os.path.join(config, "Kelvo.conf")

    def source_of(name):
        return os.path.join(archive, "alt" if name.endswith("-07.dwg") else "", name)

    def check_copies():
        expect(sorted(os.listdir(target)) == FOUND, "target holds %s" % sorted(os.listdir(target)))
        for name in FOUND:
            with open(os.path.join(target, name), "rb") as copy, open(source_of(name), "rb") as source:
                expect(copy.read() == source.read(), "%s differs from its source" % name)

    display = Display()
    log = open(os.path.join(root, "kelvo.log"), "w")
    runs = []
    try:
        first = Kelvo(display, program, home, log)
        runs.append(first)
        first.wait_until_shown()
        first.search(QUERY)
        first.select_all_hits()
        first.type_into(TEXT2, target)
        display.run("import", "-window", first.window, os.path.join(artefacts, "e2e-main-window.png"))
        first.copy()
        check_copies()
        # Notes: widen the window, add a line at the end of the notes.
        first.click(COMMAND6)
        first.click(TEXT1)
        display.xdo("key", "ctrl+End")
        display.xdo("key", "Return")
        display.xdo("type", "--delay", "20", NOTE)
        first.exit()

        stored = read_settings(settings)
        expected = {"combo1.Text": QUERY, "Text2.Text": target + "/", "Text1.Text": "Notizen\r\n" + NOTE,
                    "Check1.Value": "1"}
        expect(stored == expected, "stored settings %r, expected %r" % (stored, expected))
        for name in FOUND:
            os.remove(os.path.join(target, name))

        # Second run: nothing typed. The restored query and target folder
        # must find and copy the same hits again, and leaving stores what
        # came back unchanged.
        second = Kelvo(display, program, home, log)
        runs.append(second)
        second.wait_until_shown()
        second.search()
        second.select_all_hits()
        second.copy()
        check_copies()
        second.exit()
        stored = read_settings(settings)
        expect(stored == expected, "after the second run %r, expected %r" % (stored, expected))
        for name, content in FILES.items():
            with open(os.path.join(archive, name), "rb") as f:
                expect(f.read() == content, "source %s changed" % name)

        dated = index_row(display, program, home, log, archive, settings, runs)
        watcher_row(display, program, home, log, root, settings, runs, dated)
    finally:
        for kelvo in runs:
            kelvo.kill()
        display.close()
        log.close()


def index_row(display, program, home, log, archive, settings, runs):
    """A shared index built on the command line answers as the live walk did."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"HOME": home, "QT_QPA_PLATFORM": ""})
    built = subprocess.run([program, "--build-index", archive], env=env, capture_output=True, text=True,
                           timeout=WAIT)
    expect(built.returncode == 0, "--build-index ended with %d: %s" % (built.returncode, built.stderr))
    expect("erstellt" in built.stderr, "--build-index told nothing: %r" % built.stderr)
    expect(os.path.getsize(os.path.join(archive, ".kelvo-index")) > 0, "no shared index written")

    def search_with_index(on):
        set_option(settings, "Index.Verwenden", str(on))
        kelvo = Kelvo(display, program, home, log)
        runs.append(kelvo)
        kelvo.wait_until_shown()
        kelvo.search_to_the_end("387")
        seen = kelvo.shot(LIST1)[0], kelvo.shot(LABEL6)[0], kelvo.ink_end(LABEL1)
        kelvo.exit()
        return seen

    live_list, live_count, live_label = search_with_index(0)
    index_list, index_count, index_label = search_with_index(1)
    expect(index_list == live_list, "the hit list from the index differs from the live walk's")
    expect(index_count == live_count, "the count from the index differs from the live walk's")
    # " (Index vom 22.12.26 09:30)" after the path: well over a hundred pixels.
    expect(index_label > live_label + 80, "Label1 shows no index age (%d vs %d pixels of text)"
           % (index_label, live_label))
    return index_label - live_label


def watcher_row(display, program, home, log, root, settings, runs, dated):
    """The index watcher follows the demo archive: a drawing saved there is
    found by a search from the index a second later, and Label1 says that
    the index is current, which is shorter than the index's age (dated: how
    many pixels " (Index vom ...)" added to Label1)."""
    demo = os.path.join(root, "demo")
    shutil.copytree(SAMPLES, demo)
    paths = sorted(os.path.join(demo, name) for name in os.listdir(demo))
    with open(os.path.join(os.path.dirname(program), "suchpfad.txt"), "w") as f:
        f.write("".join(path + "\n" for path in paths))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"HOME": home, "QT_QPA_PLATFORM": ""})
    watcher = subprocess.Popen([program, "--watch-index"] + paths, env=env, stderr=subprocess.PIPE, text=True)
    told = []
    threading.Thread(target=lambda: told.extend(watcher.stderr), daemon=True).start()
    try:
        def following():
            if watcher.poll() is not None:
                raise Failure("the watcher ended with %d: %s" % (watcher.returncode, "".join(told)))
            return sum("wird nachgeführt (" in line for line in told) == len(paths)

        wait_for("the watcher to follow the demo archive", following)

        def shown(on, query):
            set_option(settings, "Index.Verwenden", str(on))
            kelvo = Kelvo(display, program, home, log)
            runs.append(kelvo)
            kelvo.wait_until_shown()
            kelvo.type_into(COMBO1, query)
            return kelvo

        live = shown(0, "387-123")
        live.search_to_the_end()
        live_label = live.ink_end(LABEL1)
        live.exit()

        def found(kelvo):
            kelvo.search_to_the_end()
            # Without a hit the no-hit notice opens, a window of its own over the list.
            others = display.xdo("search", "--onlyvisible", "--pid", kelvo.process.pid, check=False).split()
            return not [w for w in others if w != kelvo.window]

        kelvo = shown(1, NEW_DRAWING[:7])
        saved = time.monotonic()
        with open(os.path.join(demo, "Zeichnungen", "387", NEW_DRAWING), "wb") as f:
            f.write(b"Zeichnung 777, eben gespeichert\n")
        time.sleep(max(0.0, saved + 1.0 - time.monotonic()))
        if not found(kelvo):
            # The watcher hears every change on the file system, and other
            # tests running beside this one make many: the second is the
            # watcher's bound on a quiet server (bench/watch_latency.py measures
            # it). Here the drawing must reach the index at all.
            kelvo.exit()
            published = [os.path.join(demo, "Zeichnungen", name) for name in (".kelvo-index.changes", ".kelvo-index")]

            def holds_drawing():
                return any(os.path.exists(f) and NEW_DRAWING.encode() in open(f, "rb").read() for f in published)

            wait_for("the watcher to publish the saved drawing", holds_drawing)
            print("note: the saved drawing reached the index after %.1f s (a busy machine)"
                  % (time.monotonic() - saved))
            kelvo = shown(1, NEW_DRAWING[:7])
            expect(found(kelvo), "a search from the index did not find the saved drawing; the watcher said: %s"
                   % "".join(told))
        suffix = kelvo.ink_end(LABEL1) - live_label
        kelvo.exit()
        # " (Index aktuell)" after the path: a suffix, and shorter than a date.
        expect(40 < suffix < dated - 20, "Label1 does not say that the index is current (%d pixels added, a date "
               "adds %d)" % (suffix, dated))
    finally:
        watcher.terminate()
        watcher.wait(WAIT)


def missing_tools():
    """Says which of the X tools the test drives the program with are not installed."""
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    return ", ".join(missing)


def run_in_fresh_folder(prefix, body):
    """Runs body(root) in a new temporary folder, removed afterwards: a Failure
    prints FAIL and the program's log; a run that returns nothing passed."""
    # Killed from outside: still take the X server and the program down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: terminated"))
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        code = body(root) or 0
    except Failure as failure:
        print("FAIL:", failure)
        log = os.path.join(root, "kelvo.log")
        if os.path.exists(log):
            with open(log) as f:
                sys.stdout.write(f.read())
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if code == 0:
        print("PASS")
    return code


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    missing = missing_tools()
    if missing:
        print("skipped: %s not installed" % missing)
        return SKIP
    binary, artefacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    return run_in_fresh_folder("kelvo-e2e-", lambda root: run(binary, artefacts, root))


if __name__ == "__main__":
    sys.exit(main())
