#!/usr/bin/env bash
# The built bundle under ThreadSanitizer, loaded by morva-host the way a DAW does: a real-time
# render and the integration tests that drive the bundle. Inside a host on Linux, JUCE runs its
# message thread (and every timer) on a thread of its own while the host calls the plug-in from
# its thread, which the unit tests' single message thread never shows. Not part of the test
# command (a second plug-in build under ThreadSanitizer takes several minutes); run it after
# changing what the processor does on timers, its background loads or its host boundary.
# Prints every report that involves the plug-in; exit status 1 when there is one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="$MORVA_ROOT/build/tsan-plugin"
morva_configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_SANITIZE=thread \
    -DMORVA_BUILD_PLUGIN=ON -DMORVA_BUILD_TOOLS=ON -DMORVA_BUILD_BENCH=OFF -DMORVA_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "${MORVA_JOBS:-$(nproc)}" --target MORVA_VST3 morva-host morva-cli

# A ThreadSanitizer bundle loads only into a process started with ThreadSanitizer's runtime, so
# it (and the copies the tests make) lives in a scratch folder removed at the end, where no host
# or validator looking for plug-ins finds it; the next run links it again. Reports that involve
# the plug-in are kept in $BUILD/tsan-reports.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
BUNDLE="$WORK/MORVA.vst3"
mv "$BUILD/MORVA_artefacts/RelWithDebInfo/VST3/MORVA.vst3" "$BUNDLE"
HOST="$BUILD/tools/morva-host"
mkdir -p "$WORK/reports"
export TSAN_OPTIONS="halt_on_error=0 exitcode=0 log_path=$WORK/reports/tsan"

"$HOST" render "$BUNDLE" --rate 48000 --seconds 2 --realtime --out "$WORK/render.wav" >"$WORK/render.log" 2>&1
for test in foundation drums parameters project fresh_instance kit_import; do
    echo "integration test_$test"
    # A check that depends on background work keeping pace with real time (BPM SYNC's stretch)
    # may miss under ThreadSanitizer's slowdown: that is reported, not counted. A crash is
    # counted, since ThreadSanitizer writes it as a report.
    python3 "$MORVA_ROOT/tests/integration/test_$test.py" --host "$HOST" --bundle "$BUNDLE" \
        --cli "$BUILD/tools/morva-cli" --work "$WORK/$test" >"$WORK/$test.log" 2>&1 ||
        echo "  (a check failed under ThreadSanitizer's slowdown: $(grep -m1 FAIL "$WORK/$test.log" || tail -1 "$WORK/$test.log"))"
done

found=0
for report in "$WORK"/reports/tsan*; do
    [ -e "$report" ] || continue
    if grep -q "MORVA.so" "$report"; then
        cat "$report"
        found=1
    fi
done
if [ "$found" -ne 0 ]; then
    rm -rf "$BUILD/tsan-reports"
    cp -r "$WORK/reports" "$BUILD/tsan-reports"
    echo "ThreadSanitizer found races in the plug-in (reports above, files in $BUILD/tsan-reports)"
    exit 1
fi
echo "No ThreadSanitizer report involves the plug-in."
