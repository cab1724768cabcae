#!/usr/bin/env python3
"""The index watcher's costs, each beside a plain walk or listing in the same run.

    watch_costs.py start-up KELVO ROOT [--turns N]
    watch_costs.py busy-folder KELVO SCRATCH [--entries N] [--folders N] [--seconds S] [--changes N]
    watch_costs.py steady KELVO ROOT [--idle S] [--storm N]

start-up: `KELVO --watch-index ROOT` hearing changes through fanotify and through
inotify (CAP_SYS_ADMIN dropped from its bounding set, as for a watcher without that
capability), in turns with `find ROOT`, each timed from its start to its line
"wird nachgeführt" (the walk, the marks or one watch per folder, the first publish).
Medians over the turns, and their ratios.

busy-folder: a folder of N entries (F of them folders) in SCRATCH, changed every
second by a burst of C creates and deletes for S seconds: the watcher's CPU from
/proc, and how often it listed the folder, as the kernel reports the folder's opening
(inotify IN_OPEN), against the changes made; beside it `find` listing the folder once.

steady: for each source, the resident memory per entry after start-up (less that of a
watcher of an empty folder), the CPU over S seconds of quiet, and the CPU during a
storm of N creates, renames and deletes with the time from its end to the published
index that holds its last file.

Run as root for the fanotify rows; a watcher that is refused fanotify says "inotify"
in both. The machine's other work on the same file system is heard by fanotify too.
"""

import argparse
import ctypes
import os
import shutil
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from watch_latency import cpu_seconds, until_published  # noqa: E402

PR_CAPBSET_DROP, CAP_SYS_ADMIN = 24, 21
IN_OPEN, IN_ISDIR, IN_ONLYDIR = 0x20, 0x40000000, 0x01000000
LIBC = ctypes.CDLL(None, use_errno=True)


def without_fanotify():
    LIBC.prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0)


class Watcher:
    """`kelvo --watch-index ROOT` through the given source, until it follows."""

    def __init__(self, kelvo, root, source):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.started = time.monotonic()
        self.process = subprocess.Popen([kelvo, "--watch-index", root], stderr=subprocess.PIPE, text=True, env=env,
                                        preexec_fn=without_fanotify if source == "inotify" else None)
        self.told = []
        for line in self.process.stderr:
            self.told.append(line)
            if "wird nachgeführt (" in line:
                break
        else:
            raise SystemExit("the watcher ended: " + "".join(self.told))
        self.following = time.monotonic() - self.started
        self.heard, folders = line.rsplit("(", 1)[1].split(", ")
        self.folders = int(folders.split()[0])
        # "gelesen und veröffentlicht: N Einträge" or, where the index there was true, "gelesen, wie veröffentlicht".
        self.entries = next((int(l.split(": ")[1].split()[0]) for l in self.told if " gelesen" in l), 0)
        threading.Thread(target=lambda: self.told.extend(self.process.stderr), daemon=True).start()

    @property
    def source(self):
        # Said on the line after when inotify's watches ran out (fs.inotify.max_user_watches).
        ran_out = any("nicht alle Ordner" in line for line in self.told)
        return self.heard + (", its watches ran out" if ran_out else "")

    def cpu(self):
        return cpu_seconds(self.process.pid)

    def resident(self):
        for line in open("/proc/%d/status" % self.process.pid):
            if line.startswith("VmRSS"):
                return int(line.split()[1]) * 1024
        return 0

    def end(self):
        self.process.terminate()
        self.process.wait()


class FolderOpens:
    """The openings of one folder (each listing of it) as inotify reports them."""

    def __init__(self, folder):
        self.fd = LIBC.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or LIBC.inotify_add_watch(self.fd, os.fsencode(folder), IN_OPEN | IN_ONLYDIR) < 0:
            raise SystemExit("inotify: " + os.strerror(ctypes.get_errno()))

    def take(self):
        itself = 0
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return itself
            at = 0
            while at < len(data):
                _, mask, _, size = struct.unpack_from("iIII", data, at)
                at += 16 + size
                if mask & IN_OPEN and mask & IN_ISDIR and size == 0:
                    itself += 1


def timed(command):
    begun = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - begun


def start_up(args):
    times = {"find": [], "fanotify": [], "inotify": []}
    seen, folders = {}, 0
    for _ in range(args.turns):
        times["find"].append(timed(["find", args.root]))
        for source in ("fanotify", "inotify"):
            watcher = Watcher(args.kelvo, args.root, source)
            time.sleep(0.3)  # for what it says after
            watcher.end()
            times[source].append(watcher.following)
            seen[source] = watcher.source
            folders = watcher.folders
    median = {name: statistics.median(values) for name, values in times.items()}
    print("start-up of the watcher on %s (%d folders), medians of %d turns:" % (args.root, folders, args.turns))
    print("  find:                 %.2f s" % median["find"])
    for source in ("fanotify", "inotify"):
        print("  watcher, %-8s     %.2f s (%.1fx find; heard through %s)"
              % (source + ":", median[source], median[source] / median["find"], seen[source]))
    print("  inotify / fanotify:   %.2f" % (median["inotify"] / median["fanotify"]))


def make_folder(folder, entries, folders):
    os.makedirs(folder)
    for i in range(entries):
        name = os.path.join(folder, "387-%06d%s" % (i, "" if i < folders else ".dwg"))
        if i < folders:
            os.mkdir(name)
        else:
            open(name, "w").close()


def busy_folder(args):
    scratch = os.path.join(args.scratch, "busy")
    folder = os.path.join(scratch, "gross")
    shutil.rmtree(scratch, ignore_errors=True)
    make_folder(folder, args.entries, args.folders)
    listed = timed(["find", folder, "-maxdepth", "1"])
    try:
        for source in ("fanotify", "inotify"):
            watcher = Watcher(args.kelvo, scratch, source)
            try:
                opens = FolderOpens(folder)
                cpu, begun = watcher.cpu(), time.monotonic()
                for second in range(args.seconds):
                    for i in range(args.changes // 2):
                        open(os.path.join(folder, "neu-%d-%d.dwg" % (second, i)), "w").close()
                        if second:
                            os.unlink(os.path.join(folder, "neu-%d-%d.dwg" % (second - 1, i)))
                    time.sleep(max(0.0, begun + second + 1 - time.monotonic()))
                last = "neu-%d-%d.dwg" % (args.seconds - 1, args.changes // 2 - 1)
                until_published(os.path.join(scratch, ".kelvo-index"), last)
                spent, listings = watcher.cpu() - cpu, opens.take()
                print("%s (heard through %s): a folder of %d entries (%d folders), %d changes a second for %d s: "
                      "%d listings of it; watcher CPU %.2f s (%.0f %% of one core), %.0f ms a round, %.1fx find's "
                      "listing of the folder (%.0f ms)"
                      % (source, watcher.source, args.entries, args.folders, args.changes, args.seconds, listings,
                         spent, 100 * spent / args.seconds, 1000 * spent / args.seconds,
                         spent / args.seconds / listed, 1000 * listed))
            finally:
                watcher.end()
            for i in range(args.changes // 2):
                os.unlink(os.path.join(folder, "neu-%d-%d.dwg" % (args.seconds - 1, i)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def storm(root, watcher, changes):
    folder = os.path.join(root, "sturm")
    os.makedirs(folder, exist_ok=True)
    cpu, begun = watcher.cpu(), time.monotonic()
    for i in range(changes):
        path = os.path.join(folder, "s-%d.dwg" % i)
        open(path, "w").close()
        if i % 3 == 1:
            os.rename(path, path + ".alt")
        elif i % 3 == 2:
            os.unlink(path)
    ended = time.time()
    published = until_published(os.path.join(root, ".kelvo-index"), "s-%d.dwg" % ((changes - 1) // 3 * 3))
    return watcher.cpu() - cpu, published - ended, time.monotonic() - begun


def steady(args):
    empty = os.path.join(os.path.dirname(os.path.abspath(args.root)), "kelvo-watch-empty-%d" % os.getpid())
    os.makedirs(empty)
    try:
        for source in ("fanotify", "inotify"):
            base = Watcher(args.kelvo, empty, source)
            baseline = base.resident()
            base.end()
            watcher = Watcher(args.kelvo, args.root, source)
            try:
                resident = watcher.resident()
                time.sleep(3)
                cpu = watcher.cpu()
                time.sleep(args.idle)
                idle = watcher.cpu() - cpu
                print("%s (heard through %s): %d entries, start-up %.2f s; memory %d MB, %.0f bytes per entry "
                      "(less the %d MB of a watcher of an empty folder); idle CPU %.3f s over %.0f s"
                      % (source, watcher.source, watcher.entries, watcher.following, resident >> 20,
                         (resident - baseline) / max(1, watcher.entries), baseline >> 20, idle, args.idle))
                if "ran out" not in watcher.source:  # else it publishes only at its walks at a set interval
                    spent, published, lasted = storm(args.root, watcher, args.storm)
                    print("  storm of %d changes in %.2f s: CPU %.2f s, its end to published %.0f ms"
                          % (args.storm, lasted, spent, 1000 * published))
            finally:
                watcher.end()
            shutil.rmtree(os.path.join(args.root, "sturm"), ignore_errors=True)
    finally:
        shutil.rmtree(empty)


def main():
    parser = argparse.ArgumentParser()
    modes = parser.add_subparsers(dest="mode", required=True)
    one = modes.add_parser("start-up")
    one.add_argument("kelvo")
    one.add_argument("root")
    one.add_argument("--turns", type=int, default=5)
    one.set_defaults(run=start_up)
    two = modes.add_parser("busy-folder")
    two.add_argument("kelvo")
    two.add_argument("scratch")
    two.add_argument("--entries", type=int, default=100000)
    two.add_argument("--folders", type=int, default=0)
    two.add_argument("--seconds", type=int, default=30)
    two.add_argument("--changes", type=int, default=200)
    two.set_defaults(run=busy_folder)
    three = modes.add_parser("steady")
    three.add_argument("kelvo")
    three.add_argument("root")
    three.add_argument("--idle", type=float, default=60)
    three.add_argument("--storm", type=int, default=10000)
    three.set_defaults(run=steady)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
