#!/usr/bin/env python3
"""The index watcher's latency and cost, on a tree made by make_tree.py.

    watch_latency.py KELVO ROOT [--creates N] [--gap S] [--crowd K] [--storm N] [--idle S]

Starts `KELVO --watch-index ROOT`, then: N files created one at a time, S seconds
apart, each timed from its creation to the first published index that holds it, in
itself or in the changes file beside it (each new file is looked into once); a storm of N
creates, renames and deletes as fast as Python makes them, timed from its end to
the first index that holds its last file (every other create goes into a folder
that holds K files made before the watcher starts, so that each of its
publishes lists K names again); the watcher's CPU time from /proc
while nothing changes for the idle seconds, and its resident memory.
"""

import argparse
import os
import sqlite3
import subprocess
import sys
import threading
import time


def index_query(index, query, *values):
    try:
        db = sqlite3.connect("file:%s?mode=ro" % index, uri=True)
        row = db.execute(query, values).fetchone()
        db.close()
        return row
    except sqlite3.Error:
        return None


def changes_hold(changes, identity, name):
    """Whether the changes file beside the index belongs to it and lists name in
    a folder's entries (a name is stored after its length byte)."""
    try:
        with open(changes, "rb") as f:
            data = f.read()
    except OSError:
        return False
    head = b"kelvo-index-changes 2\nindex %d %d\n" % identity
    encoded = name.encode()
    return data.startswith(head) and bytes([len(encoded)]) + encoded in data


def inode(path):
    try:
        return os.stat(path).st_ino
    except FileNotFoundError:
        return None


def until_published(root, name, index_before, timeout=120):
    """When the first published index or changes file that holds name was seen.
    An index other than index_before (the inode of the one published before the
    change) is looked into once; the small changes file each time it is replaced."""
    index = os.path.join(root, ".kelvo-index")
    changes = os.path.join(root, ".kelvo-index.changes")
    start = time.time()
    index_seen = changes_seen = identity = None
    while time.time() - start < timeout:
        index_now, changes_now = inode(index), inode(changes)
        at = time.time()
        if index_now != index_seen:
            index_seen, changes_seen = index_now, None
            identity = index_query(index, "SELECT began, entries FROM header")
            if index_now != index_before and index_query(
                    index, "SELECT count(*) FROM chunks WHERE instr(data, ?) > 0",
                    b"\0" + name.encode() + b"\0") not in (None, (0,)):
                return at
        if changes_now != changes_seen:
            changes_seen = changes_now
            if identity is not None and changes_hold(changes, tuple(identity), name):
                return at
        time.sleep(0.002)
    raise SystemExit("not published within %d s: %s" % (timeout, name))


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kelvo")
    parser.add_argument("root")
    parser.add_argument("--creates", type=int, default=200)
    parser.add_argument("--gap", type=float, default=0.5)
    parser.add_argument("--crowd", type=int, default=0)
    parser.add_argument("--storm", type=int, default=10000)
    parser.add_argument("--idle", type=float, default=60)
    args = parser.parse_args()
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    crowded = os.path.join(args.root, "latenz")
    os.makedirs(crowded, exist_ok=True)
    for i in range(args.crowd):
        open(os.path.join(crowded, "voll-%d.dwg" % i), "w").close()
    started = time.time()
    watcher = subprocess.Popen([args.kelvo, "--watch-index", args.root], stderr=subprocess.PIPE, text=True, env=env)
    for line in watcher.stderr:
        print(line.rstrip(), file=sys.stderr)
        if "wird nachgeführt" in line:
            break
    print("start-up (walk and first publish): %.2f s" % (time.time() - started))
    told = []  # what it says from now on; a walk again is told
    threading.Thread(target=lambda: told.extend(watcher.stderr), daemon=True).start()
    made = []
    try:
        latencies = []
        for i in range(args.creates):
            time.sleep(args.gap)
            name = "latenz-%d.dwg" % i
            path = os.path.join(args.root, "latenz", name) if i % 2 else os.path.join(args.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            index_before = inode(os.path.join(args.root, ".kelvo-index"))
            begun = time.time()
            open(path, "w").close()
            made.append(path)
            latencies.append(until_published(args.root, name, index_before) - begun)
        latencies.sort()
        if latencies:
            print("create to published, %d creates %.1f s apart: p50 %.0f ms, p99 %.0f ms" % (
                len(latencies), args.gap, 1000 * latencies[len(latencies) // 2],
                1000 * latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]))
        storm = os.path.join(args.root, "sturm")
        os.makedirs(storm, exist_ok=True)
        cpu_before = cpu_seconds(watcher.pid)
        index_before = inode(os.path.join(args.root, ".kelvo-index"))
        begun = time.time()
        for i in range(args.storm):
            path = os.path.join(storm, "s-%d.dwg" % i)
            open(path, "w").close()
            if i % 3 == 1:
                os.rename(path, path + ".alt")
            elif i % 3 == 2:
                os.unlink(path)
        last = "s-%d.dwg" % ((args.storm - 1) // 3 * 3)  # one that stays
        ended = time.time()
        print("storm: %d changes in %.2f s; its end to published: %.0f ms; watcher CPU during it %.2f s" % (
            args.storm, ended - begun, 1000 * (until_published(args.root, last, index_before) - ended),
            cpu_seconds(watcher.pid) - cpu_before))
        time.sleep(3)
        before = cpu_seconds(watcher.pid)
        time.sleep(args.idle)
        print("idle: %.3f s CPU over %.0f s" % (cpu_seconds(watcher.pid) - before, args.idle))
        rss = [l.split()[1] for l in open("/proc/%d/status" % watcher.pid) if l.startswith("VmRSS")][0]
        print("resident memory: %d MB" % (int(rss) // 1024))
        walked = ("gelesen und veröffentlicht", "gelesen, wie veröffentlicht")
        print("walks again: %d" % sum(any(w in line for w in walked) for line in told))
    finally:
        watcher.terminate()
        watcher.wait()
        for path in made:
            os.unlink(path)
        subprocess.run(["rm", "-rf", os.path.join(args.root, "sturm"), os.path.join(args.root, "latenz")])


if __name__ == "__main__":
    main()
