/*
 * Exercises DrumsPanel and its pad widgets by calling their handlers directly instead of sending
 * real mouse or drag input. The tests cover file and slice drops, clicks, pad and knob menus, the
 * kit selector, the flash decay and pixel snapshots compared with one another and with stored
 * references. Each test gets a fresh 500 by 564 panel from the fixture. The panel's callbacks are
 * replaced with lambdas that record their arguments, so each test compares the recorded sequence
 * with the one it expects.
 */
#include "support/TestFiles.h"
#include "UiTestSupport.h"

#include "ui/QoraLookAndFeel.h"
#include "ui/drums/DrumsPanel.h"

#include "engine/drums/DrumKit.h"

#include <functional>
#include <vector>

using namespace qora;
using namespace qora::uitest;

namespace
{
struct DrumsPanelTest : ::testing::Test
{
    void SetUp() override
    {
        MORVA_REQUIRE_DISPLAY();
        panel = std::make_unique<DrumsPanel>();
        // The layout checks in the first test are derived from these numbers, e.g. the grid spans
        // y 36 to 564 - 130.
        panel->setBounds (0, 0, 500, 564);
    }

    void TearDown() override
    {
        // A right click in a test can leave a pad menu open; it is closed before the panel that
        // owns the pads is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        panel.reset();
        // Messages still queued after the panel is gone, such as timer callbacks, are delivered
        // here so they do not run during the next test.
        pumpMessages();
    }

    // Every synthetic click lands 10 px in from the target's top-left corner; `right` picks the
    // right button.
    juce::MouseEvent click (juce::Component& target, bool right) { return mouseEventAt (target, { 10.0f, 10.0f }, right); }

    // Flattens a menu into (id, text) pairs with separators skipped, so a whole menu can be
    // compared with one vector.
    static std::vector<std::pair<int, juce::String>> menuItems (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.emplace_back (it.getItem().itemID, it.getItem().text);
        return items;
    }

    // Copies the first item with this id into `out` and returns its address, so callers can read
    // isEnabled or isTicked. It returns nullptr when no item carries the id.
    static const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, int id, juce::PopupMenu::Item& out)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
            {
                out = it.getItem();
                return &out;
            }
        return nullptr;
    }

    std::unique_ptr<DrumsPanel> panel;
};
} // namespace

TEST_F (DrumsPanelTest, StartsWithTheDefaultTableAndPadOneSelected)
{
    EXPECT_EQ (panel->inspectorTitle.getText(), "PAD 1");
    EXPECT_EQ (panel->getPad (0).info.name, "KICK RNB");
    EXPECT_EQ (panel->getPad (8).info.abbreviation, "808");
    EXPECT_EQ (panel->getPad (15).info.name, "FX HIT");
    // With no kit list given, the selector holds only the prompt item, id 1, and it is selected.
    EXPECT_EQ (panel->kitSelector.getNumItems(), 1);
    EXPECT_EQ (panel->kitSelector.getSelectedId(), 1);
    EXPECT_EQ (panel->kitSelector.getItemText (0), "SELECT KIT...");
    EXPECT_FALSE (panel->kitSelector.isItemEnabled (1)); // a prompt, not a kit to pick
    // Layout: pads 1 and 16 in the corners of the grid, the inspector in the bottom 130 px.
    EXPECT_EQ (panel->grid.getBounds(), juce::Rectangle<int> (0, 36, 500, 564 - 130 - 36));
    EXPECT_EQ (panel->getPad (0).getPosition(), juce::Point<int> (10, 10));
    EXPECT_GT (panel->getPad (15).getX(), panel->getPad (14).getX());
    // Worked out: x = 500 - 373 + 44 * 5 = 347 and y = 564 - 130 + 66 = 500, a 34 by 47 knob.
    EXPECT_EQ (panel->timeKnob.getBounds(), juce::Rectangle<int> (500 - 373 + 44 * 5, 564 - 130 + 66, 34, 47));
    // The solo button ends 21 px in from the pad's right edge.
    EXPECT_EQ (panel->getPad (0).soloButton.getBounds().getRight(), panel->getPad (0).getWidth() - 21);
}

TEST_F (DrumsPanelTest, FileDragsLightThePadForAudioOnlyAndDropTheFirstAudioFile)
{
    auto& pad = panel->getPad (2);
    struct Case
    {
        juce::StringArray files;
        bool lit;
    };
    // The extension test ignores case (".WAV", ".Flac"). A list counts as audio when any one of
    // its files is audio. A bare "wav" or a name that is only ".wav" does not count.
    const Case cases[] = {
        { { "/x/a.WAV" }, true },   { { "/x/notes.txt", "/x/b.Flac" }, true }, { { "/x/c.ogg" }, true },
        { { "/x/d.aiff" }, true },  { { "/x/e.mp3" }, true },                  { { "/x/readme.txt" }, false },
        { { "/x/folder" }, false }, { { "/x/wav" }, false },                   { { "/x/.wav" }, false },
    };
    for (const auto& c : cases)
    {
        // Every file drag is taken (a drop without audio is answered); only audio lights the pad.
        EXPECT_TRUE (pad.isInterestedInFileDrag (c.files)) << c.files.joinIntoString (",");
        pad.fileDragEnter (c.files, 1, 1);
        EXPECT_EQ (pad.dragOver, c.lit) << c.files.joinIntoString (",");
        pad.fileDragExit (c.files);
        EXPECT_FALSE (pad.dragOver);
    }

    std::vector<std::pair<int, juce::String>> dropped;
    panel->onSampleDropped = [&] (int p, const juce::File& f) { dropped.emplace_back (p, f.getFileName()); };
    pad.fileDragEnter ({ "/x/a.wav" }, 1, 1);
    EXPECT_TRUE (pad.dragOver);
    // Only the first audio file in drop order is reported, once, with the pad's index; the
    // non-audio file before it is skipped and the later WAV is ignored.
    pad.filesDropped ({ "/x/readme.txt", "/x/kick.aif", "/x/snare.wav" }, 1, 1);
    EXPECT_FALSE (pad.dragOver);
    ASSERT_EQ (dropped.size(), 1u);
    EXPECT_EQ (dropped[0], std::make_pair (2, juce::String ("kick.aif")));
    // No message box opens, because the drop contained audio.
    EXPECT_TRUE (openMessageBoxTitles().isEmpty());
}

TEST_F (DrumsPanelTest, ADroppedFolderGivesItsFirstAudioFileByName)
{
    const test::TempFolder temp;
    const auto folder = temp.file ("loops.wav"); // a folder, whatever its name says
    ASSERT_TRUE (folder.createDirectory());
    // The files hold plain text, so the folder's file is chosen by extension only, never by
    // content.
    for (const char* name : { "a notes.txt", "d snare.wav", "c kick.FLAC", "b cover.png" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("a sub.wav").createDirectory()); // nor is a folder inside it

    std::vector<juce::String> dropped;
    panel->onSampleDropped = [&] (int, const juce::File& f) { dropped.push_back (f.getFileName()); };
    auto& pad = panel->getPad (3);
    pad.fileDragEnter ({ folder.getFullPathName() }, 1, 1);
    EXPECT_TRUE (pad.dragOver);
    pad.filesDropped ({ "/x/readme.txt", folder.getFullPathName(), "/x/z.wav" }, 1, 1);
    // By name the folder lists "a notes.txt", "a sub.wav" (a folder), "b cover.png", "c
    // kick.FLAC", so the first audio file is "c kick.FLAC". It wins over "/x/z.wav" because the
    // folder comes first in the drop.
    EXPECT_EQ (dropped, std::vector<juce::String> { "c kick.FLAC" });
    EXPECT_TRUE (openMessageBoxTitles().isEmpty());
}

TEST_F (DrumsPanelTest, ADropWithoutAudioSaysSoAndLoadsNothing)
{
    auto& pad = panel->getPad (5);
    std::vector<juce::String> dropped;
    panel->onSampleDropped = [&] (int, const juce::File& f) { dropped.push_back (f.getFileName()); };
    const juce::StringArray files { "/x/readme.txt", "/x/cover.png" };
    pad.fileDragEnter (files, 1, 1);
    pad.filesDropped (files, 1, 1);
    // Queued messages are delivered before checking, so anything the drop posted has run.
    pumpMessages();
    EXPECT_TRUE (dropped.empty());
    EXPECT_FALSE (pad.dragOver);
    EXPECT_EQ (openMessageBoxTitles(), juce::StringArray (AudioFileTypes::noAudioTitle));
    // The box is closed so it does not remain open for later tests.
    closeMessageBoxes();
}

// The glow of a pad lies in the gaps around it: the grid paints it, so it is seen on screen
// (a pad cannot paint beyond its own bounds).
TEST_F (DrumsPanelTest, DragOverFlashAndHoverGlowAroundThePad)
{
    auto& grid = panel->grid;
    auto& pad = panel->getPad (5);
    // The plain picture is taken before any case lights the pad; each case is compared against it.
    const auto plain = snapshot (grid);
    const auto b = pad.getBounds();
    const juce::Colour accent (0xFF7C30E6);

    struct Case
    {
        const char* state;
        std::function<void()> set, reset;
    };
    // Each case's reset runs right after its snapshot, so the next case starts from the plain
    // state. Flash is reset by writing the field directly rather than waiting for it to decay.
    const Case cases[] = {
        { "drag-over", [&] { pad.fileDragEnter ({ "/x/a.wav" }, 1, 1); }, [&] { pad.fileDragExit ({}); } },
        { "flash", [&] { pad.flashPad (1.0f); }, [&] { pad.flash = 0.0f; } },
        { "hover", [&] { pad.hover = true; }, [&] { pad.hover = false; } },
    };
    for (const auto& c : cases)
    {
        c.set();
        const auto lit = snapshot (grid);
        saveSnapshot (lit, juce::String ("drums_pad_glow_") + c.state);
        c.reset();
        // In the 5-pixel gaps right of and below the pad, and off its top-left corner.
        for (const auto p : { juce::Point<int> (b.getRight() + 2, b.getCentreY()), juce::Point<int> (b.getCentreX(), b.getBottom() + 2),
                              juce::Point<int> (b.getX() - 2, b.getY() + b.getHeight() / 3) })
        {
            const auto before = plain.getPixelAt (p.x, p.y), after = lit.getPixelAt (p.x, p.y);
            // Three checks per point: the colour moved by more than 12, blue rose by more than 10,
            // and the pixel got closer to the accent. Alpha is forced to 1 so only the colour is
            // compared.
            EXPECT_GT (channelDistance (before, after), 12) << c.state << " at " << p.toString();
            EXPECT_GT (after.getBlue(), before.getBlue() + 10) << c.state << " at " << p.toString(); // towards the accent
            EXPECT_LT (channelDistance (after.withAlpha (1.0f), accent), channelDistance (before.withAlpha (1.0f), accent)) << c.state;
        }
        // Far from the pad nothing changes: the gap beside a pad two columns away.
        const auto far = panel->getPad (15).getBounds();
        // Exact equality: the glow of pad 5 leaves the gap beside pad 15 untouched.
        EXPECT_EQ (lit.getPixelAt (far.getRight() + 2, far.getCentreY()), plain.getPixelAt (far.getRight() + 2, far.getCentreY())) << c.state;
    }
    // Nothing lit: the picture is the plain one again.
    const auto again = snapshot (grid);
    // After every reset the gap right of the pad matches the plain picture again, so no lit state
    // lingers.
    EXPECT_EQ (again.getPixelAt (b.getRight() + 2, b.getCentreY()), plain.getPixelAt (b.getRight() + 2, b.getCentreY()));
}

TEST_F (DrumsPanelTest, SliceDescriptionsAreParsedStrictly)
{
    struct Case
    {
        const char* text;
        bool ok;
        int first, count;
    };
    // A range "a-b" yields first a and count b - a + 1, e.g. 2-9 gives 8 and 4-4 gives 1. A
    // reversed range, a missing number, trailing characters, a negative index and a prefix in
    // other case all fail.
    const Case cases[] = {
        { "qora-slice:0", true, 0, 1 },         { "qora-slice:12", true, 12, 1 },      { "qora-slice:-1", false, 0, 0 },
        { "qora-slice:", false, 0, 0 },         { "QORA-slice:3", false, 0, 0 },       { "qora-slice:3x", false, 0, 0 },
        { "qora-slice-range:2-9", true, 2, 8 }, { "qora-slice-range:4-4", true, 4, 1 }, { "qora-slice-range:-9", false, 0, 0 },
        { "qora-slice-range:9-2", false, 0, 0 }, { "qora-slice-range:2-", false, 0, 0 }, { "something", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto r = DrumPadWidget::parseSliceDescription (c.text);
        EXPECT_EQ (r.has_value(), c.ok) << c.text;
        // Fields are compared only when the parse both succeeded and was expected to succeed.
        if (r && c.ok)
        {
            EXPECT_EQ (r->first, c.first) << c.text;
            EXPECT_EQ (r->count, c.count) << c.text;
        }
    }
}

TEST_F (DrumsPanelTest, SliceRangeOnPad13FillsPads13To16)
{
    std::vector<std::pair<int, int>> drops;
    panel->onSliceDropped = [&] (int pad, int slice) { drops.emplace_back (pad, slice); };
    auto& pad = panel->getPad (12);
    // The description travels in the var; the source component is null and the position is left at
    // its default.
    const juce::DragAndDropTarget::SourceDetails details (juce::var ("qora-slice-range:2-9"), nullptr, {});
    ASSERT_TRUE (pad.isInterestedInDragSource (details));
    pad.itemDragEnter (details);
    EXPECT_TRUE (pad.dragOver);
    pad.itemDropped (details);
    EXPECT_FALSE (pad.dragOver);
    // Eight slices dropped on pad index 12 fill only the four pads up to index 15: slice 2 + i
    // goes to pad 12 + i, and slices 6 to 9 are left out.
    const std::vector<std::pair<int, int>> expected { { 12, 2 }, { 13, 3 }, { 14, 4 }, { 15, 5 } };
    EXPECT_EQ (drops, expected);

    drops.clear();
    // A single slice dropped without a drag enter is still reported, paired with the pad's own
    // index.
    panel->getPad (0).itemDropped (juce::DragAndDropTarget::SourceDetails (juce::var ("qora-slice:7"), nullptr, {}));
    EXPECT_EQ (drops, (std::vector<std::pair<int, int>> { { 0, 7 } }));
}

TEST_F (DrumsPanelTest, RightClickSelectsWithoutPlayingLeftClickPlaysAtPointEight)
{
    std::vector<int> selected;
    std::vector<std::pair<int, float>> played;
    panel->onPadSelected = [&] (int p) { selected.push_back (p); };
    panel->onPadTriggered = [&] (int p, float v) { played.emplace_back (p, v); };

    auto& pad5 = panel->getPad (4);
    // A right click selects pad index 4 and reports it, but triggers nothing and leaves flash at
    // 0.
    pad5.mouseDown (click (pad5, true));
    // The menu opened by the right click is closed so the left click below works on a plain panel.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (selected, std::vector<int> { 4 });
    EXPECT_TRUE (played.empty());
    EXPECT_EQ (panel->getSelectedPad(), 4);
    EXPECT_EQ (panel->inspectorTitle.getText(), "PAD 5");
    EXPECT_EQ (pad5.flash, 0.0f);

    auto& pad2 = panel->getPad (1);
    // A left click both selects and triggers, at velocity 0.8, and the pad's flash takes that same
    // 0.8.
    pad2.mouseDown (click (pad2, false));
    EXPECT_EQ (selected, (std::vector<int> { 4, 1 }));
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0].first, 1);
    EXPECT_FLOAT_EQ (played[0].second, 0.8f);
    EXPECT_FLOAT_EQ (pad2.flash, 0.8f);
}

TEST_F (DrumsPanelTest, PadMenuItemsFollowThePadState)
{
    bool canPaste = false;
    panel->canPaste = [&] { return canPaste; };
    auto& pad = panel->getPad (0);

    const std::vector<std::pair<int, juce::String>> noSample {
        { 1, "Load Sample..." }, { 10, "Copy Pad Settings" }, { 11, "Paste Pad Settings" }, { 20, "Mute" },
        { 21, "Solo" },          { 30, "Mono Mode" },         { 40, "Each pad to its own output" },
        { 41, "All pads to Main" }, { 3, "Clear All Samples" },
    };
    // With no sample and paste unavailable there are nine items; paste (id 11) is listed but
    // disabled.
    EXPECT_EQ (menuItems (pad.buildMenu()), noSample);
    juce::PopupMenu::Item item;
    ASSERT_NE (findItem (pad.buildMenu(), 11, item), nullptr);
    EXPECT_FALSE (item.isEnabled);

    // A sample name on the pad is enough for the menu to show "Clear Sample", bringing it to ten
    // items.
    panel->setPadSampleName (0, "---");
    canPaste = true;
    PadDisplayInfo info = DrumsPanel::defaultDisplay (0);
    info.muted = info.soloed = info.mono = true;
    panel->setPadInfo (0, info);
    const auto items = menuItems (pad.buildMenu());
    ASSERT_EQ (items.size(), 10u);
    EXPECT_EQ (items[1], std::make_pair (2, juce::String ("Clear Sample")));
    EXPECT_EQ (items[4].second, "Unmute");
    EXPECT_EQ (items[5].second, "Unsolo");
    ASSERT_NE (findItem (pad.buildMenu(), 11, item), nullptr);
    EXPECT_TRUE (item.isEnabled);
    ASSERT_NE (findItem (pad.buildMenu(), 30, item), nullptr);
    EXPECT_TRUE (item.isTicked);

    // Choosing the items raises the matching callbacks.
    std::vector<juce::String> calls;
    panel->onMuteChanged = [&] (int p, bool m) { calls.push_back ("mute " + juce::String (p) + (m ? " on" : " off")); };
    panel->onMonoChanged = [&] (int p, bool m) { calls.push_back ("mono " + juce::String (p) + (m ? " on" : " off")); };
    panel->onClearSample = [&] (int p) { calls.push_back ("clear " + juce::String (p)); };
    panel->onClearAllSamples = [&] { calls.push_back ("clear all"); };
    panel->onCopyPad = [&] (int p) { calls.push_back ("copy " + juce::String (p)); };
    panel->onPastePad = [&] (int p) { calls.push_back ("paste " + juce::String (p)); };
    // Mute and mono were on, so choosing them reports them turned off. Each id raises exactly one
    // callback, in the order chosen.
    for (int id : { 20, 30, 2, 3, 10, 11 })
        pad.handleMenuResult (id);
    const std::vector<juce::String> expected { "mute 0 off", "mono 0 off", "clear 0", "clear all", "copy 0", "paste 0" };
    EXPECT_EQ (calls, expected);
    // The mute button follows the menu choice.
    EXPECT_FALSE (pad.muteButton.getToggleState());
}

TEST_F (DrumsPanelTest, ResetToDefaultOnTimeSends375WithTheCurrentDelayMix)
{
    std::vector<std::pair<float, float>> sent;
    panel->onDelayChanged = [&] (float t, float m) { sent.emplace_back (t, m); };
    // Setting the knobs from outside sends no delay callback. The fourth value, 0.4, is the mix
    // the reset keeps.
    panel->setBusKnobs (0.3f, 0.6f, 120.0f, 0.4f);
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (menuItems (panel->timeKnob.buildMenu()), (std::vector<std::pair<int, juce::String>> { { 1, "Reset to default" } }));
    // Id 1 is the menu's only entry: it sets the time to 375 and sends it along with the mix
    // currently shown.
    panel->timeKnob.handleMenuResult (1);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FLOAT_EQ (sent[0].first, 375.0f);
    EXPECT_FLOAT_EQ (sent[0].second, 0.4f);
}

TEST_F (DrumsPanelTest, DecayHasAnOffPositionThatOtherKnobsKeep)
{
    std::vector<float> decays;
    panel->onPadParamsChanged = [&] (int, float, float, float, float d) { decays.push_back (d); };
    // A decay of 0 sits at the knob's "OFF" position.
    panel->showPadParams (1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (panel->decayKnob.getValue(), 0.0);
    EXPECT_EQ (panel->decayKnob.getTextFromValue (0.0), "OFF");
    panel->volKnob.setValue (0.5, juce::sendNotificationSync);
    panel->panKnob.setValue (0.2, juce::sendNotificationSync);
    // Moving volume and pan reports the pad's parameters each time with decay still 0, so the off
    // position is kept.
    EXPECT_EQ (decays, (std::vector<float> { 0.0f, 0.0f }));
}

TEST_F (DrumsPanelTest, KitNamesDropTheProductPrefix)
{
    // A leading "MORVA" with an em dash (UTF-8 bytes) or "morva" with a hyphen is removed,
    // whatever the case. A hyphen inside a name like "Trap-Kit" stays.
    const std::pair<const char*, const char*> cases[] = {
        { "MORVA \xe2\x80\x94 Dusty Breaks", "Dusty Breaks" },
        { "morva - Tight 909", "Tight 909" },
        { "My Kit", "My Kit" },
        { "Trap-Kit", "Trap-Kit" },
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ (DrumsPanel::displayKitName (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (shown)) << name;

    KitInfo a, b;
    a.name = "MORVA \xe2\x80\x94 Factory";
    a.kitFile = juce::File ("/kits/factory/kit.json");
    b.name = "Other";
    b.kitFile = juce::File ("/kits/other/kit.json");
    panel->setKitList ({ a, b });
    // Two kits give three items, the prompt plus one per kit, and the prompt remains selected.
    EXPECT_EQ (panel->kitSelector.getNumItems(), 3);
    EXPECT_EQ (panel->kitSelector.getSelectedId(), 1);
    juce::File chosen;
    panel->onKitSelected = [&] (const juce::File& f) { chosen = f; };
    // Id 2 is the first kit in the list: its shortened name shows and its kit file is passed on.
    panel->kitSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->kitNameLabel.getText(), "Factory");
    EXPECT_EQ (chosen, a.kitFile);
}

TEST_F (DrumsPanelTest, Snapshots)
{
    QoraLookAndFeel lookAndFeel; // drawn as the editor draws it
    // The look and feel is a local, so it is detached at the end before it is destroyed while the
    // panel lives until TearDown.
    panel->setLookAndFeel (&lookAndFeel);
    saveSnapshot (snapshot (*panel), "drums_panel_empty");

    const auto empty = snapshot (*panel);

    // A kit as loading one leaves the panel: twelve pads with samples (pad 1 with two velocity
    // layers), pad 3 muted and pad 6 soloed, the kit chosen in the selector with its name, and
    // pad 4 selected with its own settings on the knobs.
    test::TempFolder folder;
    const auto kitFolder = folder.file ("Dusty Breaks");
    DrumKit kit;
    const char* names[] = { "kick_01", "snare_a", "snare_b", "hat_c", "hat_o", "clap", "rim", "tom_hi", "tom_lo", "ride", "crash", "shaker" };
    for (int i = 0; i < 12; ++i)
    {
        const auto f = kitFolder.getChildFile (juce::String (names[i]) + ".wav");
        // Each sample is 441 mono frames at 100 + 50 * i Hz: pad 0 gets 100 Hz, one full period,
        // and pad 11 gets 650 Hz.
        ASSERT_TRUE (kitFolder.createDirectory() && test::writeWav (f, test::makeSine (1, 441, 44100.0, 100.0 + 50.0 * i), 44100.0));
        // Pad 0 takes velocities 1 to 63 so the layer added below can take 64 to 127, giving it
        // two layers.
        ASSERT_TRUE (i == 0 ? kit.loadSample (0, f, { 1, 63 }) : kit.loadSample (i, f));
    }
    ASSERT_TRUE (kit.addVariation (0, kitFolder.getChildFile ("snare_a.wav"), { 64, 127 }));
    const auto edit = [&kit] (int pad, const std::function<void (PadParams&)>& change) {
        auto p = kit.getPad (pad).getParams();
        change (p);
        kit.getPad (pad).setParams (p);
    };
    edit (2, [] (PadParams& p) { p.muted = true; });
    edit (5, [] (PadParams& p) { p.soloed = true; });
    edit (3, [] (PadParams& p) {
        p.volume = 0.4f;
        p.pan = -0.6f;
        p.tune = 7.0f;
        p.decay = 1.5f;
        p.sendA = 0.8f;
        p.compressor.enabled = true;
        p.chokeGroup = 2;
    });
    ASSERT_TRUE (kit.save (kitFolder, "MORVA \xe2\x80\x94 Dusty Breaks").existsAsFile());
    ASSERT_TRUE (kit.load (kitFolder.getChildFile ("kit.json")));
    edit (2, [] (PadParams& p) { p.muted = true; }); // a kit file keeps neither mute nor solo nor choke
    edit (5, [] (PadParams& p) { p.soloed = true; });
    edit (3, [] (PadParams& p) { p.chokeGroup = 2; });
    KitInfo info, other;
    info.name = "MORVA \xe2\x80\x94 Dusty Breaks";
    info.kitFile = kitFolder.getChildFile ("kit.json");
    other.name = "Other";
    other.kitFile = folder.file ("Other/kit.json");
    // The kit is listed second, so after refreshFromKit it shows as id 3: the prompt is 1 and
    // "Other" is 2.
    panel->setKitList ({ other, info });
    // Selecting with a right click keeps the flash out of the reference picture.
    panel->getPad (3).mouseDown (click (panel->getPad (3), true)); // selects without a hit (no flash)
    juce::PopupMenu::dismissAllActiveMenus();
    panel->refreshFromKit (kit);
    // The inspector title shows pad index 3's sample name instead of "PAD 4".
    EXPECT_EQ (panel->inspectorTitle.getText(), "hat_c");
    EXPECT_FLOAT_EQ ((float) panel->tuneKnob.getValue(), 7.0f);
    EXPECT_EQ (panel->kitSelector.getSelectedId(), 3);
    EXPECT_EQ (panel->kitNameLabel.getText(), "Dusty Breaks");
    EXPECT_EQ (panel->getPad (11).sampleName, "shaker");
    EXPECT_EQ (panel->getPad (0).layerCount, 2);

    const auto loaded = snapshot (*panel);
    saveSnapshot (loaded, "drums_panel_kit_loaded");
    expectMatchesReference (loaded, "drums_panel_kit_loaded");
    // The loaded kit looks like one: far from the empty panel, and from the panel at its
    // default size with only names on eight pads (another test's reference).
    const auto differingPixels = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;
        for (int y = 0; y < std::min (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < std::min (a.getWidth(), b.getWidth()); ++x)
                n += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 8 ? 1 : 0;
        return n;
    };
    EXPECT_GT (differingPixels (loaded, empty), 2000);
    // The reference from the source tree is converted to ARGB so its pixels compare like those of
    // the snapshot.
    const auto namesOnly = juce::ImageFileFormat::loadFrom (juce::File (MORVA_SOURCE_DIR).getChildFile ("tests/ui/references/drums_panel_default.png"));
    ASSERT_TRUE (namesOnly.isValid());
    EXPECT_GT (differingPixels (loaded, namesOnly.convertedToFormat (juce::Image::ARGB)), 2000);

    panel->flashPad (5, 1.0f);
    const auto flashing = snapshot (*panel);
    saveSnapshot (flashing, "drums_panel_flashing_pad");

    panel->getPad (9).fileDragEnter ({ "/x/a.wav" }, 1, 1);
    const auto hovering = snapshot (*panel);
    saveSnapshot (hovering, "drums_panel_drag_hover");

    // The flash and the drag glow change the picture where the pads are.
    const auto centreOf = [&] (int pad) { return panel->getPad (pad).getBounds().getCentre() + panel->grid.getPosition(); };
    const auto c5 = centreOf (5), c9 = centreOf (9);
    EXPECT_GT (channelDistance (flashing.getPixelAt (c5.x, c5.y), loaded.getPixelAt (c5.x, c5.y)), 8);
    // Hovering is compared with the flashing picture, since the flash of pad 5 is still on when
    // the drag starts.
    EXPECT_GT (channelDistance (hovering.getPixelAt (c9.x, c9.y), flashing.getPixelAt (c9.x, c9.y)), 4);
    panel->setLookAndFeel (nullptr);
}

TEST_F (DrumsPanelTest, FlashDecaysToZeroAndStopsItsTimer)
{
    auto& pad = panel->getPad (3);
    panel->flashPad (3, 0.5f);
    // A weak hit is raised: 0.5 shows as 0.7, while 0.8 stays as it is (see the click test).
    EXPECT_FLOAT_EQ (pad.flash, 0.7f);
    panel->flashPad (3, 2.0f);
    // A strength of 2.0 is capped at 1.0.
    EXPECT_FLOAT_EQ (pad.flash, 1.0f);
    // Indices -1 and 16 lie outside the sixteen pads; the test goes on with only pad 3's flash to
    // watch.
    panel->flashPad (-1, 1.0f);
    panel->flashPad (16, 1.0f);
    // Flash reaches exactly 0 within the 5 s cap rather than stopping at a small positive value.
    waitUntil ([&] { return pad.flash <= 0.0f; }, 5000);
    EXPECT_EQ (pad.flash, 0.0f);
}

TEST_F (DrumsPanelTest, TextsWithDashesAreReadAsUtf8)
{
    // Built from 8-bit text, the dash would show as three foreign characters.
    const auto dash = juce::String::charToString ((juce::juce_wchar) 0x2014);
    for (const auto& tip : { panel->chokeSelector.getTooltip(), panel->satButton.getTooltip() })
    {
        EXPECT_TRUE (tip.contains (" " + dash + " ")) << tip;
        // 0xE2 is the first byte of the dash's UTF-8 form; it would show up as a character of its
        // own if the text were read as 8-bit.
        EXPECT_FALSE (tip.containsChar ((juce::juce_wchar) 0xE2)) << tip;
    }
}
