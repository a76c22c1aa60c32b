#!/usr/bin/env bash
# Draws the editor's two images with ImageMagick and writes them into resources/:
#   QORA_logo_small.png  800 x 349, transparent: a violet ring mark and the QORA wordmark
#   about_bg.png        1759 x 894, the about page backdrop: dark violet haze, arcs and a grid
# The wordmark uses Bebas Neue from the Debian package fonts-bebas-neue.
# Run from anywhere: bash tools/artwork/make-artwork.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="$ROOT/resources"
FONT=/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf
[ -f "$FONT" ] || { echo "install the Debian package fonts-bebas-neue" >&2; exit 1; }
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=convert
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$OUT"

# --- Logo ----------------------------------------------------------------------------------
# The mark: a thick ring with a gap at the lower right and a short tail crossing it, in a
# light-to-deep violet gradient, followed by the wordmark.
"$CONVERT" -size 800x349 xc:none \
    -fill none -strokewidth 34 -stroke '#9950ff' \
    -draw "arc 40,44 300,304 70,380" \
    -stroke '#be90ff' -strokewidth 30 -draw "line 222,226 292,296" \
    -stroke none -fill '#be90ff' -draw "circle 170,174 170,206" \
    "$TMP/mark.png"
"$CONVERT" -size 800x349 gradient:'#d9c2ff'-'#5d1abb' "$TMP/grad.png"
"$CONVERT" "$TMP/grad.png" \( "$TMP/mark.png" -alpha extract \) -alpha off \
    -compose CopyOpacity -composite "$TMP/mark_col.png"
"$CONVERT" -size 800x349 xc:none -font "$FONT" -pointsize 300 -fill '#e9e2f5' \
    -gravity West -annotate +336+16 'QORA' "$TMP/word.png"
"$CONVERT" "$TMP/mark_col.png" "$TMP/word.png" -compose Over -composite \
    -depth 8 -define png:color-type=6 "$OUT/QORA_logo_small.png"

# --- About background -----------------------------------------------------------------------
W=1759; H=894
"$CONVERT" -size 1300x1300 radial-gradient:'#2e1656'-'#070608' "$TMP/haze.png"
"$CONVERT" -size ${W}x${H} xc:'#070608' "$TMP/base.png"
"$CONVERT" "$TMP/base.png" "$TMP/haze.png" -geometry -260-420 \
    -compose Lighten -composite "$TMP/bg1.png"
# Concentric arcs around a point off the right edge.
ARCS=""
for r in 260 340 420 500 580 660 740 820; do
    ARCS="$ARCS circle 1500,300 $((1500 + r)),300"
done
"$CONVERT" -size ${W}x${H} xc:none -fill none -stroke '#7c30e633' -strokewidth 2 \
    -draw "$ARCS" "$TMP/arcs.png"
# A faint grid with a fade to the left.
GRID=""
for x in $(seq 0 48 $W); do GRID="$GRID line $x,0 $x,$H"; done
for y in $(seq 0 48 $H); do GRID="$GRID line 0,$y $W,$y"; done
"$CONVERT" -size ${W}x${H} xc:none -stroke '#ffffff10' -strokewidth 1 -draw "$GRID" "$TMP/grid.png"
"$CONVERT" "$TMP/bg1.png" "$TMP/grid.png" -compose Over -composite \
    "$TMP/arcs.png" -compose Over -composite \
    -fill '#9950ff18' -stroke none -draw "polygon 980,894 1759,120 1759,260 1120,894" \
    -alpha off -define png:color-type=2 "$OUT/about_bg.png"

identify "$OUT/QORA_logo_small.png" "$OUT/about_bg.png"
