#include "UiTestSupport.h"
#include "support/AudioThreadLoop.h"
#include "support/TestFiles.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

using namespace qora;
using namespace qora::uitest;

// The host may open and close the editor any number of times while audio runs. Under
// AddressSanitizer this also proves that nothing leaks or is used after it is gone.
TEST (MainComponentStress, OpenAndClose50TimesWhileAudioRuns)
{
    MORVA_REQUIRE_DISPLAY();
    useFreshHome ("stress");
    QoraPlugin processor;
    qora::test::TempFolder folder;
    const auto wav = folder.file ("hit.wav");
    ASSERT_TRUE (qora::test::writeWav (wav, qora::test::makeSine (1, 2400, 48000.0, 180.0, 0.5f, 0.02), 48000.0));
    for (int pad = 0; pad < 16; pad += 3)
        ASSERT_TRUE (processor.drumEngine.kit.loadSample (pad, wav));
    processor.prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi; // the audio thread's own
    qora::test::AudioThreadLoop audio (2, 256, [&] (int n, juce::AudioBuffer<float>& buffer) {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n % 16, (juce::uint8) 100), n % 256);
        processor.processBlock (buffer, midi);
    });

    for (int i = 0; i < 50; ++i)
    {
        processor.tourSeen = (i % 2) == 0; // every other editor posts the first-run tour
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* main = dynamic_cast<MainComponent*> (editor.get());
        ASSERT_NE (main, nullptr);
        main->keyPressed (juce::KeyPress ('s', {}, 's')); // pad 9 (loaded): a hit through the queue
        main->keyPressed (juce::KeyPress (juce::KeyPress::tabKey));
        main->keyPressed (juce::KeyPress ('q', {}, 'q')); // slice 4 through the slicer's queue
        main->timerCallback();
        if (i % 3 == 0)
            snapshot (*main);
        if (i % 2 == 1)
            pumpMessages (1);
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
    pumpMessages();

    audio.stop();
    EXPECT_GT (audio.blocks(), 0);
    // The loaded pads really sounded, at the level one hit or a few overlapping hits make
    // (0.5 × 0.7071 × 100/127 ≈ 0.28 each), all through the editor's comings and goings.
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.peak(), 0.2f);
    EXPECT_LT (audio.peak(), 2.0f);
}
