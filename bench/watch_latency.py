#!/usr/bin/env python3
"""The index watcher's latency and cost, on a tree made by make_tree.py.

    watch_latency.py KELVO ROOT [--creates N] [--gap S] [--storm N] [--idle S]

Starts `KELVO --watch-index ROOT`, then: N files created one at a time, S seconds
apart, each timed from its creation to the first published index that holds it
(the index is an SQLite file: each new one is looked into once); a storm of N
creates, renames and deletes as fast as Python makes them, timed from its end to
the first index that holds its last file; the watcher's CPU time from /proc
while nothing changes for the idle seconds, and its resident memory.
"""

import argparse
import os
import sqlite3
import subprocess
import sys
import threading
import time


def holds(index, name):
    try:
        db = sqlite3.connect("file:%s?mode=ro" % index, uri=True)
        needle = b"\0" + name.encode() + b"\0"
        found = db.execute("SELECT count(*) FROM chunks WHERE instr(data, ?) > 0", (needle,)).fetchone()[0]
        db.close()
        return found > 0
    except sqlite3.Error:
        return False


def until_published(index, name, timeout=120):
    start = time.time()
    seen = None
    while time.time() - start < timeout:
        try:
            inode = os.stat(index).st_ino
        except FileNotFoundError:
            inode = None
        if inode != seen:
            seen, at = inode, time.time()
            if holds(index, name):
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
    parser.add_argument("--storm", type=int, default=10000)
    parser.add_argument("--idle", type=float, default=60)
    args = parser.parse_args()
    index = os.path.join(args.root, ".kelvo-index")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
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
            begun = time.time()
            open(path, "w").close()
            made.append(path)
            latencies.append(until_published(index, name) - begun)
        latencies.sort()
        if latencies:
            print("create to published, %d creates %.1f s apart: p50 %.0f ms, p99 %.0f ms" % (
                len(latencies), args.gap, 1000 * latencies[len(latencies) // 2],
                1000 * latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]))
        storm = os.path.join(args.root, "sturm")
        os.makedirs(storm, exist_ok=True)
        cpu_before = cpu_seconds(watcher.pid)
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
            args.storm, ended - begun, 1000 * (until_published(index, last) - ended),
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
