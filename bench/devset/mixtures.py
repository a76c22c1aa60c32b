#!/usr/bin/python3
"""Mixed one-shots for training the slice classes on what loop slices hold: hits of one kit or
soundfont (oneshots.py's set) summed as they sound together in a loop, each labelled by its main
hit (a kick with a hat is Kick, a snare or clap with a hat is Snare or Clap, a tom with a hat
Tom, a kick with a crash Kick), cut to a slice's length (100 to 500 ms, a short fade at the end).
Written outside the repository (WORK/mixtures, default ~/.cache/morva-devset/oneshots/mixtures)
with labels.csv (path, class, group, source), from a fixed seed: the same set gives the same
mixtures.

usage: mixtures.py [--work DIR]  (DIR holds oneshots.py's labels.csv)"""
import argparse
import csv
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oneshots  # noqa: E402

# (main hit, what rings with it), the main hit's class naming the mixture.
PAIRS = [("Kick", "HiHat"), ("Kick", "HiHat"), ("Kick", "Cymbal"), ("Snare", "HiHat"), ("Snare", "HiHat"),
         ("Clap", "HiHat"), ("Tom", "HiHat"), ("Kick", "Snare")]
PER_GROUP = 24
SEED = 38


def build(work):
    labels = os.path.join(work, "mixtures", "labels.csv")
    if os.path.exists(labels):
        return labels
    with open(os.path.join(work, "labels.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    by_group = {}
    for r in rows:
        by_group.setdefault(r["group"], {}).setdefault(r["class"], []).append(r["path"])
    out_dir = os.path.join(work, "mixtures", "wav")
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(SEED)
    cache = {}

    def sound(path):
        if path not in cache:
            cache[path] = oneshots.read_wav(path)
        return cache[path]

    made = []
    for group in sorted(by_group):
        classes = by_group[group]
        pairs = [(m, o) for m, o in PAIRS if classes.get(m) and classes.get(o)]
        for k in range(PER_GROUP if pairs else 0):
            main, other = pairs[k % len(pairs)]
            a, b = rng.choice(classes[main]), rng.choice(classes[other])
            (rate, x), (rate_b, z) = sound(a), sound(b)
            if rate != rate_b:
                continue
            length = int(rate * rng.uniform(0.1, 0.5))
            gain = rng.uniform(0.15, 0.6) if other in ("HiHat", "Cymbal") else rng.uniform(0.3, 0.7)
            mix = [(x[i] if i < len(x) else 0.0) + gain * (z[i] if i < len(z) else 0.0) for i in range(length)]
            fade = min(len(mix), rate // 200)
            for i in range(fade):
                mix[len(mix) - 1 - i] *= i / fade
            peak = max(abs(v) for v in mix) or 1.0
            path = os.path.join(out_dir, f"mix_{oneshots.slug(group)}_{k:02d}.wav")
            oneshots.write_wav(path, rate, [v * 0.9 / peak for v in mix])
            made.append([path, main, group, f"{os.path.basename(a)} + {gain:.2f} x {os.path.basename(b)}"])
    with open(labels, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["path", "class", "group", "source"])
        w.writerows(made)
    print(f"mixtures: {len(made)} in {out_dir}")
    return labels


def main():
    oneshots.reexec_with_system_python()
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset/oneshots"))
    build(p.parse_args().work)


if __name__ == "__main__":
    main()
