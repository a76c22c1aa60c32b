#!/usr/bin/python3
"""Picks the labelled one-shots that the classifier's unit test holds as fixtures from the
development set (oneshots.py): PER_CLASS examples of every class, drawn at random with a fixed
seed, each from a different kit or soundfont while there are enough of them (no choosing by
how well they classify). Writes them as mono 16-bit WAV cut to the half second the classifier
reads, with oneshots.csv (file, class, source) beside them.

usage: oneshot_fixtures.py [--work DIR] [--out tests/engine/slicer/fixtures/oneshots]
"""

import argparse
import csv
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import class_accuracy  # noqa: E402
import oneshots  # noqa: E402

PER_CLASS = 5
SEED = 1905
SECONDS = 0.5


def pick(rows, rng):
    chosen = []
    for label in class_accuracy.CLASSES:
        pool = [r for r in rows if r["class"] == label]
        rng.shuffle(pool)
        taken, groups = [], set()
        for r in pool:  # first one per group, then the rest in the shuffled order
            if r["group"] not in groups and len(taken) < PER_CLASS:
                taken.append(r)
                groups.add(r["group"])
        for r in pool:
            if len(taken) >= PER_CLASS:
                break
            if r not in taken:
                taken.append(r)
        chosen.extend(taken)
    return chosen


def main():
    oneshots.reexec_with_system_python()
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset/oneshots"))
    parser.add_argument("--cli", default=oneshots.default_cli())
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "tests", "engine", "slicer", "fixtures", "oneshots"))
    args = parser.parse_args()

    rows = class_accuracy.read_labels(oneshots.build(args.work, os.path.abspath(args.cli)))
    chosen = pick(rows, random.Random(SEED))
    os.makedirs(args.out, exist_ok=True)
    listing = []
    for r in chosen:
        rate, mono = oneshots.read_wav(r["path"])
        name = os.path.basename(r["path"])
        oneshots.write_wav(os.path.join(args.out, name), rate, mono[:int(SECONDS * rate)])
        listing.append([name, r["class"], r["source"]])
    with open(os.path.join(args.out, "oneshots.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["file", "class", "source"])
        writer.writerows(listing)
    print(f"oneshot_fixtures: {len(listing)} files in {os.path.abspath(args.out)}")


if __name__ == "__main__":
    main()
