"""Played one-bar breaks from a Hydrogen kit the analysis was never tuned on (render_loops.py's
held-out loops: humanised by 6 ms, cut on the downbeat, so each starts with a hit): `morva-cli
analyze` reads each tempo within 1 % and has an onset where the file starts."""

import json
import os
import sys

import morvatest as mt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "devset"))
import render_loops  # noqa: E402

args = mt.parse_args()
mt.check(args.cli != "", "morva-cli was not built")
kits = render_loops.heldout_kits()
mt.check(kits != [], "no held-out Hydrogen kit installed (hydrogen-drumkits)")

loops = render_loops.heldout(args.work, os.path.join(args.work, "samples"), sources=kits[:1], tempi=[137, 97, 126, 174],
                             bar_counts=[1])
for wav in loops:
    with open(wav[:-4] + ".json") as f:
        truth = json.load(f)
    _, out, _ = mt.run([args.cli, "analyze", wav])
    doc = json.loads(out)
    name = os.path.basename(wav)
    bpm = doc["tempo"]["bpm"]
    print(f"{name}: {bpm:.2f} BPM (reliable {doc['tempo']['reliable']}), first onset {doc['onsetSeconds'][0] * 1000:.1f} ms")
    mt.check(abs(bpm / truth["bpm"] - 1.0) <= 0.01, f"{name}: tempo {bpm}, expected {truth['bpm']}")
    mt.check(doc["onsetSeconds"] and doc["onsetSeconds"][0] <= 0.005, f"{name}: no onset at the start: {doc['onsetSeconds'][:3]}")
mt.done("cli analyze on held-out one-bar loops")
