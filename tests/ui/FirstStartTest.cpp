// The editor of a new instance, opened as the standalone opens it (at once, while the factory
// content still loads): after the tour it shows the factory kit and the demo loop, and NEW and
// CLEAR still empty the pads and the slicer for good.

#include "UiTestSupport.h"
#include "support/FactoryFixture.h"

#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"

#include <memory>

using namespace qora;
using namespace qora::uitest;

TEST (FirstStart, AfterTheTourTheEditorShowsTheFactoryKitAndLoop)
{
    MORVA_REQUIRE_DISPLAY();
    useFreshHome ("FirstStart");
    // Where the kit library finds it, as it finds the kit installed beside the plug-in.
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                            .getChildFile ("QORA").getChildFile ("Kits").getChildFile (FactoryContent::folderName);
    const auto content = test::writeFactoryFixture (folder);

    QoraPlugin processor (content);
    std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor.createEditor()));
    auto& drums = editor->getMainArea().drumsPanel;
    auto& slicer = editor->getMainArea().slicerPanel;

    pumpMessages();
    ASSERT_EQ (editor->getMainTourStarts(), 1);
    auto& tour = editor->getTourOverlay();
    ASSERT_TRUE (tour.isActive());
    tour.closeButton.triggerClick();
    ASSERT_TRUE (waitUntil ([&] { return ! tour.isActive() && drums.kitSelector.getNumItems() > 1; }));

    EXPECT_EQ (drums.kitSelector.getText(), "MORVA - Factory");
    EXPECT_EQ (drums.kitNameLabel.getText(), "Factory");
    const std::pair<int, const char*> pads[] = { { 0, "Fixture Kick" }, { 1, "Fixture Snare" }, { 3, "Fixture Hat" }, { 2, "---" } };
    for (const auto& [pad, name] : pads)
        EXPECT_EQ (drums.getPad (pad).sampleName, name) << pad;
    EXPECT_EQ (slicer.getFileLabelText(), content.loopFile.getFileNameWithoutExtension().toUpperCase());

    // NEW and CLEAR empty them; nothing of the defaults comes back later.
    editor->createNewKit();
    slicer.onClear();
    pumpMessages();
    juce::Thread::sleep (50);
    pumpMessages();
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        EXPECT_EQ (processor.drumEngine.kit.getPad (pad).getSampleCount(), 0) << pad;
    EXPECT_EQ (drums.getPad (0).sampleName, "");
    EXPECT_EQ (processor.slicer.getFile(), juce::File());
    EXPECT_TRUE (processor.slicer.getSlices().empty());
}
