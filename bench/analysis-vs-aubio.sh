#!/usr/bin/env bash
# Times the slicer's full analysis of one generated 60 s stereo 44.1 kHz loop (`morva-cli analyze
# --slice transient:1.0`: onsets, transient slices with their drum classes, tempo, key, groove)
# against aubio's onset and tempo tools on the same file (`aubioonset` + `aubio tempo`, from
# Debian's aubio-tools), and prints the ratio. Each program runs RUNS times, taking turns, and
# the median wall-clock time of each counts.
#
# usage: bench/analysis-vs-aubio.sh [--cli PATH] [--seconds S] [--runs N]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

CLI="$MORVA_ROOT/build/ci/tools/morva-cli"
SECONDS_LONG=60
RUNS=7
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) CLI="$2"; shift 2 ;;
        --seconds) SECONDS_LONG="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        *) echo "usage: $0 [--cli PATH] [--seconds S] [--runs N]" >&2; exit 2 ;;
    esac
done
[ -x "$CLI" ] || { echo "no morva-cli at $CLI (build the morva-cli target, or pass --cli)" >&2; exit 1; }
morva_install_packages "${MORVA_BENCH_PACKAGES[@]}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
LOOP="$WORK/loop.wav"
python3 "$MORVA_ROOT/bench/make-loop.py" "$LOOP" --seconds "$SECONDS_LONG"

# Wall-clock seconds of one run of the given command (its output discarded). A command that
# fails stops the comparison: a time of a run that did not do the work compares nothing.
seconds_of() {
    local start end status=0
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$WORK/stderr" || status=$?
    end=$(date +%s.%N)
    if [ "$status" -ne 0 ]; then
        echo "failed with status $status: $*" >&2
        tail -5 "$WORK/stderr" >&2
        return 1
    fi
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=() theirs=()
for _ in $(seq "$RUNS"); do
    t=$(seconds_of "$CLI" analyze "$LOOP" --slice transient:1.0) || exit 1
    ours+=("$t")
    a=$(seconds_of aubioonset -i "$LOOP") || exit 1
    b=$(seconds_of aubio tempo -i "$LOOP") || exit 1
    theirs+=("$(echo "$a + $b" | bc -l)")
done
OURS=$(printf '%s\n' "${ours[@]}" | median)
THEIRS=$(printf '%s\n' "${theirs[@]}" | median)
printf 'loop: %s s stereo 44.1 kHz, %s runs each, median wall-clock time\n' "$SECONDS_LONG" "$RUNS"
printf 'morva-cli analyze --slice transient:1.0   %.3f s\n' "$OURS"
printf 'aubioonset + aubio tempo                  %.3f s\n' "$THEIRS"
printf 'ratio (ours / theirs)                     %.2f\n' "$(echo "$OURS / $THEIRS" | bc -l)"
