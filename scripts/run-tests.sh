#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: unit, integration
# (the built bundle in morva-host) and GUI tests, then the engine tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer with each fuzz target for a bounded time, and the
# stress tests and the editor tests that run background threads under ThreadSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

morva_install_packages "${MORVA_BUILD_PACKAGES[@]}" "${MORVA_TEST_PACKAGES[@]}" "${MORVA_BENCH_PACKAGES[@]}"

JOBS="${MORVA_JOBS:-$(nproc)}"
TEST_HOME="$MORVA_ROOT/build/test-home"
mkdir -p "$TEST_HOME"

# GUI tests need an X display; start a virtual one when there is none.
XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 91 120); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
            XVFB_PID=$!
            export DISPLAY=":$n"
            sleep 1
            break
        fi
    done
fi

run_ctest() { # build-dir, extra ctest args...
    local dir="$1"; shift
    (cd "$dir" && HOME="$TEST_HOME" ctest --output-on-failure -j "$JOBS" "$@")
}

echo "=== Release build: unit, integration and GUI tests"
MAIN="$MORVA_ROOT/build/ci"
morva_configure "$MAIN" -DCMAKE_BUILD_TYPE=Release
cmake --build "$MAIN" -j "$JOBS"
run_ctest "$MAIN"

echo "=== Benchmarks (smoke run; the numbers are in bench/README.md)"
# Every benchmark once, briefly; one that reports an error (SkipWithError: a failed import, voices
# that do not sound) fails the run. The full results stay in the build tree.
BENCH_JSON="$MAIN/bench-smoke.json"
"$MAIN/bench/morva_bench" --benchmark_min_time=0.01 --benchmark_out="$BENCH_JSON" --benchmark_out_format=json >/dev/null
python3 "$MORVA_ROOT/bench/smoke-check.py" "$BENCH_JSON"
# The analysis against aubio's tools, on a short loop once (the README's figures use the default 60 s).
"$MORVA_ROOT/bench/analysis-vs-aubio.sh" --cli "$MAIN/tools/morva-cli" --seconds 5 --runs 1
# The stretch against rubberband's, likewise (status 1, a comparison lost on a busy machine, is
# for bench/README.md's quiet-machine figures to settle; a failing tool stops the run).
python3 "$MORVA_ROOT/bench/stretch-vs-rubberband.py" --cli "$MAIN/tools/morva-cli" --seconds 5 --runs 1 || [ $? -eq 1 ]

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer (clang): engine unit tests, fuzz targets"
# One clang tree compiled with -fsanitize=fuzzer-no-link,address,undefined serves both the engine
# tests and the libFuzzer targets, so JUCE is compiled once for them.
ASAN="$MORVA_ROOT/build/asan"
if [ -f "$ASAN/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++" "$ASAN/CMakeCache.txt"; then
    rm -rf "$ASAN/CMakeCache.txt" "$ASAN/CMakeFiles" # a tree of an earlier GCC configuration
fi
morva_configure "$ASAN" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMORVA_SANITIZE=fuzzer-no-link,address,undefined -DMORVA_BUILD_FUZZ=ON \
    -DMORVA_TESTS_ENGINE_ONLY=ON -DMORVA_BUILD_TOOLS=OFF -DMORVA_BUILD_BENCH=OFF -DMORVA_BUILD_PLUGIN=OFF
cmake --build "$ASAN" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_ctest "$ASAN"

echo "=== Fuzzing: each target for ${MORVA_FUZZ_SECONDS:=20} s from seed ${MORVA_FUZZ_SEED:=1} (README: longer campaigns)"
# A fixed seed keeps this run reproducible: the same tree explores the same inputs each time, so
# a failure here is a change's fault, not chance. Longer campaigns use random seeds (0).
# New inputs go to a corpus in the build tree; the seeds in fuzz/corpus stay as they are. A crash
# stops the run and leaves its input in build/asan/fuzz-artifacts/<target>/: copy it to
# fuzz/regressions/<target>/ (replayed by the fuzz_<target>_replay test) and fix the fault.
for target in audio_readers kit_json update_answer file_name params state_restore hydrogen_kit sfz; do
    seconds="$MORVA_FUZZ_SECONDS"
    case "$target" in hydrogen_kit|sfz) seconds=$(( (MORVA_FUZZ_SECONDS + 1) / 2 )) ;; esac # text parsers: half the time
    work="$ASAN/fuzz-corpus/$target"
    artifacts="$ASAN/fuzz-artifacts/$target/"
    log="$ASAN/fuzz-artifacts/$target.log"
    mkdir -p "$work" "$artifacts"
    status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$ASAN/fuzz/fuzz_$target" -max_total_time="$seconds" -seed="$MORVA_FUZZ_SEED" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$MORVA_ROOT/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions"
    if [ "$status" -ne 0 ]; then
        grep -E "ERROR|SUMMARY|Test unit written" "$log" || tail -20 "$log"
        echo "fuzz_$target found a fault (input in $artifacts, log in $log)"
        exit 1
    fi
done

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer: editor tests (50 opens and closes while audio runs)"
ASAN_UI="$MORVA_ROOT/build/asan-ui"
morva_configure "$ASAN_UI" -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=address,undefined \
    -DMORVA_BUILD_TOOLS=OFF -DMORVA_BUILD_BENCH=OFF -DMORVA_BUILD_PLUGIN=OFF
cmake --build "$ASAN_UI" -j "$JOBS" --target morva_tests_ui
UI_UBSAN="halt_on_error=1:print_stacktrace=1:suppressions=$MORVA_ROOT/scripts/ubsan-suppressions.txt"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS="$UI_UBSAN" \
    run_ctest "$ASAN_UI" -L '^ui$' -E "MidiDragChip|UpdateCheckServer|UpdateCheckLimits"
# The MIDI chip's drag and the update check's message boxes go through JUCE's X11 code, and the
# update check through libcurl; both are system libraries loaded with dlopen, and what they keep
# is reported as a leak of an unloaded module, so these tests run without leak checking (every
# other check stays on).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS="$UI_UBSAN" \
    run_ctest "$ASAN_UI" -L '^ui$' -R "MidiDragChip|UpdateCheckServer|UpdateCheckLimits"

echo "=== ThreadSanitizer: engine stress tests, and the editor tests with background threads (pad loaders, slices rendered to pads, the update check, the slicer's import and analysis jobs, editor closed and processor destroyed while they run, a restore on a host's thread while an import's result goes in, the factory content a new instance loads), host parameter changes from several threads, the processor's timers stopped from a host's thread, and a stretch whose pieces two threads share"
# One TSan tree with the full JUCE serves both, so JUCE is compiled once under TSan.
TSAN="$MORVA_ROOT/build/tsan-ui"
morva_configure "$TSAN" -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=thread \
    -DMORVA_BUILD_TOOLS=OFF -DMORVA_BUILD_BENCH=OFF -DMORVA_BUILD_PLUGIN=OFF
cmake --build "$TSAN" -j "$JOBS" --target morva_tests_engine_shared morva_tests_engine_timing \
    morva_tests_engine_drums morva_tests_engine_slicer morva_tests_plugin morva_tests_ui
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$TSAN" -L '^engine/' -R "Stress|ReadersNeverSeeAMixedSnapshot|ShutdownCancelsARunningPass|StereoChannelsAreCutAtTheSamePlaces"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$TSAN" -L '^plugin$' -R "ProcessorShutdown|FactoryDefaults|ChangesFromAnyThread|MessageThreadTimer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$TSAN" -L '^ui$' -R "EditorClosedWhileLoaders|FileDroppedOnPad|SliceToDrumPad|BpmSync|UpdateCheckServer|Stress|FirstStart|SlicerJobsShutdown|SlicerJobsRestore"

echo "All MORVA tests passed."
