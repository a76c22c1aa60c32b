#!/usr/bin/python3
"""Drum classes of loop slices, where hits come mixed: the held-out loops (render_loops.py
--heldout: played breaks from kits and soundfonts the tempo and onset development set never
uses; the class model did learn from their one-shots, on their own and mixed) are cut at
their known hits (hits closer than 30 ms start one slice), and each slice is classified with
`morva-cli classify` as the slicer classifies a slice. A slice's truth is its main hit, the
first of kick, snare, clap, tom, cymbal, hi-hat among the hits that start it: a kick with a hat
is Kick, a snare with a hat Snare, a hat alone Hi-Hat. Prints per-class accuracy and the
confusion table; with --check, exits with 1 when the overall figure misses
class_accuracy.TARGET_OVERALL.

usage: slice_accuracy.py --cli build/ci/tools/morva-cli [--work DIR] [--check]"""
import argparse
import glob
import json
import os
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import class_accuracy  # noqa: E402
import render_loops  # noqa: E402

# General MIDI notes of the loops to classes, in the order that decides a slice's main hit.
MAIN_HIT = [("Kick", {35, 36}), ("Snare", {38, 40}), ("Clap", {39}), ("Tom", {41, 43, 45, 47, 48, 50}),
            ("Cymbal", {49, 51, 52, 55, 57, 59}), ("HiHat", {42, 44, 46})]


def slices_of(truth):
    """[(start frame, end frame, class)] of a loop cut at its hits."""
    rate, frames = truth["rate"], truth["frames"]
    notes = sorted(truth["notes"], key=lambda n: n["attack"])
    groups = []
    for n in notes:
        if groups and n["attack"] - groups[-1][0] < 0.030:
            groups[-1][1].add(n["pitch"])
        else:
            groups.append((n["attack"], {n["pitch"]}))
    out = []
    for i, (t, pitches) in enumerate(groups):
        end = groups[i + 1][0] if i + 1 < len(groups) else frames / rate
        label = next((c for c, notes_of in MAIN_HIT if pitches & notes_of), None)
        if label is not None:
            out.append((int(round(t * rate)), int(round(end * rate)), label))
    return out


def cut(wav, start, end, path):
    with wave.open(wav, "rb") as w:
        params = w.getparams()
        w.setpos(start)
        data = w.readframes(end - start)
    with wave.open(path, "wb") as o:
        o.setparams(params)
        o.writeframes(data)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset"))
    p.add_argument("--check", action="store_true", help="exit status 1 when the figure misses the target")
    a = p.parse_args()
    cli = os.path.abspath(a.cli)
    loops_dir = os.path.join(a.work, "heldout")
    if not glob.glob(os.path.join(loops_dir, "*.json")):
        render_loops.heldout(loops_dir, os.path.join(a.work, "samples"))
    truth_of, paths = [], []
    with tempfile.TemporaryDirectory() as scratch:
        for wav in sorted(glob.glob(os.path.join(loops_dir, "*.wav"))):
            with open(wav[:-4] + ".json") as f:
                truth = json.load(f)
            for k, (start, end, label) in enumerate(slices_of(truth)):
                path = os.path.join(scratch, f"{os.path.basename(wav)[:-4]}_{k:02d}.wav")
                cut(wav, start, end, path)
                paths.append(path)
                truth_of.append(label)
        entries = class_accuracy.classify_all(cli, paths)
    predicted = [class_accuracy.LABEL_OF_NAME.get(e.get("class", ""), "error") for e in entries]
    print(f"{len(paths)} slices of {len(glob.glob(os.path.join(loops_dir, '*.wav')))} held-out loops ({loops_dir})")
    overall, per_class = class_accuracy.report(truth_of, predicted, "loop slices, by main hit")
    met, line = class_accuracy.verdict(overall, per_class, min_class=None)
    print(f"\nloop slices: {line}")
    if a.check:
        sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
