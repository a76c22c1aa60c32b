#!/usr/bin/env bash
# The analysis accuracy report on the whole development set (bench/README.md, "Analysis accuracy"):
# onsets, tempo and groove on rendered drum loops with known note times, then the drum classes of
# real one-shots and of the slices of held-out loops. Builds the set on first use (outside the
# repository, ~/.cache/morva-devset, from the packages in MORVA_DEVSET_PACKAGES), then prints the
# tables.
#
# usage: bench/accuracy-report.sh [--cli PATH] [--work DIR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

CLI="$MORVA_ROOT/build/ci/tools/morva-cli"
WORK="$HOME/.cache/morva-devset"
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) CLI="$2"; shift 2 ;;
        --work) WORK="$2"; shift 2 ;;
        *) echo "usage: $0 [--cli PATH] [--work DIR]" >&2; exit 2 ;;
    esac
done
[ -x "$CLI" ] || { echo "no morva-cli at $CLI (build the morva-cli target, or pass --cli)" >&2; exit 1; }
morva_install_packages "${MORVA_DEVSET_PACKAGES[@]}" "${MORVA_BENCH_PACKAGES[@]}"

echo "=== Onsets, tempo and groove (drum loops with known note times)"
python3 "$MORVA_ROOT/bench/devset/onset_tempo_accuracy.py" --cli "$CLI" --work "$WORK"
echo
echo "=== Drum classes (real one-shots)"
python3 "$MORVA_ROOT/bench/devset/class_accuracy.py" --cli "$CLI" --work "$WORK/oneshots"
echo
echo "=== Drum classes of loop slices (held-out played breaks, each slice by its main hit)"
python3 "$MORVA_ROOT/bench/devset/slice_accuracy.py" --cli "$CLI" --work "$WORK"
