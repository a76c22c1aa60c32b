/*
 * Drives WaveformDisplay and SlicePadView directly with synthetic mouse, wheel, key and file-drag
 * events, and records every callback they raise into vectors. The waveform fixture gives an
 * 800-pixel view a 64000-frame stereo loop with eight equal markers. At zoom 1 one pixel therefore
 * covers 80 frames and marker k sits at x 100·k, and the expected frames and indices below follow
 * from that. The snapshot tests render the components, save the images and compare pixel colours.
 */
#include "UiTestSupport.h"

#include "engine/slicer/SliceTags.h"
#include "ui/slicer/SlicePadView.h"
#include "ui/slicer/WaveformDisplay.h"

using namespace qora;
using namespace qora::uitest;

namespace
{
// A negative down x means no press position and is passed on as an empty optional; drags pass
// their press point explicitly.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods, juce::Point<float> down = { -1, -1 })
{
    return mouseEventAt (c, { x, y }, mods, down.x < 0 ? std::nullopt : std::optional<juce::Point<float>> (down));
}

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

// The left channel is a sine whose amplitude falls linearly from 0.8 toward 0 over every 8000
// frames, and the right channel is its negation.
std::shared_ptr<const juce::AudioBuffer<float>> loop (int frames)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float v = 0.8f * std::sin ((float) i * 0.05f) * (1.0f - (float) (i % 8000) / 8000.0f);
        b->setSample (0, i, v);
        b->setSample (1, i, -v);
    }
    return b;
}

// The product is taken in 64 bits, so frames times i cannot overflow int before the division. With
// 64000 frames and 8 markers the result is 0, 8000, …, 56000.
std::vector<int32_t> equalMarkers (int frames, int n)
{
    std::vector<int32_t> m;
    for (int i = 0; i < n; ++i)
        m.push_back ((int32_t) ((int64_t) frames * i / n));
    return m;
}

struct WaveformDisplayTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        wave.setBounds (0, 0, 800, 160);
        wave.setSample (loop (64000), 44100.0);
        wave.setMarkers (equalMarkers (64000, 8));
        wave.onSliceClicked = [this] (int s) { clicked.push_back (s); };
        wave.onAddMarker = [this] (int32_t f) { added.push_back (f); };
        wave.onRemoveMarker = [this] (int i) { removed.push_back (i); };
        wave.onMoveMarker = [this] (int i, int32_t f) { moved.emplace_back (i, f); };
    }

    WaveformDisplay wave;
    std::vector<int> clicked, removed;
    std::vector<int32_t> added;
    std::vector<std::pair<int, int32_t>> moved;
};
} // namespace

TEST_F (WaveformDisplayTest, ClickInFirstEighthSelectsSliceZero)
{
    // x 40 is frame 3200, inside slice 0 (frames 0 to 8000). x 450 below is frame 36000, inside
    // slice 4 (frames 32000 to 40000).
    wave.mouseDown (mouseAt (wave, 40.0f, 80.0f, leftButton));
    ASSERT_EQ (clicked, std::vector<int> { 0 });
    EXPECT_EQ (wave.getHighlight(), 0);
    wave.mouseDown (mouseAt (wave, 450.0f, 80.0f, leftButton));
    EXPECT_EQ (clicked.back(), 4);
}

TEST_F (WaveformDisplayTest, RightClickRemovesNearMarkerAndAddsElsewhere)
{
    // Marker 2 sits at x 200.
    wave.mouseDown (mouseAt (wave, 205.0f, 80.0f, rightButton));
    // x 205 is 5 pixels from marker 2 at x 200 and counts as a hit on it.
    EXPECT_EQ (removed, std::vector<int> { 2 });
    EXPECT_TRUE (added.empty());
    // x 208 is 8 pixels away, too far to hit the marker, so a marker is added instead: 208 × 80 =
    // 16640.
    wave.mouseDown (mouseAt (wave, 208.0f, 80.0f, rightButton));
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0], wave.frameOfX (208.0f));
    EXPECT_EQ (added[0], 16640);
    EXPECT_EQ (removed.size(), 1u);
}

TEST_F (WaveformDisplayTest, DraggingAMarkerMovesIt)
{
    // x 101 is one pixel from marker 1 at x 100, so the press grabs the marker and does not select
    // a slice.
    wave.mouseDown (mouseAt (wave, 101.0f, 80.0f, leftButton));
    EXPECT_TRUE (clicked.empty()); // a marker was hit: no selection
    wave.mouseDrag (mouseAt (wave, 120.0f, 80.0f, leftButton, { 101.0f, 80.0f }));
    ASSERT_EQ (moved.size(), 1u);
    EXPECT_EQ (moved[0].first, 1);
    // The drag puts marker 1 at x 120, which is frame 120 × 80 = 9600.
    EXPECT_EQ (moved[0].second, 9600);
    int released = 0;
    std::vector<int> ended;
    wave.onMouseReleased = [&] { ++released; };
    wave.onMarkerDragEnded = [&] (int i) { ended.push_back (i); };
    wave.mouseUp (mouseAt (wave, 120.0f, 80.0f, leftButton));
    EXPECT_EQ (released, 1);
    EXPECT_EQ (ended, std::vector<int> { 1 }); // the slicing is rebuilt once, at the end
    // After mouseUp the grab has ended, so a drag with no new press moves nothing.
    wave.mouseDrag (mouseAt (wave, 130.0f, 80.0f, leftButton));
    EXPECT_EQ (moved.size(), 1u);

    // A marker pressed and released without moving ends no drag.
    wave.mouseDown (mouseAt (wave, 201.0f, 80.0f, leftButton));
    wave.mouseUp (mouseAt (wave, 201.0f, 80.0f, leftButton));
    EXPECT_EQ (ended.size(), 1u);
    EXPECT_EQ (released, 2);
}

TEST_F (WaveformDisplayTest, ZoomLimitsAndFit)
{
    // Zoom doubles per step from 1 and stops at 32, so the sixth zoomIn changes nothing.
    for (int i = 0; i < 6; ++i)
        wave.zoomIn();
    EXPECT_FLOAT_EQ (wave.getZoom(), 32.0f);
    wave.mouseWheelMove (mouseAt (wave, 10, 10, {}), juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });
    // At zoom 32 the view shows 64000 / 32 = 2000 frames, and one wheel step scrolls 30 % of that.
    EXPECT_EQ (wave.getViewStart(), 600); // 2000 * 0.3
    for (int i = 0; i < 4; ++i)
        wave.zoomOut();
    // Zooming out keeps the view start while the zoom stays above 1; reaching zoom 1 resets it to
    // 0, and zoom never drops below 1.
    EXPECT_FLOAT_EQ (wave.getZoom(), 2.0f);
    EXPECT_EQ (wave.getViewStart(), 600);
    wave.zoomOut();
    EXPECT_FLOAT_EQ (wave.getZoom(), 1.0f);
    EXPECT_EQ (wave.getViewStart(), 0);
    wave.zoomOut();
    EXPECT_FLOAT_EQ (wave.getZoom(), 1.0f);
    // '=' zooms in one step, '0' returns to zoom 1, and a key the display does not handle returns
    // false.
    EXPECT_TRUE (wave.keyPressed (juce::KeyPress ('=', 0, '=')));
    EXPECT_FLOAT_EQ (wave.getZoom(), 2.0f);
    EXPECT_TRUE (wave.keyPressed (juce::KeyPress ('0', 0, '0')));
    EXPECT_FLOAT_EQ (wave.getZoom(), 1.0f);
    EXPECT_FALSE (wave.keyPressed (juce::KeyPress ('x', 0, 'x')));
}

TEST_F (WaveformDisplayTest, RepaintsReuseThePeakCache)
{
    (void) snapshot (wave);
    // The count after the first render is the baseline. Marker and highlight changes reuse the
    // cached peaks, while a zoom change rebuilds them exactly once.
    const int builds = wave.getPeakBuildCount();
    wave.setMarkers (equalMarkers (64000, 4));
    wave.setHighlight (1);
    (void) snapshot (wave);
    EXPECT_EQ (wave.getPeakBuildCount(), builds);
    wave.zoomIn();
    (void) snapshot (wave);
    EXPECT_EQ (wave.getPeakBuildCount(), builds + 1);
    saveSnapshot (snapshot (wave), "slicer_waveform_zoomed");
}

TEST_F (WaveformDisplayTest, FileDropsIgnoreCaseAndTakeTheFirstAudioFile)
{
    std::vector<juce::File> dropped;
    wave.onFileDropped = [&] (const juce::File& f) { dropped.push_back (f); };
    struct Case
    {
        juce::StringArray files;
        bool lit;
    };
    // isInterestedInFileDrag accepts every list, but the hover highlight lights only when some
    // file has an audio extension, in any letter case.
    const Case cases[] = { { { "/tmp/LOOP.WAV" }, true }, { { "/tmp/notes.txt", "/tmp/a.Aif" }, true },
                           { { "/tmp/b.ogg" }, true },    { { "/tmp/notes.txt" }, false } };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (wave.isInterestedInFileDrag (c.files)) << c.files.joinIntoString (",");
        wave.fileDragEnter (c.files, 1, 1);
        EXPECT_EQ (wave.isDragHover(), c.lit) << c.files.joinIntoString (",");
        wave.fileDragExit (c.files);
    }

    // A text file first and then audio: the audio file is the one taken.
    wave.fileDragEnter ({ "/tmp/notes.txt", "/tmp/LOOP.WAV" }, 1, 1);
    EXPECT_TRUE (wave.isDragHover());
    // From a list that starts with a text file, only the first audio file is handed on, and the
    // drop clears the hover state.
    wave.filesDropped ({ "/tmp/notes.txt", "/tmp/LOOP.WAV", "/tmp/b.wav" }, 1, 1);
    EXPECT_FALSE (wave.isDragHover());
    ASSERT_EQ (dropped.size(), 1u);
    EXPECT_EQ (dropped[0].getFileName(), "LOOP.WAV");
    EXPECT_TRUE (openMessageBoxTitles().isEmpty());

    // Nothing audio: nothing is loaded and the user is told.
    wave.fileDragEnter ({ "/tmp/notes.txt" }, 1, 1);
    EXPECT_FALSE (wave.isDragHover());
    // With no audio file nothing is passed on and a message box titled noAudioTitle is raised. The
    // message loop runs before the open box titles are read.
    wave.filesDropped ({ "/tmp/notes.txt", "/tmp/c.doc" }, 1, 1);
    pumpMessages();
    EXPECT_EQ (dropped.size(), 1u);
    EXPECT_EQ (openMessageBoxTitles(), juce::StringArray (AudioFileTypes::noAudioTitle));
    closeMessageBoxes();
}

TEST_F (WaveformDisplayTest, MarkerMenuRaisesItsCallbacks)
{
    std::vector<int> quantized;
    int cleared = 0, exported = 0;
    wave.onQuantize = [&] (int d) { quantized.push_back (d); };
    wave.onClearMarkers = [&] { ++cleared; };
    wave.onExportSlices = [&] { ++exported; };
    juce::StringArray texts;
    const auto menu = WaveformDisplay::buildMarkerMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text.isNotEmpty())
            texts.add (it.getItem().text);
    EXPECT_EQ (texts.joinIntoString ("|"),
               "Quantize markers to|1/4 notes|1/8 notes|1/16 notes|1/32 notes|Clear all markers|Export slices to folder...");
    // Results 4, 8, 16 and 32 quantize to that division, 100 clears the markers, 101 exports, and
    // 0, the result of a dismissed menu, does nothing.
    for (int r : { 4, 8, 16, 32, 100, 101, 0 })
        wave.handleMarkerMenu (r);
    EXPECT_EQ (quantized, (std::vector<int> { 4, 8, 16, 32 }));
    EXPECT_EQ (cleared, 1);
    EXPECT_EQ (exported, 1);
}

TEST_F (WaveformDisplayTest, Snapshots)
{
    wave.setHighlight (2);
    const auto sliced = snapshot (wave);
    saveSnapshot (sliced, "slicer_waveform_sliced");
    // Every slice holds the same waveform, so the highlighted one (2) differs from another (5)
    // only by its tint; each marker is a violet line over the waveform.
    const auto markers = equalMarkers (64000, 8);
    // Sampling 50 pixels right of a marker lands inside a slice, away from its line; row 4 lies
    // near the top edge.
    const int mid2 = wave.xOfFrame (markers[2]) + 50, mid5 = wave.xOfFrame (markers[5]) + 50;
    EXPECT_GT (channelDistance (sliced.getPixelAt (mid2, 4), sliced.getPixelAt (mid5, 4)), 3);
    EXPECT_EQ (sliced.getPixelAt (mid5, 4), sliced.getPixelAt (wave.xOfFrame (markers[6]) + 50, 4));
    for (size_t m = 1; m < markers.size(); ++m)
    {
        // On a marker's own x, row 100 must be bluish, the colour of the marker line. Marker 0 at
        // x 0 is skipped.
        const auto line = sliced.getPixelAt (wave.xOfFrame (markers[m]), 100);
        EXPECT_GT (line.getBlue(), 150) << m;
        EXPECT_GT (line.getBlue(), line.getRed()) << m;
    }
    WaveformDisplay empty;
    empty.setBounds (0, 0, 600, 140);
    const auto image = snapshot (empty);
    saveSnapshot (image, "slicer_waveform_empty");
    EXPECT_NE (image.getPixelAt (300, 70), image.getPixelAt (5, 5)); // the caption is drawn
    // An empty display has no slices, so a click leaves the highlight at -1.
    empty.mouseDown (mouseAt (empty, 40.0f, 40.0f, leftButton));
    EXPECT_EQ (empty.getHighlight(), -1);
}

TEST (SlicePadViewTest, LevelsFollowTheSlices)
{
    MORVA_REQUIRE_DISPLAY();
    SlicePadView pads;
    pads.setBounds (0, 0, 640, 80);
    // Before any sample is set, the view shows eight pads at level 0.95.
    EXPECT_EQ (pads.getNumPads(), 8);
    EXPECT_FLOAT_EQ (pads.getLevel (4), 0.95f);

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (1, 3000);
    buffer->clear();
    buffer->setSample (0, 10, -0.5f);
    buffer->setSample (0, 1500, 0.99f);
    pads.setSample (buffer, 44100.0);
    // The fourth slice starts and ends at 3000, so it is empty. Slice 0 peaks at 0.5 in magnitude
    // and slice 1 at 0.99, the loudest, and they read as levels 0.6 and 1.0. Slice 2 is silent and
    // gets the 0.1 floor, and the empty slice gets 0.
    pads.setSlices ({ { 0, 1000 }, { 1000, 2000 }, { 2000, 3000 }, { 3000, 3000 } },
                    { SliceTags::kick, SliceTags::none, SliceTags::snare, SliceTags::none });
    ASSERT_EQ (pads.getNumPads(), 4);
    EXPECT_FLOAT_EQ (pads.getLevel (0), 0.6f);
    EXPECT_FLOAT_EQ (pads.getLevel (1), 1.0f);
    EXPECT_FLOAT_EQ (pads.getLevel (2), 0.1f); // silent: the floor
    EXPECT_FLOAT_EQ (pads.getLevel (3), 0.0f); // empty: no bar
    pads.setSelected (1);
    saveSnapshot (snapshot (pads), "slicer_pads");
}

TEST (SlicePadViewTest, PadThreeDragsItsSlice)
{
    MORVA_REQUIRE_DISPLAY();
    SlicePadView pads;
    // Eight pads over 800 pixels give 100 pixels each, so x 250 is pad 2 and x 799 below is pad 7.
    pads.setBounds (0, 0, 800, 80);
    std::vector<int> pressed, released;
    std::vector<juce::String> drags;
    pads.onPadPressed = [&] (int s) { pressed.push_back (s); };
    pads.onPadReleased = [&] (int s) { released.push_back (s); };
    pads.startSliceDrag = [&] (const juce::String& d) { drags.push_back (d); };

    const juce::Point<float> down (250.0f, 40.0f);
    pads.mouseDown (mouseAt (pads, down.x, down.y, leftButton));
    EXPECT_EQ (pressed, std::vector<int> { 2 });
    // Five pixels of movement is not yet a drag. At ten pixels the slice drag starts with
    // qora-slice:2 and the pad is released right then, so the later mouseUp releases nothing more.
    pads.mouseDrag (mouseAt (pads, 255.0f, 40.0f, leftButton, down));
    EXPECT_TRUE (drags.empty());
    pads.mouseDrag (mouseAt (pads, 260.0f, 40.0f, leftButton, down));
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags[0], "qora-slice:2");
    EXPECT_EQ (released, std::vector<int> { 2 });
    pads.mouseUp (mouseAt (pads, 260.0f, 40.0f, leftButton, down));
    EXPECT_EQ (released.size(), 1u);

    pads.mouseMove (mouseAt (pads, 799.0f, 10.0f, {}));
    EXPECT_EQ (pads.getHover(), 7);
}
