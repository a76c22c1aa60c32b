#!/usr/bin/env python3
"""Side-by-side timing of two builds of morva_bench on the same machine at the same time.

The two programs take turns (`--rounds` times each, in alternating order), each run with
repetitions and random interleaving of its own benchmarks, so load from other work on the machine
falls on both alike. Prints the median CPU time per iteration of every benchmark in both builds
(or, with --stat min, the least: on a machine others load, the run least disturbed), the
real-time factor of the newer one and the ratio.

    bench/compare_builds.py OLD_BINARY NEW_BINARY --filter 'WholeInstrument|Drums' [--rounds 3]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run(binary, bench_filter, repetitions, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    try:
        subprocess.run([binary, f"--benchmark_filter={bench_filter}",
                        f"--benchmark_repetitions={repetitions}", f"--benchmark_min_time={min_time}",
                        "--benchmark_enable_random_interleaving=true",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=tempfile.gettempdir()))
        with open(out) as f:
            data = json.load(f)
    finally:
        os.unlink(out)
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        times.setdefault(b["run_name"], []).append(b["cpu_time"] * scale)  # microseconds
    return times


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--filter", default="WholeInstrument")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--min-time", default="0.3")
    p.add_argument("--stat", choices=["median", "min"], default="median")
    args = p.parse_args()

    collected = {"old": {}, "new": {}}
    for r in range(args.rounds):
        order = ["old", "new"] if r % 2 == 0 else ["new", "old"]
        for which in order:
            binary = args.old if which == "old" else args.new
            for name, t in run(binary, args.filter, args.repetitions, args.min_time).items():
                collected[which].setdefault(name, []).extend(t)
            print(f"round {r + 1}: {which} done", file=sys.stderr)

    pick = statistics.median if args.stat == "median" else min
    print(f"{args.stat} CPU time per iteration")
    print(f"{'benchmark':62} {'old µs':>10} {'new µs':>10} {'new/old':>8}  new × real time")
    for name in sorted(set(collected["old"]) | set(collected["new"])):
        old = collected["old"].get(name)
        new = collected["new"].get(name)
        o = pick(old) if old else float("nan")
        n = pick(new) if new else float("nan")
        # Callback benchmarks name their block size first: audio time per CPU time.
        callback = "Callback" in name or "ProcessBlock" in name
        block = next((int(part.split(":")[-1]) for part in name.split("/")[1:] if part.split(":")[-1].isdigit()), 0) if callback else 0
        rtf = f"{block / 48000.0 / (n * 1e-6):7.1f} ×" if block and n == n else ""
        print(f"{name:62} {o:10.2f} {n:10.2f} {n / o if old and new else float('nan'):8.3f}  {rtf}")


if __name__ == "__main__":
    main()
