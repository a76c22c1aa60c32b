/*
 * Draws a loaded sample as a mirrored peak outline in a zoomable window, with slice markers, a
 * highlighted slice, a bouncing sweep line and an optional progress strip, and turns mouse, wheel,
 * key and file-drop input into the on... callbacks. The view is zoom (1 to 32) plus viewStart in
 * frames; xOfFrame and frameOfX map between frames and pixel columns, and marker hit tests and
 * marker and slice drawing go through them. Any change to the sample, zoom, viewStart or width
 * calls invalidate, which rebuilds the per-column peaks and the three outline paths, so paint
 * normally only fills and strokes them. Marker edits are not applied here: the display reports
 * them through callbacks and shows whatever setMarkers later passes in.
 */
#include "WaveformDisplay.h"

#include "ui/QoraFonts.h"

#include <cmath>
#include <utility>

namespace qora
{
namespace
{
const juce::Colour accent (0xff7c30e6);
}

WaveformDisplay::WaveformDisplay()
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setWantsKeyboardFocus (true);
    // Drives the sweep: at 30 ticks a second and 0.0025 per tick, one pass across the width takes
    // 400 ticks, about 13.3 seconds.
    startTimerHz (30);
}

WaveformDisplay::~WaveformDisplay() { stopTimer(); }

void WaveformDisplay::invalidate()
{
    // Zeroing cacheWidth marks the cache invalid even when the rebuild below is skipped for a zero
    // width, so the first paint at a real size rebuilds it.
    cacheWidth = 0;
    if (getWidth() > 0)
        rebuildPeaks();
}

void WaveformDisplay::setSample (std::shared_ptr<const Buffer> newBuffer, double rate)
{
    sampleRate = rate;
    // The same shared buffer keeps the cache and the view; only the rate is taken.
    if (newBuffer == buffer)
        return;
    buffer = std::move (newBuffer);
    // Without a sample the view resets; with a new one the old viewStart is kept but pulled back
    // so a full window of numFrames / zoom frames still fits, e.g. 10000 frames at zoom 4 allow a
    // start of at most 7500.
    if (buffer == nullptr)
        zoom = 1.0f, viewStart = 0;
    else
        viewStart = juce::jlimit (0, juce::jmax (0, numFrames() - (int) (numFrames() / zoom)), viewStart);
    invalidate();
    repaint();
}

void WaveformDisplay::setMarkers (const std::vector<int32_t>& newMarkers)
{
    // An equal marker list skips the repaint.
    if (newMarkers != markers)
    {
        markers = newMarkers;
        repaint();
    }
}

void WaveformDisplay::setHighlight (int slice)
{
    if (slice != highlight)
    {
        highlight = slice;
        repaint();
    }
}

void WaveformDisplay::setProgress (const juce::String& label, float fraction)
{
    fraction = juce::jlimit (0.0f, 1.0f, fraction);
    // The bar moves in whole pixels: smaller steps repaint nothing.
    const int width = progressArea().getWidth();
    // With a 400-pixel strip, 0.500 and 0.501 both fill 200 pixels, so an unchanged label returns
    // here; a changed label always repaints.
    if (label == progressLabel && (int) (fraction * (float) width) == (int) (progressFraction * (float) width))
        return;
    progressLabel = label;
    progressFraction = fraction;
    repaint (progressArea());
}

juce::Rectangle<int> WaveformDisplay::progressArea() const
{
    // A 20-pixel strip, inset 10 pixels from each side and lifted 6 pixels off the bottom edge.
    return getLocalBounds().reduced (10, 0).removeFromBottom (26).withTrimmedBottom (6);
}

void WaveformDisplay::paintProgress (juce::Graphics& g) const
{
    // An empty label is the hidden state, whatever the fraction.
    if (progressLabel.isEmpty())
        return;
    auto area = progressArea();
    // The bottom 4 pixels hold the bar; the label is drawn in the rest, 2 pixels above it.
    const auto bar = area.removeFromBottom (4);
    const auto background = findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = findColour (juce::ProgressBar::foregroundColourId);
    g.setColour (background);
    g.fillRect (bar);
    g.setColour (foreground);
    g.fillRect (bar.withWidth (juce::roundToInt ((float) bar.getWidth() * progressFraction)));
    g.setFont (uiFont (9.0f));
    g.setColour (foreground);
    // The percent is rounded, so 0.456 reads as 46%.
    g.drawText (progressLabel + "  " + juce::String (juce::roundToInt (progressFraction * 100.0f)) + "%",
                area.withTrimmedBottom (2), juce::Justification::bottomLeft, true);
}

int WaveformDisplay::xOfFrame (int64_t frame) const
{
    // v is the number of frames in the view; with no sample it is 0 and every frame maps to column
    // 0.
    const int v = (int) ((float) numFrames() / zoom);
    if (v <= 0)
        return 0;
    // Example: 48000 frames at zoom 2 give v = 24000; with viewStart 12000 and width 800, frame
    // 18000 lands at 6000 / 24000 × 800 = column 200. Frames outside the view give columns below 0
    // or beyond the width.
    return (int) ((double) (frame - viewStart) / (double) v * (double) getWidth());
}

int32_t WaveformDisplay::frameOfX (float x) const
{
    const int m = numFrames();
    if (m <= 0 || getWidth() <= 0)
        return 0;
    const int v = (int) ((float) m / zoom);
    // An x outside the component is clamped to the first or last column of the view, and the frame
    // to the sample's last frame.
    const double t = juce::jlimit (0.0, 1.0, (double) x / (double) getWidth());
    return juce::jlimit (0, m - 1, viewStart + (int) ((double) v * t));
}

int WaveformDisplay::markerAt (float x) const
{
    int best = -1;
    // Only markers strictly closer than 7 pixels count, and a later marker must be strictly closer
    // to replace the current best, so ties keep the earlier index.
    float bestDistance = 7.0f;
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const float d = std::abs ((float) xOfFrame (markers[i]) - x);
        if (d < bestDistance)
            best = (int) i, bestDistance = d;
    }
    return best;
}

void WaveformDisplay::rebuildPeaks()
{
    const int w = getWidth();
    // One min/max pair per pixel column; the build counter is read through getPeakBuildCount.
    peaks.assign ((size_t) juce::jmax (0, w), { 0.0f, 0.0f });
    ++peakBuilds;
    // Set even with no sample, so the cache counts as valid for this width.
    cacheWidth = w;
    upperPath.clear();
    lowerPath.clear();
    shapePath.clear();
    if (buffer == nullptr || w <= 0)
        return;
    const int64_t m = numFrames();
    const int64_t v = (int64_t) ((float) m / zoom);
    for (int c = 0; c < w; ++c)
    {
        // Column c covers frames from viewStart + c·v/w up to viewStart + (c+1)·v/w, clamped to
        // the sample: 48000 frames at zoom 2 give v = 24000, so on 800 columns each covers 30
        // frames.
        const int64_t from = juce::jlimit<int64_t> (0, m, viewStart + (int64_t) c * v / w);
        const int64_t to = juce::jlimit<int64_t> (0, m, viewStart + (int64_t) (c + 1) * v / w);
        // lo and hi start at 0, so each column's range always includes silence and an empty column
        // stays flat.
        float lo = 0.0f, hi = 0.0f;
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        {
            // An empty range, past the end of the sample, leaves the column at 0 without reading
            // the buffer.
            if (to <= from)
                break;
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer->getReadPointer (ch, (int) from), (int) (to - from));
            lo = juce::jmin (lo, range.getStart());
            hi = juce::jmax (hi, range.getEnd());
        }
        peaks[(size_t) c] = { lo, hi };
    }

    const float h = (float) getHeight(), y0 = h / 2.0f;
    upperPath.clear();
    lowerPath.clear();
    for (int c = 0; c < (int) peaks.size(); ++c)
    {
        // Only each column's maximum sets the outline, scaled to 44% of the height: a peak of 1.0
        // on a 200-pixel display sits 88 pixels above centre.
        const float y = y0 - h * peaks[(size_t) c].second * 0.44f;
        c == 0 ? upperPath.startNewSubPath ((float) c, y) : upperPath.lineTo ((float) c, y);
    }
    // shapePath continues from the upper edge's last point back along the mirrored lower edge,
    // right to left, and closes into one filled shape; lowerPath holds that lower edge alone for
    // its own stroke.
    shapePath = upperPath;
    for (int c = (int) peaks.size() - 1; c >= 0; --c)
    {
        const float y = y0 + h * peaks[(size_t) c].second * 0.44f;
        shapePath.lineTo ((float) c, y);
        c == (int) peaks.size() - 1 ? lowerPath.startNewSubPath ((float) c, y) : lowerPath.lineTo ((float) c, y);
    }
    shapePath.closeSubPath();
}

void WaveformDisplay::zoomIn()
{
    // Doubles per step, capped at 32, so five steps reach the limit from the full view.
    zoom = juce::jmin (zoom * 2.0f, 32.0f);
    // The window shrank, so a whole window must still fit inside the sample from viewStart.
    if (buffer != nullptr)
        viewStart = juce::jlimit (0, juce::jmax (0, numFrames() - (int) ((float) numFrames() / zoom)), viewStart);
    invalidate();
    repaint();
}

void WaveformDisplay::zoomOut()
{
    zoom = juce::jmax (zoom * 0.5f, 1.0f);
    // Back at full view the whole sample fills the width, so the start must be 0.
    if (zoom <= 1.0f)
        viewStart = 0;
    invalidate();
    repaint();
}

void WaveformDisplay::fit()
{
    zoom = 1.0f;
    viewStart = 0;
    invalidate();
    repaint();
}

juce::PopupMenu WaveformDisplay::buildMarkerMenu()
{
    // Item ids 4 to 32 double as the division passed to onQuantize; 100 and 101 are the clear and
    // export actions.
    juce::PopupMenu m;
    m.addSectionHeader ("Quantize markers to");
    m.addItem (4, "1/4 notes");
    m.addItem (8, "1/8 notes");
    m.addItem (16, "1/16 notes");
    m.addItem (32, "1/32 notes");
    m.addSeparator();
    m.addItem (100, "Clear all markers");
    m.addItem (101, "Export slices to folder...");
    return m;
}

void WaveformDisplay::handleMarkerMenu (int result)
{
    // Any other id, including 0 for a dismissed menu, does nothing.
    if (result == 4 || result == 8 || result == 16 || result == 32)
    {
        if (onQuantize)
            onQuantize (result);
    }
    else if (result == 100 && onClearMarkers)
        onClearMarkers();
    else if (result == 101 && onExportSlices)
        onExportSlices();
}

void WaveformDisplay::openLocateChooser()
{
    // Copied so the callback reports the file asked for even if missingFile changes while the
    // chooser is open.
    const auto missing = missingFile;
    auto start = missing.getParentDirectory();
    // Climbs from the missing file's folder to the nearest existing directory, stopping at the
    // filesystem root or an empty path.
    while (start != juce::File() && ! start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();
    // Held in a member so the chooser lives on after this call while it runs asynchronously.
    locateChooser = std::make_unique<juce::FileChooser> ("Locate " + missing.getFileName(), start,
                                                         audioTypes.wildcard(), true);
    locateChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe = juce::Component::SafePointer<WaveformDisplay> (this), missing] (const juce::FileChooser& chooser) {
                                    const auto file = chooser.getResult();
                                    if (safe != nullptr && file.existsAsFile() && safe->onLocate)
                                        safe->onLocate (missing, file);
                                });
}

void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    // A missing loop takes the right-click before anything else, even with no sample loaded; Shift
    // and markers are not considered then.
    if (e.mods.isPopupMenu() && missingFile != juce::File())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Locate...");
        menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<WaveformDisplay> (this)] (int r) {
            if (safe != nullptr && r == 1)
                safe->openLocateChooser();
        });
        return;
    }
    if (buffer == nullptr)
        return;
    const float x = e.position.x;
    if (e.mods.isPopupMenu())
    {
        // Shift+right-click opens the marker menu; without Shift a right-click on a marker removes
        // it and anywhere else adds one at the clicked frame.
        if (e.mods.isShiftDown())
        {
            juce::Component::SafePointer<WaveformDisplay> safe (this);
            buildMarkerMenu().showMenuAsync (juce::PopupMenu::Options(), [safe] (int r) {
                if (safe != nullptr)
                    safe->handleMarkerMenu (r);
            });
        }
        else if (const int hit = markerAt (x); hit >= 0)
        {
            if (onRemoveMarker)
                onRemoveMarker (hit);
        }
        else if (onAddMarker)
            onAddMarker (frameOfX (x));
        return;
    }

    // A left-click within 7 pixels of a marker starts dragging it and selects no slice.
    draggedMarker = markerAt (x);
    if (draggedMarker >= 0)
        return;
    const int32_t frame = frameOfX (x);
    // Slice k runs from marker k up to the next marker, the last slice to the sample's end; the
    // search takes the markers as ascending. A click before the first marker selects nothing.
    for (size_t k = 0; k < markers.size(); ++k)
    {
        const int64_t end = k + 1 < markers.size() ? markers[k + 1] : numFrames();
        if (markers[k] <= frame && frame < end)
        {
            highlight = (int) k;
            repaint();
            if (onSliceClicked)
                onSliceClicked ((int) k);
            return;
        }
    }
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (buffer != nullptr && draggedMarker >= 0 && onMoveMarker)
    {
        markerMoved = true;
        onMoveMarker (draggedMarker, frameOfX (e.position.x));
    }
}

void WaveformDisplay::mouseUp (const juce::MouseEvent&)
{
    // Both drag flags are reset on every release, and onMarkerDragEnded fires only when the drag
    // actually moved a marker.
    const int dragged = std::exchange (draggedMarker, -1);
    if (std::exchange (markerMoved, false) && dragged >= 0 && onMarkerDragEnded)
        onMarkerDragEnded (dragged);
    // Called on every release, after any drag-end callback.
    if (onMouseReleased)
        onMouseReleased();
}

void WaveformDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // At full view there is nothing to scroll.
    if (zoom <= 1.0f || buffer == nullptr)
        return;
    const int d = (int) ((float) numFrames() / zoom);
    // Each unit of deltaY moves the view by 30% of its width, positive toward the start: with
    // 24000 frames in view, deltaY 0.5 moves viewStart back 3600 frames before the clamp.
    viewStart -= (int) ((float) d * wheel.deltaY * 0.3f);
    viewStart = juce::jlimit (0, juce::jmax (0, numFrames() - d), viewStart);
    invalidate();
    repaint();
}

bool WaveformDisplay::keyPressed (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    if (c == '+' || c == '=')
        zoomIn();
    else if (c == '-')
        zoomOut();
    else if (c == '0')
        fit();
    else
        return false;
    return true;
}

bool WaveformDisplay::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any files: a drop without audio is answered with a message rather than ignored. Only audio
    // lights the display as a drop target.
    return ! files.isEmpty();
}

void WaveformDisplay::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Only a drag holding at least one audio file lights the target; other files are still
    // accepted and answered on drop.
    dragHover = audioTypes.firstMatch (files).isNotEmpty();
    repaint();
}

void WaveformDisplay::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void WaveformDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();
    // Only the first audio file among the dropped ones is passed on.
    const auto audio = audioTypes.firstMatch (files);
    if (audio.isEmpty())
        audioTypes.showNoAudioFileMessage (this);
    else if (onFileDropped)
        onFileDropped (juce::File (audio));
}

juce::Rectangle<int> WaveformDisplay::sweepArea() const
{
    // The trail is 8% of the width behind the sweep plus the 1-pixel line, widened one pixel each
    // side: on 800 pixels with sweep 0.5 it spans x 335 to 402.
    const float w = (float) getWidth(), sx = sweep * w;
    return juce::Rectangle<float> (sx - 0.08f * w, 0.0f, 0.08f * w + 1.0f, (float) getHeight()).getSmallestIntegerContainer().expanded (1, 0);
}

juce::Rectangle<int> WaveformDisplay::markerArea (int marker) const
{
    if (marker < 0 || marker >= (int) markers.size())
        return {};
    // From 6 pixels left of the line, 26 pixels cover the triangle (5 either side), the 6-pixel
    // glow and the 16-pixel number that starts 3 pixels right.
    return { xOfFrame (markers[(size_t) marker]) - 6, 0, 26, getHeight() };
}

void WaveformDisplay::setHoveredMarker (int marker)
{
    if (marker == hoveredMarker)
        return;
    // markerArea is empty for -1, so leaving or entering "no marker" repaints only the other
    // strip.
    repaint (markerArea (hoveredMarker));
    hoveredMarker = marker;
    repaint (markerArea (hoveredMarker));
}

void WaveformDisplay::mouseMove (const juce::MouseEvent& e)
{
    setHoveredMarker (buffer != nullptr ? markerAt (e.position.x) : -1);
}

void WaveformDisplay::timerCallback()
{
    const auto before = sweepArea();
    // The sweep bounces between 0 and 1, reversing at each end.
    sweep += sweepDir * 0.0025f;
    if (sweep >= 1.0f)
        sweep = 1.0f, sweepDir = -1.0f;
    else if (sweep <= 0.0f)
        sweep = 0.0f, sweepDir = 1.0f;
    if (buffer != nullptr) // the empty display draws no sweep
        repaint (before.getUnion (sweepArea()));
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float y0 = (float) h / 2.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff070608), 0, 0, juce::Colour (0xff040405), 0, (float) h, false));
    g.fillAll();
    g.setColour (juce::Colour (0xff0c0812));
    // Seven grid lines, one at each eighth of the width.
    for (int i = 1; i <= 7; ++i)
        g.fillRect (i * w / 8, 0, 1, h);
    g.setColour (juce::Colour (0xff0a060f));
    g.fillRect (0, (int) y0, w, 1);

    if (dragHover)
    {
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (getLocalBounds());
        g.setColour (accent);
        g.drawRect (getLocalBounds(), 2);
    }

    // Without a sample only the prompt, border and progress are drawn; markers and sweep are
    // skipped.
    if (buffer == nullptr)
    {
        g.setFont (uiFont (9.0f));
        g.setColour (juce::Colour (0xff5d1abb).withAlpha (0.55f));
        g.drawText ("DROP AUDIO FILE HERE OR USE IMPORT", getLocalBounds(), juce::Justification::centred);
        g.setColour (juce::Colour (0xff5d1abb).withAlpha (0.3f));
        g.drawRect (getLocalBounds(), 1);
        paintProgress (g);
        return;
    }

    // Catches a cache that could not be built while the width was 0.
    if (! isPeakCacheValid())
        rebuildPeaks();

    if (highlight >= 0 && highlight < (int) markers.size())
    {
        // The highlighted slice spans to the next marker, the last one to the sample's end.
        const int64_t end = highlight + 1 < (int) markers.size() ? markers[(size_t) highlight + 1] : numFrames();
        const int x1 = xOfFrame (markers[(size_t) highlight]), x2 = xOfFrame (end);
        const juce::Rectangle<float> area ((float) x1, 0.0f, (float) juce::jmax (0, x2 - x1), (float) h);
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.1f), 0, 0, accent.withAlpha (0.0f), 0, y0, true));
        g.fillRect (area);
        g.setColour (accent.withAlpha (0.06f));
        g.fillRect (area);
    }

    juce::ColourGradient fill (juce::Colour (0x99780a0a), 0, 0, juce::Colour (0xb3b41414), 0, (float) h, false);
    fill.addColour (0.4, juce::Colour (0x80e63030));
    fill.addColour (0.5, juce::Colour (0x66e63030));
    fill.addColour (0.6, juce::Colour (0x80b41414));
    g.setGradientFill (fill);
    g.fillPath (shapePath);
    juce::ColourGradient stroke (juce::Colour (0xe6e63030), 0, 0, juce::Colour (0xccb41414), 0, (float) h, false);
    stroke.addColour (0.5, juce::Colour (0xff9950ff));
    g.setGradientFill (stroke);
    g.strokePath (upperPath, juce::PathStrokeType (1.2f));
    g.setColour (juce::Colour (0x80780a0a));
    g.strokePath (lowerPath, juce::PathStrokeType (0.8f));
    g.setColour (juce::Colour (0xff130a20));
    g.fillRect (0, (int) y0, w, 1);

    for (size_t i = 0; i < markers.size(); ++i)
    {
        const int x = xOfFrame (markers[i]);
        // Markers more than 20 pixels outside the view are skipped; nearer ones are drawn so their
        // triangle and number stay partly visible at the edges.
        if (x < -20 || x > w + 20)
            continue;
        // The dragged or hovered marker is drawn lighter.
        const auto colour = juce::Colour ((int) i == draggedMarker || (int) i == hoveredMarker ? 0xffbe90ff : 0xff7c30e6);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.25f), (float) x, 0, colour.withAlpha (0.0f), (float) x + 6.0f, 0, false));
        g.fillRect ((float) x, 0.0f, 6.0f, (float) h);
        g.setColour (colour.withAlpha (0.85f));
        g.fillRect (x, 0, 1, h);
        juce::Path tri;
        tri.addTriangle ((float) x - 5.0f, 0.0f, (float) x + 5.0f, 0.0f, (float) x, 11.0f);
        g.fillPath (tri);
        g.setFont (uiFont (8.0f));
        g.setColour (colour.withAlpha (0.8f));
        // Markers are numbered from 1.
        g.drawText (juce::String ((int) i + 1), x + 3, 2, 16, 10, juce::Justification::centredLeft);
    }

    const float sx = sweep * (float) w;
    // The trail fades in from transparent, 8% of the width behind the line, to the line itself,
    // whichever way the sweep moves.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.0f), sx - 0.08f * (float) w, 0, accent.withAlpha (0.18f), sx, 0, false));
    g.fillRect (sx - 0.08f * (float) w, 0.0f, 0.08f * (float) w, (float) h);
    g.setColour (accent.withAlpha (0.55f));
    g.fillRect (sx, 0.0f, 1.0f, (float) h);

    g.setColour (juce::Colour (0xff18141e));
    g.drawRect (getLocalBounds(), 1);
    // Drawn last so the label and bar sit above the waveform and markers.
    paintProgress (g);
}
} // namespace qora
