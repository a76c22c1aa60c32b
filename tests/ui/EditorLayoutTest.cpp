// The editor at every size it allows: no header, toolbar or strip control overlaps a sibling,
// reaches past its parent or has its caption squeezed; and the drums and slicer panels at the
// smallest and the default size compared with their reference pictures.

#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "engine/slicer/AudioSlicer.h"
#include "plugin/QoraPlugin.h"
#include "ui/MainComponent.h"
#include "ui/QoraLookAndFeel.h"
#include "ui/drums/DrumsPanel.h"
#include "ui/slicer/SlicerPanel.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace qora;
using namespace qora::uitest;

namespace
{
/** What is wrong with the visible children of `parent`: overlaps, children reaching past it,
    controls squeezed to nothing, button captions that do not fit unsqueezed. */
std::vector<std::string> layoutFaults (juce::Component& parent, const juce::String& name, bool offPanelAllowed = false)
{
    std::vector<std::string> faults;
    std::vector<juce::Component*> shown;
    for (auto* c : parent.getChildren())
        if (c->isVisible() && ! c->getBounds().isEmpty())
            // The slice inspector keeps its START and END knobs wholly outside itself, unseen.
            if (! offPanelAllowed || c->getBounds().intersects (parent.getLocalBounds()))
                shown.push_back (c);
    const auto describe = [] (juce::Component* c) {
        const auto* b = dynamic_cast<juce::Button*> (c);
        const auto text = b != nullptr ? b->getButtonText() : c->getName();
        return (text.isNotEmpty() ? text : juce::String (typeid (*c).name())) + " " + c->getBounds().toString();
    };
    for (size_t i = 0; i < shown.size(); ++i)
    {
        auto* c = shown[i];
        if (! parent.getLocalBounds().contains (c->getBounds()))
            faults.push_back ((name + ": " + describe (c) + " reaches past " + parent.getLocalBounds().toString()).toStdString());
        if (c->getWidth() < 12)
            faults.push_back ((name + ": " + describe (c) + " is squeezed").toStdString());
        if (auto* button = dynamic_cast<juce::TextButton*> (c))
        {
            const auto font = parent.getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            // The look and feel squeezes a caption to 85 % before it makes the font smaller.
            if (font.getStringWidthFloat (button->getButtonText()) * 0.85f > (float) button->getWidth() - 8.0f + 0.5f)
                faults.push_back ((name + ": caption of " + describe (c) + " does not fit").toStdString());
        }
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (c->getBounds().intersects (shown[j]->getBounds()))
                faults.push_back ((name + ": " + describe (c) + " overlaps " + describe (shown[j])).toStdString());
    }
    return faults;
}

struct EditorLayoutTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        useFreshHome (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor.tourSeen = true;
    }

    test::TempFolder folder;
    QoraPlugin processor;
};
} // namespace

TEST_F (EditorLayoutTest, NoControlOverlapsOrIsCutAtAnyAllowedWidth)
{
    std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor.createEditor()));
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    auto& area = editor->getMainArea();
    auto& slicer = area.slicerPanel;
    slicer.setFileName (juce::File ("/x/a loop with quite a long name.wav"));

    std::vector<int> widths;
    for (int w = constrainer->getMinimumWidth(); w < constrainer->getMaximumWidth(); w += 10)
        widths.push_back (w);
    widths.push_back (constrainer->getMaximumWidth());

    // The toolbar's captions shorten in a fixed order, only after its gaps have shrunk, and the
    // BARS readout goes only after that; a narrower editor never shows more than a wider one.
    auto& tb = slicer.toolbar;
    const std::vector<std::pair<juce::TextButton*, juce::String>> shortenOrder {
        { &tb.transientButton, "TRANSIENT" }, { &tb.manualButton, "MANUAL" }, { &tb.importButton, "IMPORT" },
        { &tb.clearButton, "CLEAR" },         { &tb.randButton, "RAND" } };
    int lastShortened = -1;
    bool barsGone = false;
    const auto checkGivingWay = [&] (int w, std::vector<std::string>& faults) {
        const auto at = " at " + std::to_string (w) + " px";
        int shortened = 0;
        while (shortened < (int) shortenOrder.size() && shortenOrder[(size_t) shortened].first->getButtonText() != shortenOrder[(size_t) shortened].second)
            ++shortened;
        for (size_t k = (size_t) shortened; k < shortenOrder.size(); ++k)
            if (shortenOrder[k].first->getButtonText() != shortenOrder[k].second)
                faults.push_back ("toolbar: " + shortenOrder[k].second.toStdString() + " shortened out of order" + at);
        if (shortened > 0 && tb.transientButton.getX() - tb.autoButton.getRight() > 2)
            faults.push_back ("toolbar: a caption shortened before the gaps shrank" + at);
        bool barsVisible = false;
        for (auto* c : tb.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == "BARS")
                barsVisible = label->isVisible();
        if (! barsVisible && shortened < (int) shortenOrder.size())
            faults.push_back ("toolbar: BARS hidden before the captions were shortened" + at);
        if (shortened < lastShortened || (barsGone && barsVisible))
            faults.push_back ("toolbar: a narrower width shows more" + at);
        lastShortened = shortened;
        barsGone = ! barsVisible;
    };

    std::vector<std::string> faults;
    int walked = 0;
    std::reverse (widths.begin(), widths.end()); // from the widest down
    for (int w : widths)
    {
        constrainer->setBoundsForComponent (editor.get(), { 0, 0, w, (int) std::lround (w * 620.0 / 1220.0) }, false, false, true, true);
        if (editor->getWidth() != w)
            continue; // a width the ratio and the limits do not allow
        ++walked;
        const auto at = " at " + std::to_string (w) + " px";
        for (auto& [component, name] : std::vector<std::pair<juce::Component*, juce::String>> {
                 { &editor->getHeader(), "header" },
                 { &area.drumsPanel, "drums panel" },
                 { &slicer, "slicer panel" },
                 { &slicer.toolbar, "slicer toolbar" },
                 { &slicer.inspector, "slice inspector" } })
            for (auto& f : layoutFaults (*component, name, component == &slicer.inspector))
                faults.push_back (f + at);
        checkGivingWay (w, faults);
        if (w == 1220)
        {
            EXPECT_EQ (lastShortened, 0) << "the default size shows every caption whole";
        }
    }
    EXPECT_GT (walked, 100);
    EXPECT_TRUE (faults.empty()) << faults.size() << " faults, the first: " << faults.front();

    EXPECT_GT (lastShortened, 0) << "the smallest size needs short captions";
    // The smallest size still shows every toolbar button.
    constrainer->setBoundsForComponent (editor.get(), { 0, 0, 960, 488 }, false, false, true, true);
    for (auto* b : { &slicer.toolbar.autoButton, &slicer.toolbar.transientButton, &slicer.toolbar.importButton,
                     &slicer.toolbar.clearButton, &slicer.toolbar.fitButton })
        EXPECT_TRUE (b->isVisible()) << b->getButtonText();
}

// The two panels, with fixed content, at the sizes they have in the smallest and the default
// editor, drawn as the editor draws them.
TEST_F (EditorLayoutTest, PanelsAtTheSmallestAndTheDefaultSizeMatchTheirPictures)
{
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> sizes;
    {
        std::unique_ptr<MainComponent> editor (static_cast<MainComponent*> (processor.createEditor()));
        auto& area = editor->getMainArea();
        sizes.emplace_back ("default", area.getLocalBounds());
        auto* constrainer = editor->getConstrainer();
        constrainer->setBoundsForComponent (editor.get(), { 0, 0, constrainer->getMinimumWidth(), constrainer->getMinimumHeight() },
                                            false, false, true, true);
        sizes.emplace_back ("smallest", area.getLocalBounds());
    }
    ASSERT_EQ (sizes[0].second, juce::Rectangle<int> (0, 0, 1220, 564));
    ASSERT_EQ (sizes[1].second.getWidth(), 960);

    // Fixed content: sample names on eight pads; an eight-slice loop in the slicer.
    const auto loop = uitest::eightHitLoop();
    const auto loopFile = folder.file ("fixture loop.wav");
    ASSERT_TRUE (test::writeWav (loopFile, loop, 44100.0, 16));
    AudioSlicer slicer;
    ASSERT_TRUE (slicer.loadFile (loopFile));
    slicer.autoSlice (8);

    QoraLookAndFeel lookAndFeel;
    for (const auto& [name, bounds] : sizes)
    {
        DrumsPanel drums;
        drums.setLookAndFeel (&lookAndFeel);
        const char* names[] = { "kick_01", "kick_02", "snare_a", "snare_b", "hat_c", "hat_o", "clap", "rim" };
        for (int i = 0; i < 8; ++i)
            drums.setPadSampleName (i, names[i]);
        drums.kitNameLabel.setText ("Factory", juce::dontSendNotification);
        drums.setBounds (0, 0, juce::jmin (500, bounds.getWidth()), bounds.getHeight());
        const auto drumsImage = snapshot (drums);
        saveSnapshot (drumsImage, "drums_panel_" + name);
        expectMatchesReference (drumsImage, "drums_panel_" + name);
        drums.setLookAndFeel (nullptr);

        SlicerPanel panel;
        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (0, 0, bounds.getWidth() - 500, bounds.getHeight());
        panel.refresh (slicer);
        panel.setFileName (loopFile);
        const auto slicerImage = snapshot (panel);
        saveSnapshot (slicerImage, "slicer_panel_" + name);
        // The waveform's sweep moves with its timer: its area is left out of the comparison.
        expectMatchesReference (slicerImage, "slicer_panel_" + name, { panel.getLocalArea (&panel.waveform, panel.waveform.getLocalBounds()) });
        panel.setLookAndFeel (nullptr);
    }
}
