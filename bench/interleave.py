#!/usr/bin/env python3
"""Times several commands in turn, round after round, so that each meets the same load of a
shared machine, and prints for each its best and median time, files/s and MB/s, and its speed
against the first command, taken round by round.

  interleave.py ROUNDS FILES MB LABEL=COMMAND ...

A COMMAND is split like a shell line; its standard output and error are dropped."""
import os
import shlex
import statistics
import sys
import time


def run(argv, devnull):
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                        (os.POSIX_SPAWN_DUP2, devnull, 2)])
    os.waitpid(pid, 0)
    return time.perf_counter() - start


def main():
    rounds, files, mb = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    labels, commands = [], []
    for arg in sys.argv[4:]:
        label, command = arg.split("=", 1)
        labels.append(label)
        commands.append(shlex.split(command))
    devnull = os.open(os.devnull, os.O_WRONLY)
    for command in commands:  # one round to warm the caches
        run(command, devnull)
    times = [[] for _ in commands]
    for _ in range(rounds):
        for k, command in enumerate(commands):
            times[k].append(run(command, devnull))
    for k, label in enumerate(labels):
        best, median = min(times[k]), statistics.median(times[k])
        speed = statistics.median(a / b for a, b in zip(times[0], times[k]))
        print(f"{label:14s} best {best * 1000:7.1f} ms  median {median * 1000:7.1f} ms "
              f"{files / median:9.0f} files/s {mb / median:8.1f} MB/s  "
              f"speed {speed:5.2f} x the first")


main()
