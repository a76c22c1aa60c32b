#!/usr/bin/env bash
# Sets MORVA up on a fresh Debian 12 machine and starts it:
# installs the packages, builds Release, installs MORVA.vst3 into ~/.vst3 and opens the
# standalone window (without a display it loads the installed bundle headless instead).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

morva_install_packages "${MORVA_BUILD_PACKAGES[@]}"

BUILD="$MORVA_ROOT/build/release"
morva_configure "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMORVA_BUILD_TESTS=OFF -DMORVA_BUILD_BENCH=OFF
cmake --build "$BUILD" --target MORVA_VST3 MORVA_Standalone morva-host

ARTEFACTS="$BUILD/MORVA_artefacts/Release"
VST3_DIR="${HOME}/.vst3"
mkdir -p "$VST3_DIR"
rm -rf "$VST3_DIR/MORVA.vst3"
cp -r "$ARTEFACTS/VST3/MORVA.vst3" "$VST3_DIR/"
echo "Installed $VST3_DIR/MORVA.vst3"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the standalone MORVA window..."
    exec "$ARTEFACTS/Standalone/MORVA"
fi

echo "No display found (DISPLAY is not set): the standalone window cannot open."
echo "Loading the installed bundle headless in morva-host instead:"
"$BUILD/tools/morva-host" info "$VST3_DIR/MORVA.vst3"
