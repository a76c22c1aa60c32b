#!/usr/bin/env bash
# Sets MORVA up on a fresh Debian 12 machine and starts it:
# installs the packages, builds Release, installs MORVA.vst3 into ~/.vst3 and MORVA.lv2 into
# ~/.lv2 (MORVA_VST3_DIR and MORVA_LV2_DIR choose other folders, for example the system-wide
# /usr/local/lib/vst3 and /usr/local/lib/lv2) and opens the standalone window (without a display
# it loads the installed bundles headless instead).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

morva_install_packages "${MORVA_BUILD_PACKAGES[@]}"

BUILD="$MORVA_ROOT/build/release"
morva_configure "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMORVA_BUILD_TESTS=OFF -DMORVA_BUILD_BENCH=OFF
cmake --build "$BUILD" --target MORVA_VST3 MORVA_LV2 MORVA_Standalone morva-host

ARTEFACTS="$BUILD/MORVA_artefacts/Release"
VST3_DIR="${MORVA_VST3_DIR:-$HOME/.vst3}"
LV2_DIR="${MORVA_LV2_DIR:-$HOME/.lv2}"
install_bundle() { # bundle, folder
    local target="$2/$(basename "$1")"
    mkdir -p "$2" 2>/dev/null || true
    if [ -w "$2" ]; then
        rm -rf "$target" && cp -r "$1" "$2/"
    else
        morva_sudo mkdir -p "$2" && morva_sudo rm -rf "$target" && morva_sudo cp -r "$1" "$2/"
    fi
    echo "Installed $target"
}
install_bundle "$ARTEFACTS/VST3/MORVA.vst3" "$VST3_DIR"
install_bundle "$ARTEFACTS/LV2/MORVA.lv2" "$LV2_DIR"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the standalone MORVA window..."
    exec "$ARTEFACTS/Standalone/MORVA"
fi

echo "No display found (DISPLAY is not set): the standalone window cannot open."
echo "Loading the installed bundles headless in morva-host instead:"
"$BUILD/tools/morva-host" info "$VST3_DIR/MORVA.vst3"
"$BUILD/tools/morva-host" info "$LV2_DIR/MORVA.lv2"
