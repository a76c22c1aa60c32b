#!/usr/bin/python3
"""Accuracy of the onset, tempo and groove analyses on the drum-loop development set.

Builds the set with render_loops.py (General MIDI loops through fluidsynth with two soundfonts,
and loops mixed from Hydrogen kits' samples, every note time known) into a cache folder, runs
`morva-cli analyze` (and `analyze --onsets-only`) on every loop, runs aubio's `aubioonset` on the
same files, and prints:
  * onsets per source: recall, precision, mean / median absolute error (ms) of the hits found,
    for morva-cli and aubioonset side by side;
  * tempo per feel: share within 2 % of the truth, octave errors (1/2, 2, 2/3, 3/2, 3/4, 4/3);
  * groove: on the loops with hits moved late or early, the measured offset of those steps
    against the shift that was applied.

Truth: a rendered General MIDI note starts where fluidsynth starts its voice, at the start of
the second 64-sample block after the note's time (64..128 samples, 2.2 ms on average at 44.1 kHz;
measured from isolated notes), so errors are measured against that start; Hydrogen-kit hits start
exactly at their note time (their samples are cut to the attack). Hits closer than 30 ms count
as one onset; hits in the last 30 ms are left out (a hit on the file's first sample counts: a
loop cut on its downbeat starts with one). A detection within 30 ms of a truth onset matches it
(each at most once). "first hit" counts the loops that start with a hit and have an onset within
5 ms of it.

With --heldout the loops are the held-out set instead (render_loops.py --heldout: played breaks,
humanised by 6 ms, from kits and soundfonts the development set never uses, in WORK/heldout).

usage: onset_tempo_accuracy.py --cli build/ci/tools/morva-cli [--work DIR] [--heldout] [--no-aubio]"""
import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MATCH = 0.030
TEMPO_TOLERANCE = 0.01


def truth_onsets(truth):
    rate, frames = truth["rate"], truth["frames"]
    times = sorted(set(round(n["attack"], 7) for n in truth["notes"]))
    merged = []
    for t in times:
        if merged and t - merged[-1] < 0.030:
            continue
        merged.append(t)
    return [t for t in merged if t < frames / rate - 0.030]


def match(truth, found):
    """(hits, false positives, signed errors in seconds)."""
    used = set()
    errors = []
    for t in truth:
        best = None
        for i, d in enumerate(found):
            if i not in used and abs(d - t) < MATCH and (best is None or abs(d - t) < abs(found[best] - t)):
                best = i
        if best is not None:
            used.add(best)
            errors.append(found[best] - t)
    return len(errors), len(found) - len(used), errors


def run_cli(cli, path, *extra):
    out = subprocess.run([cli, "analyze", path, *extra], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def run_aubio(path):
    out = subprocess.run(["aubioonset", "-i", path], check=True, capture_output=True, text=True).stdout
    return [float(x) for x in out.split()]


class Tally:
    def __init__(self):
        self.hits = self.misses = self.false = 0
        self.errors = []

    def add(self, truth, found):
        h, f, e = match(truth, found)
        self.hits += h
        self.misses += len(truth) - h
        self.false += f
        self.errors += e

    def row(self):
        n = self.hits + self.misses
        recall = self.hits / n if n else 0.0
        precision = self.hits / (self.hits + self.false) if self.hits + self.false else 0.0
        abs_ms = [abs(e) * 1000 for e in self.errors] or [0.0]
        mean_ms = statistics.mean(e * 1000 for e in self.errors) if self.errors else 0.0
        return f"{recall:6.3f} {precision:6.3f} {statistics.mean(abs_ms):6.2f} {statistics.median(abs_ms):6.2f} {mean_ms:+6.2f}"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--cli", required=True, help="the morva-cli binary")
    p.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset"),
                   help="where the development set is built (default ~/.cache/morva-devset)")
    p.add_argument("--no-aubio", action="store_true", help="leave out the aubioonset column")
    p.add_argument("--rebuild", action="store_true", help="render the set again even when it exists")
    p.add_argument("--heldout", action="store_true", help="the held-out loops instead of the development set")
    a = p.parse_args()
    cli = os.path.abspath(a.cli)

    loops_dir = os.path.join(a.work, "heldout" if a.heldout else "loops")
    if a.rebuild or not glob.glob(os.path.join(loops_dir, "*.json")):
        subprocess.run([sys.executable, os.path.join(HERE, "render_loops.py"), "--heldout" if a.heldout else "--work",
                        loops_dir, "--cache", os.path.join(a.work, "samples")], check=True)
    wavs = sorted(glob.glob(os.path.join(loops_dir, "*.wav")))
    if not wavs:
        sys.exit("no loops were built")

    ours, fast, aubio = {}, {}, {}
    first_hits = [0, 0, 0]  # loops starting with a hit, found by us, found by aubioonset
    tempo = {}
    groove_rows = []
    agree = True
    t_full = t_fast = t_aubio = 0.0
    for wav in wavs:
        with open(wav[:-4] + ".json") as f:
            truth = json.load(f)
        source = truth["source"]
        onsets = truth_onsets(truth)
        starts = bool(onsets) and onsets[0] < 0.005

        t0 = time.monotonic()
        doc = run_cli(cli, wav)
        t1 = time.monotonic()
        quick = run_cli(cli, wav, "--onsets-only")
        t2 = time.monotonic()
        t_full += t1 - t0
        t_fast += t2 - t1
        agree = agree and quick["onsets"] == doc["onsets"]
        ours.setdefault(source, Tally()).add(onsets, doc["onsetSeconds"])
        if starts:
            first_hits[0] += 1
            first_hits[1] += any(abs(t - onsets[0]) <= 0.005 for t in doc["onsetSeconds"])
        fast.setdefault(source, Tally()).add(onsets, quick["onsetSeconds"])
        if not a.no_aubio:
            t3 = time.monotonic()
            found = run_aubio(wav)
            aubio.setdefault(source, Tally()).add(onsets, found)
            first_hits[2] += starts and any(abs(t - onsets[0]) <= 0.005 for t in found)
            t_aubio += time.monotonic() - t3

        feel = truth["feel"] + (" 3/4" if truth["meter"][0] == 3 else "")
        bpm, got = truth["bpm"], doc["tempo"]["bpm"]
        ratio = got / bpm
        row = tempo.setdefault(feel, [0, 0, 0, 0, 0, 0])
        right = abs(ratio - 1) <= TEMPO_TOLERANCE
        row[0] += 1
        row[1] += right
        row[2] += (not right) and any(abs(ratio / k - 1) <= 0.02 for k in (0.5, 2.0))
        row[3] += (not right) and any(abs(ratio / k - 1) <= 0.02 for k in (2 / 3, 1.5, 0.75, 4 / 3))
        row[4] += doc["tempo"]["reliable"] and right
        row[5] += doc["tempo"]["reliable"] and not right

        if truth["shift_steps"]:
            sixteenth = 60.0 / bpm / 4.0
            g = run_cli(cli, wav, "--bpm", str(bpm))["groove"]["offsets"]
            # The steps left on the grid carry the render's own latency; the moved ones are
            # measured against them.
            steady = [g[s] * sixteenth * 1000 for s in range(2, 16, 2) if s not in truth["shift_steps"]]
            base = statistics.mean(steady) if steady else 0.0
            for s in truth["shift_steps"]:
                ms = g[s] * sixteenth * 1000
                groove_rows.append((os.path.basename(wav)[:-4], s, truth["shift_ms"], ms, ms - base))

    print(f"{'held-out' if a.heldout else 'development'} set: {len(wavs)} loops in {loops_dir}")
    print("\nOnsets (errors against the rendered attack starts; recall, precision, mean and median absolute")
    print("error in ms, mean signed error in ms)")
    header = f"{'source':<22} {'morva-cli analyze':<38}"
    if not a.no_aubio:
        header += " aubioonset"
    print(header)
    print(f"{'':<22} {'recall':>6} {'prec':>6} {'mean':>6} {'median':>6} {'bias':>6}    "
          + ("" if a.no_aubio else f"{'recall':>6} {'prec':>6} {'mean':>6} {'median':>6} {'bias':>6}"))
    total, total_aubio = Tally(), Tally()
    for source in sorted(ours):
        for t in (ours[source],):
            total.hits += t.hits; total.misses += t.misses; total.false += t.false; total.errors += t.errors
        line = f"{source:<22} {ours[source].row()}    "
        if not a.no_aubio:
            q = aubio[source]
            total_aubio.hits += q.hits; total_aubio.misses += q.misses; total_aubio.false += q.false
            total_aubio.errors += q.errors
            line += q.row()
        print(line)
    print(f"{'all':<22} {total.row()}    " + ("" if a.no_aubio else total_aubio.row()))
    print(f"first hit (loops starting with a hit: onset within 5 ms): {first_hits[1]} of {first_hits[0]}"
          + ("" if a.no_aubio else f", aubioonset {first_hits[2]}"))
    print(f"--onsets-only gives the same onsets as the full analysis: {'yes' if agree else 'NO'}")
    print(f"time: analyze {t_full:.1f} s, --onsets-only {t_fast:.1f} s"
          + ("" if a.no_aubio else f", aubioonset {t_aubio:.1f} s") + f" for {len(wavs)} loops")

    print("\nTempo (right = within 1 % of the truth; octave = 1/2 or 2 times; other = 2/3, 3/2, 3/4, 4/3;")
    print("reliable = flagged reliable and right; wrongly reliable = flagged reliable but not right)")
    print(f"{'feel':<16} {'loops':>5} {'right':>6} {'octave':>6} {'other':>6} {'reliable':>8} {'wrongly reliable':>16}")
    sums = [0, 0, 0, 0, 0, 0]
    for feel in sorted(tempo):
        r = tempo[feel]
        sums = [x + y for x, y in zip(sums, r)]
        print(f"{feel:<16} {r[0]:>5} {r[1]:>6} {r[2]:>6} {r[3]:>6} {r[4]:>8} {r[5]:>16}")
    print(f"{'all':<16} {sums[0]:>5} {sums[1]:>6} {sums[2]:>6} {sums[3]:>6} {sums[4]:>8} {sums[5]:>16}"
          f"   ({100.0 * sums[1] / max(1, sums[0]):.0f} % right)")

    if groove_rows:
        print("\nGroove (grid at the true tempo): offset of the moved steps in ms, as measured and relative")
        print("to the unmoved 8th-note steps of the same loop (which carry the render's latency)")
        by_shift = {}
        for _, _, s, m, rel in groove_rows:
            by_shift.setdefault(s, []).append((m, rel))
        for s in sorted(by_shift):
            v = [m for m, _ in by_shift[s]]
            r = [rel for _, rel in by_shift[s]]
            print(f"  applied {s:+5.1f} ms over {len(v)} steps: measured {statistics.mean(v):+6.2f} "
                  f"({min(v):+6.2f} .. {max(v):+6.2f}), relative {statistics.mean(r):+6.2f} ({min(r):+6.2f} .. {max(r):+6.2f})")
        errs = [abs(rel - s) for _, _, s, _, rel in groove_rows]
        print(f"  mean absolute error of the relative offsets {statistics.mean(errs):.2f} ms")


if __name__ == "__main__":
    main()
