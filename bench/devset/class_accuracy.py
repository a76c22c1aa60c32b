#!/usr/bin/python3
"""Classifies every one-shot of the development set (oneshots.py; built first when missing) with
`morva-cli classify` and prints per-class accuracy, a confusion table and the overall figure.

usage: class_accuracy.py --cli build/ci/tools/morva-cli [--work DIR] [--by-group] [--errors]
"""

import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oneshots  # noqa: E402

CLASSES = ["Kick", "Snare", "HiHat", "Clap", "Tom", "Cymbal", "Perc"]
# What the classes must reach on sounds from kits the model never learnt from: overall, and the
# lowest class (train_classes.py --check, slice_accuracy.py --check).
TARGET_OVERALL = 0.90
TARGET_CLASS = 0.80
# The classifier's names ("Hi-Hat") to the development set's labels.
LABEL_OF_NAME = {"Kick": "Kick", "Snare": "Snare", "Hi-Hat": "HiHat", "Clap": "Clap", "Tom": "Tom",
                 "Cymbal": "Cymbal", "Perc": "Perc", "Sub": "Sub", "Vocal": "Vocal", "Melody": "Melody",
                 "FX": "FX", "Slice": "Slice"}


def read_labels(path):
    with open(path, newline="") as f:
        return [row for row in csv.DictReader(f)]


def classify_all(cli, paths, features=False, batch=400):
    """morva-cli classify over `paths` in batches; returns the entries in the order given."""
    entries = []
    for i in range(0, len(paths), batch):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
            listing.write("\n".join(paths[i:i + batch]) + "\n")
        command = [cli, "classify", "--list", listing.name] + (["--features"] if features else [])
        result = subprocess.run(command, capture_output=True, text=True)
        os.remove(listing.name)
        if result.returncode not in (0, 1) or not result.stdout.strip():
            sys.exit(f"class_accuracy: morva-cli classify failed ({result.returncode}): {result.stderr.strip()}")
        entries.extend(json.loads(result.stdout)["files"])
    return entries


def report(truth, predicted, title, out=sys.stdout):
    """Prints per-class accuracy, the confusion table and the overall figure; returns (overall, per class)."""
    columns = CLASSES + sorted({p for p in predicted if p not in CLASSES})
    print(f"\n{title}", file=out)
    print(f"{'class':<8}{'n':>5}{'correct':>9}{'accuracy':>10}", file=out)
    per_class = {}
    for c in CLASSES:
        n = sum(1 for t in truth if t == c)
        if n == 0:
            continue
        ok = sum(1 for t, p in zip(truth, predicted) if t == c and p == c)
        per_class[c] = ok / n
        print(f"{c:<8}{n:>5}{ok:>9}{100.0 * ok / n:>9.1f}%", file=out)
    total_ok = sum(1 for t, p in zip(truth, predicted) if t == p)
    overall = total_ok / max(1, len(truth))
    print(f"{'overall':<8}{len(truth):>5}{total_ok:>9}{100.0 * overall:>9.1f}%", file=out)
    print("\nconfusion (rows: label, columns: class given)", file=out)
    print(f"{'':<8}" + "".join(f"{c[:6]:>7}" for c in columns), file=out)
    for c in CLASSES:
        if not any(t == c for t in truth):
            continue
        print(f"{c:<8}" + "".join(f"{sum(1 for t, p in zip(truth, predicted) if t == c and p == k):>7}"
                                  for k in columns), file=out)
    return overall, per_class


def main():
    oneshots.reexec_with_system_python()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default=oneshots.default_cli())
    parser.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset/oneshots"))
    parser.add_argument("--by-group", action="store_true", help="also print the accuracy of every kit and soundfont")
    parser.add_argument("--errors", action="store_true", help="list every misclassified file")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"class_accuracy: morva-cli not found at {cli} (build it or pass --cli)")

    rows = read_labels(oneshots.build(args.work, cli))
    entries = classify_all(cli, [r["path"] for r in rows])
    truth = [r["class"] for r in rows]
    predicted = [LABEL_OF_NAME.get(e.get("class", ""), "error") for e in entries]
    print(f"drum classes of {len(rows)} one-shots from {len({r['group'] for r in rows})} kits and soundfonts "
          f"({args.work})")
    overall, per_class = report(truth, predicted, "whole development set")
    if args.by_group:
        print("\nby kit / soundfont")
        for group in sorted({r["group"] for r in rows}):
            idx = [i for i, r in enumerate(rows) if r["group"] == group]
            ok = sum(1 for i in idx if truth[i] == predicted[i])
            print(f"  {group:<40}{len(idx):>5}{100.0 * ok / len(idx):>8.1f}%")
    if args.errors:
        print("\nmisclassified")
        for r, p in zip(rows, predicted):
            if r["class"] != p:
                print(f"  {r['class']:<7} -> {p:<7} {r['source']}")
    print("\n" + verdict(overall, per_class)[1])


def verdict(overall, per_class, min_class=TARGET_CLASS):
    """(met, one line) of a figure against the targets; min_class None leaves the classes out."""
    worst = min(per_class.values()) if per_class else 0.0
    met = overall >= TARGET_OVERALL and (min_class is None or worst >= min_class)
    line = f"overall {100.0 * overall:.1f} % (target >= {100 * TARGET_OVERALL:.0f} %)"
    if min_class is not None:
        line += f", lowest class {100.0 * worst:.1f} % (target >= {100 * min_class:.0f} %)"
    return met, line + ("" if met else ": TARGET NOT MET")


if __name__ == "__main__":
    main()
