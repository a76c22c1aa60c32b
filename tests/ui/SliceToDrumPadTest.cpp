// A slice pad dragged from the slicer onto a drum pad, inside one editor: the slice is rendered
// to a WAV, loaded into the pad on a loader thread, labelled on the pad and playable by MIDI.

#include "support/TestFiles.h"
#include "UiTestSupport.h"
#include "support/AudioThreadLoop.h"

#include "engine/slicer/AutoKit.h"
#include "engine/slicer/SliceRenderer.h"
#include "engine/slicer/SliceTags.h"
#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace qora;
using namespace qora::uitest;

namespace
{
constexpr double loopRate = 44100.0;
// Two 16-bit round trips (the loop file, then the rendered file): a few steps of 1/32768.
constexpr float sixteenBitTolerance = 4.0f / 32768.0f;

struct SliceToDrumPadTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
        processor.prepareToPlay (loopRate, blockSize);
        editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    }

    void TearDown() override
    {
        editor.reset();
        EXPECT_TRUE (processor.padLoads.waitForAll (10000));
        pumpMessages();
        // The rendered files stay in the shared temporary folder otherwise. Each test has its
        // own loop name, so tests running side by side never touch each other's renders.
        for (const auto& f : renderedSlicesFolder().findChildFiles (juce::File::findFiles, false, loopName() + "_*.wav"))
            f.deleteFile();
    }

    static juce::String loopName()
    {
        return "drop " + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    /** Eight low-to-high sine bursts, one every quarter second, in a 2 s stereo loop. */
    void importLoop()
    {
        loop.setSize (2, (int) loopRate * 2);
        loop.clear();
        for (int hit = 0; hit < 8; ++hit)
        {
            const auto burst = test::makeSine (2, 5000, loopRate, 60.0 + 40.0 * hit, 0.8f, 0.05);
            for (int ch = 0; ch < 2; ++ch)
                loop.copyFrom (ch, hit * 11025, burst, ch, 0, 5000);
        }
        // The right channel is quieter, so a swapped or mixed channel shows.
        loop.applyGain (1, 0, loop.getNumSamples(), 0.5f);
        const auto file = folder.file (loopName() + ".wav");
        ASSERT_TRUE (test::writeWav (file, loop, loopRate, 16));
        ASSERT_TRUE (slicerPanel().onLoadFile (file));
        ASSERT_TRUE (waitForSlicerJobs (processor));
        editor->timerCallback();
        ASSERT_EQ (processor.slicer.getSlices().size(), 8u);
    }

    /** Presses slice pad `slice` and drags it sideways; returns what the pad view hands over. */
    juce::String dragSlicePad (int slice)
    {
        auto& pads = slicerPanel().padView;
        std::vector<juce::String> handed;
        const auto realDrag = pads.startSliceDrag;
        pads.startSliceDrag = [&handed] (const juce::String& d) { handed.push_back (d); };

        const auto down = pads.padBounds (slice).getCentre();
        const auto event = [&pads, down] (juce::Point<float> at) {
            return mouseEventAt (pads, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), down);
        };
        pads.mouseDown (event (down));
        pads.mouseDrag (event (down + juce::Point<float> (3.0f, 12.0f)));
        pads.mouseUp (event (down + juce::Point<float> (3.0f, 12.0f)));
        pads.startSliceDrag = realDrag;
        EXPECT_EQ (handed.size(), 1u);
        return handed.empty() ? juce::String() : handed.front();
    }

    /** Hands `description` to drum pad `pad` the way the drag-and-drop container does. */
    void dropOnDrumPad (int pad, const juce::String& description)
    {
        auto& target = drumsPanel().getPad (pad);
        const juce::DragAndDropTarget::SourceDetails details (juce::var (description), &slicerPanel().padView,
                                                               target.getLocalBounds().getCentre());
        ASSERT_TRUE (target.isInterestedInDragSource (details)) << description;
        target.itemDragEnter (details);
        EXPECT_TRUE (target.dragOver);
        target.itemDropped (details);
        EXPECT_FALSE (target.dragOver);
    }

    /** Waits (bounded) for the loader thread and its posted label; no timing is asserted. */
    static bool waitFor (const std::function<bool()>& done) { return waitUntil (done); }

    static juce::String padLabel (const Slice& s, int slice) { return juce::String (tagName (s.tag)) + " " + juce::String (slice + 1); }

    /** Checks that drum pad `pad` holds one sample equal, frame by frame, to slice `slice` of the loop. */
    void expectPadHoldsSlice (int pad, int slice)
    {
        SCOPED_TRACE ("pad " + std::to_string (pad) + ", slice " + std::to_string (slice));
        const auto& s = processor.slicer.getSlices()[(size_t) slice];
        auto& drumPad = kit().getPad (pad);
        ASSERT_EQ (drumPad.getSampleCount(), 1);

        const auto file = drumPad.getSampleFile (0);
        EXPECT_TRUE (file.isAChildOf (renderedSlicesFolder()));
        EXPECT_TRUE (file.getFileName().startsWith (loopName() + "_" + juce::String (tagName (s.tag)) + "_" + juce::String (slice + 1)))
            << file.getFileName();
        EXPECT_EQ (drumPad.getSampleName (0), file.getFileNameWithoutExtension().toStdString());

        double rate = 0.0;
        const auto held = drumPad.pickSample (rate);
        ASSERT_NE (held, nullptr);
        EXPECT_EQ (rate, loopRate);
        ASSERT_EQ (held->getNumChannels(), 2);
        ASSERT_EQ (held->getNumSamples(), s.end - s.start);
        float worst = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < held->getNumSamples(); ++i)
            {
                const float expected = loop.getSample (ch, s.start + i);
                worst = std::max (worst, std::abs (held->getSample (ch, i) - expected));
                peak = std::max (peak, std::abs (expected));
            }
        EXPECT_LE (worst, sixteenBitTolerance);
        EXPECT_GT (peak, 0.3f); // every slice holds one of the bursts
    }

    /** The slice, among `candidates`, whose render drum pad `pad` holds (-1 when none). */
    int sliceOnPad (int pad, const std::vector<int>& candidates)
    {
        const auto name = kit().getPad (pad).getSampleFile (0).getFileName();
        for (int slice : candidates)
        {
            const auto stem = loopName() + "_" + tagName (processor.slicer.getSlices()[(size_t) slice].tag) + "_" + juce::String (slice + 1);
            if (name.startsWith (stem + ".") || name.startsWith (stem + " ("))
                return slice;
        }
        return -1;
    }

    /** Renders blocks without MIDI until the output is silent (the audition and its tail are over). */
    void renderUntilSilent()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer none;
        for (int i = 0; i < 2000; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, none);
            if (buffer.getMagnitude (0, blockSize) == 0.0f)
                return;
        }
        ADD_FAILURE() << "the output never fell silent";
    }

    /** The loudest sample of the block in which the host plays pad `pad`'s note. */
    float playPadNote (int pad)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, kit().getPad (pad).getParams().midiNote, (juce::uint8) 110), 0);
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, blockSize);
    }

    DrumsPanel& drumsPanel() { return editor->getMainArea().drumsPanel; }
    SlicerPanel& slicerPanel() { return editor->getMainArea().slicerPanel; }
    DrumKit& kit() { return processor.drumEngine.kit; }

    static constexpr int blockSize = 512;
    test::TempFolder folder;
    juce::AudioBuffer<float> loop;
    QoraPlugin processor;
    std::unique_ptr<MainComponent> editor;
};
} // namespace

TEST_F (SliceToDrumPadTest, SlicePadDroppedOnDrumPadFiveRendersLoadsLabelsAndPlays)
{
    constexpr int slice = 2, pad = 4;
    // The pad starts with two variations of another sound: the rendered slice replaces both.
    const auto other = folder.file ("other.wav");
    ASSERT_TRUE (test::writeWav (other, test::makeSine (1, 3000, loopRate, 900.0, 0.5f, 0.01), loopRate));
    ASSERT_TRUE (kit().loadSample (pad, other));
    ASSERT_TRUE (kit().addVariation (pad, other));
    ASSERT_NO_FATAL_FAILURE (importLoop());
    renderUntilSilent();
    EXPECT_GT (playPadNote (pad), 0.0f); // the old sound plays before the drop
    renderUntilSilent();

    const auto description = dragSlicePad (slice);
    EXPECT_EQ (description, "qora-slice:2");
    dropOnDrumPad (pad, description);

    const auto& s = processor.slicer.getSlices()[(size_t) slice];
    const auto label = padLabel (s, slice);
    ASSERT_TRUE (waitFor ([&] { return drumsPanel().getPad (pad).sampleName == label; })) << label;
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    pumpMessages();

    expectPadHoldsSlice (pad, slice);
    EXPECT_EQ (drumsPanel().getPad (pad).sampleName, label);
    // Only the target pad changed.
    for (int p = 0; p < DrumKit::numPads; ++p)
        if (p != pad)
        {
            EXPECT_EQ (kit().getPad (p).getSampleCount(), 0) << p;
            EXPECT_TRUE (drumsPanel().getPad (p).sampleName.isEmpty() || drumsPanel().getPad (p).sampleName == "---") << p;
        }

    // The host's note for pad 5 now plays the slice.
    renderUntilSilent();
    EXPECT_GT (playPadNote (pad), 0.05f);
    EXPECT_GT (processor.drumEngine.takeLastVelocity (pad), 0.0f);
}

TEST_F (SliceToDrumPadTest, SliceRangeDroppedOnPad14FillsPads14To16AndStops)
{
    ASSERT_NO_FATAL_FAILURE (importLoop());
    dropOnDrumPad (13, "qora-slice-range:1-6");

    const auto& slices = processor.slicer.getSlices();
    ASSERT_TRUE (waitFor ([&] {
        for (int i = 0; i < 3; ++i)
            if (drumsPanel().getPad (13 + i).sampleName != padLabel (slices[(size_t) (1 + i)], 1 + i))
                return false;
        return true;
    }));
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    pumpMessages();

    for (int i = 0; i < 3; ++i)
    {
        expectPadHoldsSlice (13 + i, 1 + i);
        EXPECT_EQ (drumsPanel().getPad (13 + i).sampleName, padLabel (slices[(size_t) (1 + i)], 1 + i));
    }
    for (int p = 0; p < 13; ++p)
        EXPECT_EQ (kit().getPad (p).getSampleCount(), 0) << p;

    renderUntilSilent();
    for (int p = 13; p < 16; ++p)
    {
        EXPECT_GT (playPadNote (p), 0.05f) << p;
        renderUntilSilent();
    }
}

TEST_F (SliceToDrumPadTest, EditorClosedBeforeTheRenderedSliceLands)
{
    ASSERT_NO_FATAL_FAILURE (importLoop());
    dropOnDrumPad (0, "qora-slice:0");
    dropOnDrumPad (0, "qora-slice:5"); // a second loader for the same pad, side by side
    editor.reset();                    // the posted labels find no editor
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    pumpMessages();
    ASSERT_EQ (kit().getPad (0).getSampleCount(), 1);
    const auto name = kit().getPad (0).getSampleName (0);
    EXPECT_TRUE (juce::String (name).contains ("_1") || juce::String (name).contains ("_6")) << name;

    // A new editor shows what the pad holds.
    editor.reset (static_cast<MainComponent*> (processor.createEditor()));
    EXPECT_EQ (drumsPanel().getPad (0).sampleName, juce::String (name));
}

TEST_F (SliceToDrumPadTest, AutoKitFillsThePadsShowsTheirLabelsAndReports)
{
    ASSERT_NO_FATAL_FAILURE (importLoop());
    // Kick, Hi-Hat, Snare, Hi-Hat, Kick, Melody, Hi-Hat, Clap: pads 1, 2, 3, 5, 6 and 7 get a slice.
    const SliceTag tags[] = { 1, 3, 2, 3, 1, 9, 3, 4 };
    for (int i = 0; i < 8; ++i)
        processor.slicer.setSliceTag (i, tags[i]);
    const auto& slices = processor.slicer.getSlices();
    const auto plan = chooseAutoKit (slices);
    ASSERT_EQ (plan.size(), 6u);

    slicerPanel().autoKitButton.onClick();
    ASSERT_TRUE (waitFor ([&] {
        for (const auto& a : plan)
            if (drumsPanel().getPad (a.pad).sampleName != padLabel (slices[(size_t) a.slice], a.slice))
                return false;
        return true;
    }));
    ASSERT_TRUE (processor.padLoads.waitForAll (10000));
    pumpMessages();

    for (const auto& a : plan)
    {
        expectPadHoldsSlice (a.pad, a.slice);
        const auto p = kit().getPad (a.pad).getParams();
        const auto defaults = autoKitPadDefaults (a.tag);
        EXPECT_EQ (p.polyphony, defaults.polyphony) << a.pad;
        EXPECT_EQ (p.chokeGroup, defaults.chokeGroup) << a.pad;
        EXPECT_FLOAT_EQ (p.decay, defaults.decay) << a.pad;
    }
    for (int pad : { 3, 7 })
    {
        EXPECT_EQ (kit().getPad (pad).getSampleCount(), 0) << pad;
        EXPECT_TRUE (drumsPanel().getPad (pad).sampleName.isEmpty() || drumsPanel().getPad (pad).sampleName == "---") << pad;
    }

    // The report box, closed again so nothing outlives the test.
    juce::AlertWindow* report = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            report = w;
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->getName(), "AUTOKIT");
    // The box describes itself to accessibility as its title, ". " and its message.
    EXPECT_EQ (report->getDescription(), "AUTOKIT. 6 of 8 pads assigned.\nSlice more drum types to fill the rest.");
    report->exitModalState (0);
    pumpMessages();
}

// Slices dropped again and again on four pads while the host plays those pads on its own audio
// thread and the editor polls: each pad ends with one whole render of a slice dropped on it.
struct SliceToDrumPadStress : SliceToDrumPadTest
{
};

TEST_F (SliceToDrumPadStress, DropsWhileTheAudioThreadPlaysThePads)
{
    ASSERT_NO_FATAL_FAILURE (importLoop());
    constexpr int firstPad = 8, pads = 4, rounds = 6;

    juce::MidiBuffer midi; // the audio thread's own
    qora::test::AudioThreadLoop audio (2, blockSize, [&] (int n, juce::AudioBuffer<float>& buffer) {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + firstPad + n % pads, (juce::uint8) 100), n % blockSize);
        processor.processBlock (buffer, midi);
    });

    std::vector<std::vector<int>> dropped (pads);
    for (int round = 0; round < rounds; ++round)
    {
        for (int i = 0; i < pads; ++i)
        {
            const int slice = (round * 3 + i) % 8;
            dropOnDrumPad (firstPad + i, SlicePadView::dragDescription (slice));
            dropped[(size_t) i].push_back (slice);
        }
        editor->timerCallback();
        pumpMessages (1);
    }
    ASSERT_TRUE (processor.padLoads.waitForAll (20000));
    pumpMessages();
    const auto seen = audio.blocks();
    ASSERT_TRUE (waitFor ([&] { return audio.blocks() > seen + 8; })); // the pads play their final samples
    audio.stop();

    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.loudBlocks(), 0);
    EXPECT_LT (audio.peak(), 16.0f); // four pads of slice material below 1
    for (int i = 0; i < pads; ++i)
    {
        const int slice = sliceOnPad (firstPad + i, dropped[(size_t) i]);
        ASSERT_GE (slice, 0) << kit().getPad (firstPad + i).getSampleFile (0).getFullPathName();
        expectPadHoldsSlice (firstPad + i, slice);
    }
}
