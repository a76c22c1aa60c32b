#!/usr/bin/env python3
"""Reads the JSON results of a morva_bench run (--benchmark_out) and prints one line per
benchmark that reported an error and a one-line summary. Exit status 1 when any benchmark
reported an error or none ran, else 0.

usage: bench/smoke-check.py RESULTS.json
"""
import json
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            results = json.load(f)
    except (OSError, ValueError) as e:
        print(f"morva_bench: no readable results in {sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    runs = results.get("benchmarks", [])
    failed = [r for r in runs if r.get("error_occurred")]
    for r in failed:
        print(f"morva_bench: {r.get('name', '?')} failed: {r.get('error_message', '')}", file=sys.stderr)
    names = {r.get("run_name", r.get("name")) for r in runs}
    print(f"morva_bench: {len(names)} benchmarks ran, {len(failed)} reported an error")
    return 1 if failed or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
