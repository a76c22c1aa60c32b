# Shared by the setup and test scripts: package installation and build settings.
# shellcheck shell=bash

MORVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# libcurl's headers (the update check loads libcurl at run time); either flavour will do, and
# installing one would remove the other.
MORVA_CURL_DEV=libcurl4-gnutls-dev
if dpkg-query -W -f='${Status}' libcurl4-openssl-dev 2>/dev/null | grep -q "install ok installed"; then
    MORVA_CURL_DEV=libcurl4-openssl-dev
fi

# Debian 12 packages the build, the tools and the tests need.
MORVA_BUILD_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source nlohmann-json3-dev libspdlog-dev libfmt-dev
    libflac-dev libvorbis-dev libogg-dev libmpg123-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libpng-dev libjpeg-dev "$MORVA_CURL_DEV"
    fonts-bebas-neue fonts-league-spartan
)
MORVA_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev python3 python3-mido python3-numpy
    xvfb xauth xdotool imagemagick sox
    clang libclang-rt-14-dev
    hydrogen-data hydrogen-drumkits
    lilv-utils serdi sordi lv2-dev
)

# What the benchmark comparisons (bench/analysis-vs-aubio.sh, the stretch comparison) run beside
# our own tools.
MORVA_BENCH_PACKAGES=(aubio-tools bc rubberband-cli)

# What the analysis development set (bench/devset) is built from: General MIDI drums rendered
# with fluidsynth from the soundfonts, and the Hydrogen drum kits; the held-out loops also use
# the GM bank of csound-soundfont and the avldrums kits.
MORVA_DEVSET_PACKAGES=(
    fluidsynth timgm6mb-soundfont fluid-soundfont-gm musescore-general-soundfont csound-soundfont
    avldrums.lv2-soundfont hydrogen-data hydrogen-drumkits python3-mido python3-numpy
)

morva_sudo() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whatever of the given packages is missing (nothing is downloaded when all are there).
morva_install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        morva_sudo apt-get update -q
        morva_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# ccache shared between build trees of this checkout.
export CCACHE_BASEDIR="$MORVA_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

morva_configure() { # build-dir, extra cmake args...
    local dir="$1"; shift
    local py=()
    [ -x /usr/bin/python3 ] && py=(-DPython3_EXECUTABLE=/usr/bin/python3)
    cmake -S "$MORVA_ROOT" -B "$dir" -G Ninja "${py[@]}" "$@"
}
