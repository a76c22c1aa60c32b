"""`morva-cli stretch` plays each attack once: a played one-bar break at 174 BPM from a Hydrogen kit
the stretcher was never tuned on (render_loops.py's held-out loops), repeated to 60 s, stretched
by 1.25 and 0.8. aubioonset, run on the input and on each result, is scored against the known
hit times (scaled by the factor): the results lose at most 2 % of the hits it finds in the
input, add at most 2 % extra onsets (an attack heard twice, a flam) over those it finds in the
input, and its mean timing moves by at most 1 ms."""

import importlib.util
import json
import os
import shutil
import sys

import morvatest as mt

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "devset"))
import render_loops  # noqa: E402

spec = importlib.util.spec_from_file_location("stretch_bench", os.path.join(HERE, "..", "..", "bench", "stretch-vs-rubberband.py"))
bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench)

args = mt.parse_args()
mt.check(args.cli != "", "morva-cli was not built")
mt.check(shutil.which("aubioonset") is not None, "aubioonset is missing (aubio-tools)")
kits = render_loops.heldout_kits()
mt.check(kits != [], "no held-out Hydrogen kit installed (hydrogen-drumkits)")
SECONDS = 60.0

bar = render_loops.heldout(args.work, os.path.join(args.work, "samples"), sources=kits[:1], tempi=[174], bar_counts=[1])[0]
with open(bar[:-4] + ".json") as f:
    truth = json.load(f)
length = truth["frames"] / truth["rate"]
one_bar = []
for t in sorted(n["attack"] for n in truth["notes"]):
    if not one_bar or t - one_bar[-1] >= 0.030:  # hits closer than 30 ms are one onset
        one_bar.append(t)
hits = [k * length + t for k in range(int(SECONDS / length) + 1) for t in one_bar if k * length + t < SECONDS - 0.030]
loop = bench.repeated(bar, SECONDS, os.path.join(args.work, "loop.wav"))

found_in, extra_in, bias_in = bench.score_hits(hits, bench.onsets(loop))
print(f"input: {len(hits)} hits, aubioonset finds {found_in}, {extra_in} extra onsets, mean error {bias_in:+.2f} ms")
for factor in (1.25, 0.8):
    out = os.path.join(args.work, f"stretched{factor}.wav")
    mt.run([args.cli, "stretch", loop, "--from", str(100.0 * factor), "--to", "100", "--out", out])
    found, extra, bias = bench.score_hits([h * factor for h in hits], bench.onsets(out))
    print(f"x{factor}: finds {found}, {extra} extra onsets ({extra - extra_in:+d}), mean error {bias:+.2f} ms")
    mt.check(found >= found_in - 0.02 * len(hits), f"x{factor}: {found} hits found, {found_in} in the input")
    mt.check(extra - extra_in <= 0.02 * len(hits), f"x{factor}: {extra - extra_in} extra onsets over the input's")
    mt.check(abs(bias - bias_in) <= 1.0, f"x{factor}: mean error {bias:+.2f} ms, {bias_in:+.2f} ms in the input")
mt.done("cli stretch plays each attack once")
