#!/usr/bin/env python3
"""Times whole processes in turns, so that a change in the machine's load falls on all alike.

    in_turns.py RUNS NAME=COMMAND... 

Each round runs every command once, in the order given, its output thrown away; a
first round warms up and is not counted. Prints each command's median, its
fastest and slowest run, and the ratio of its median to the first command's.
"""

import shlex
import statistics
import subprocess
import sys
import time


def main():
    runs = int(sys.argv[1])
    commands = dict(arg.split("=", 1) for arg in sys.argv[2:])
    times = {name: [] for name in commands}
    for round_ in range(runs + 1):
        for name, command in commands.items():
            start = time.perf_counter()
            subprocess.run(shlex.split(command), stdout=subprocess.DEVNULL, check=True)
            if round_ > 0:
                times[name].append(time.perf_counter() - start)
    first = statistics.median(next(iter(times.values())))
    for name, t in times.items():
        median = statistics.median(t)
        print(f"{name:<14} median {median:7.3f} s   fastest {min(t):7.3f} s   slowest {max(t):7.3f} s"
              f"   x{median / first:.2f}")


if __name__ == "__main__":
    main()
