/*
 * Draws one drum pad and turns input into callbacks. Clicks, the context menu, file choosers, file
 * drops and slice drags each end in a std::function member, most of them given the pad's index,
 * and every one is null-checked first. A flash value set by clicks or flashPad decays on a 16 ms
 * timer that stops itself. paint() draws the body from flash, hover and dragOver, while the glow
 * outside the bounds is painted by the parent through paintGlow, so every visual change goes
 * through repaintWithGlow.
 */
#include "DrumPadWidget.h"

#include "../QoraFonts.h"
#include "../QoraPalette.h"

namespace qora
{
namespace
{
    const juce::Colour accent (0xFF7C30E6);
    const juce::Colour bright (0xFF9950FF);

    void styleSwitch (juce::TextButton& b, juce::Colour onColour, const juce::String& tip)
    {
        b.setClickingTogglesState (true);
        b.setTooltip (tip);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF0F0808));
        b.setColour (juce::TextButton::buttonOnColourId, onColour);
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xFF666666));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFBE90FF));
    }
} // namespace

DrumPadWidget::DrumPadWidget (int padIndex) : index (padIndex)
{
    styleSwitch (muteButton, juce::Colour (0xFF39156B), "Mute this pad");
    styleSwitch (soloButton, accent, "Solo this pad");
    // With clicking toggling the state, onClick runs after the flip, so getToggleState is already
    // the new value; menu items 20 and 21 reach this same handler.
    muteButton.onClick = [this] {
        info.muted = muteButton.getToggleState();
        if (onMuteChanged)
            onMuteChanged (index, info.muted);
        repaint();
    };
    soloButton.onClick = [this] {
        info.soloed = soloButton.getToggleState();
        if (onSoloChanged)
            onSoloChanged (index, info.soloed);
        repaint();
    };
    addAndMakeVisible (muteButton);
    addAndMakeVisible (soloButton);
    // Once flash is below 0.01, the first tick stops this timer.
    startTimer (16);
}

// Stops the timer so no callback reaches a widget that is being destroyed.
DrumPadWidget::~DrumPadWidget() { stopTimer(); }

juce::Colour DrumPadWidget::rowColour (int padIndex)
{
    // padIndex / 4 picks the row, so pads 0 to 3 use the first entry; the clamp sends out-of-range
    // indices to the end rows.
    static const juce::uint32 rows[] = { 0xFF7C30E6, 0xFF6928C4, 0xFF512096, 0xFF39156B };
    return juce::Colour (rows[juce::jlimit (0, 3, padIndex / 4)]);
}

void DrumPadWidget::flashPad (float velocity)
{
    // Velocity is scaled by 1.4 and clamped, so 0.5 gives 0.7 and anything from about 0.72 up
    // gives a full flash.
    flash = juce::jlimit (0.0f, 1.0f, 1.4f * velocity);
    if (! isTimerRunning())
        startTimer (16);
    repaintWithGlow();
}

void DrumPadWidget::timerCallback()
{
    // At 0.82 per 16 ms tick, a full flash drops below the 0.05 glow threshold after 16 ticks
    // (about 256 ms) and below 0.01, where the timer stops, after 24 ticks.
    flash *= 0.82f;
    if (flash < 0.01f)
    {
        flash = 0.0f;
        stopTimer();
    }
    // Runs after stopping as well, so the frame with flash at zero is still drawn.
    repaintWithGlow();
}

void DrumPadWidget::resized()
{
    // Solo sits left of mute in the bottom-right corner, each 16 x 12 px with a 2 px gap between
    // them.
    soloButton.setBounds (getWidth() - 37, getHeight() - 15, 16, 12);
    muteButton.setBounds (getWidth() - 19, getHeight() - 15, 16, 12);
}

// Drag-over wins over flash, which wins over hover. repaintWithGlow must mark at least as far as
// the widest ring, 12 px, or stale pixels stay behind.
void DrumPadWidget::paintGlow (juce::Graphics& g, juce::Rectangle<float> b) const
{
    // The glow lies around the pad, outside its bounds, so the grid paints it under the pads.
    if (dragOver)
    {
        g.setColour (accent.withAlpha (0.55f));
        g.fillRoundedRectangle (b.expanded (6.0f), 9.0f);
        g.setColour (accent.withAlpha (0.35f));
        g.fillRoundedRectangle (b.expanded (3.0f), 7.0f);
    }
    else if (flash > 0.05f)
    {
        // Each ring's alpha scales with flash, so the glow fades as the timer decays it.
        g.setColour (accent.withAlpha (0.18f * flash));
        g.fillRoundedRectangle (b.expanded (12.0f), 14.0f);
        g.setColour (accent.withAlpha (0.35f * flash));
        g.fillRoundedRectangle (b.expanded (7.0f), 10.0f);
        g.setColour (accent.withAlpha (0.55f * flash));
        g.fillRoundedRectangle (b.expanded (3.5f), 7.5f);
    }
    else if (hover)
    {
        g.setColour (accent.withAlpha (0.18f));
        g.fillRoundedRectangle (b.expanded (5.0f), 8.0f);
    }
}

void DrumPadWidget::repaintWithGlow()
{
    // getBounds is in the parent's coordinates, so the parent repaints the pad plus its glow
    // margin; with no parent only the pad itself repaints.
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds().expanded ((int) std::ceil (glowReach) + 1));
    else
        repaint();
}

void DrumPadWidget::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto row = rowColour (index);
    // The same 0.05 threshold as paintGlow, so body and glow start and stop flashing together.
    const bool flashing = flash > 0.05f;

    // 1. The glow around the pad is painted by the grid, under the pads (paintGlow).

    // 2. Body.
    juce::Colour top (0xFF131010), bottom (0xFF0E0B0B);
    if (flashing)
    {
        // A weight of 1 - flash gives the first colour at full flash and blends halfway at 0.5.
        top = juce::Colour (0xFF39156B).interpolatedWith (juce::Colour (0xFF131010), 1.0f - flash);
        bottom = juce::Colour (0xFF130A20).interpolatedWith (juce::Colour (0xFF0E0B0B), 1.0f - flash);
    }
    else if (dragOver)
    {
        top = juce::Colour (0xFF130A20);
        bottom = juce::Colour (0xFF0F0606);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, b.getY(), bottom, 0.0f, b.getBottom(), false));
    g.fillRoundedRectangle (b, 5.0f);

    // 3. Sheen.
    {
        // A radial highlight centred 30% in from the top-left, fading out over 80% of the width.
        const auto centre = juce::Point<float> (b.getX() + b.getWidth() * 0.3f, b.getY() + b.getHeight() * 0.3f);
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.04f), centre, juce::Colours::transparentWhite,
                                    centre + juce::Point<float> (b.getWidth() * 0.8f, 0.0f), true);
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (b, 5.0f);
    }

    // 4. Top strip, clipped to the body.
    {
        // Restores the clip when the block ends, so later drawing is not limited to the body.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path body;
        body.addRoundedRectangle (b, 5.0f);
        g.reduceClipRegion (body);
        // The strip blends from the row colour toward bright as flash rises.
        g.setColour (row.interpolatedWith (bright, flash));
        g.fillRect (b.withHeight (2.0f));
    }

    // 5. Border.
    g.setColour (flashing ? bright : (hover || dragOver) ? accent : juce::Colour (0xFF130A20));
    g.drawRoundedRectangle (b.reduced (0.5f), 5.0f, 1.0f);

    // 6. Number.
    g.setFont (uiFont (7.0f));
    g.setColour (row.withAlpha (flashing ? 0.75f : hover ? 0.45f : 0.28f));
    // Pads are numbered from 1 on screen.
    g.drawText (juce::String (index + 1), 4, 4, 20, 10, juce::Justification::centredLeft, false);

    // 7. Velocity layers, beside the number.
    if (layerCount > 0)
    {
        g.setFont (uiFont (7.0f));
        g.setColour (palette::lightViolet.withAlpha (flashing ? 0.9f : hover ? 0.7f : 0.5f));
        // Singular "LAYER" only for exactly one layer.
        g.drawText (juce::String (layerCount) + (layerCount == 1 ? " LAYER" : " LAYERS"), getWidth() - 48, 4, 44, 10,
                    juce::Justification::centredRight, false);
    }

    // 8. Name.
    const auto nameArea = juce::Rectangle<int> (3, getHeight() / 4, getWidth() - 6, getHeight() / 2);
    if (sampleName.isNotEmpty())
    {
        g.setFont (uiFont (8.5f));
        g.setColour (juce::Colour (0xFFE0E0E0).withAlpha (flashing ? 1.0f : hover ? 0.85f : 0.7f));
        g.drawFittedText (sampleName, nameArea, juce::Justification::centred, 1);
    }
    else
    {
        g.setFont (uiFont (7.0f));
        g.setColour (juce::Colour (0xFFE0E0E0).withAlpha (hover ? 0.45f : 0.22f));
        // An empty pad shows the abbreviation, or the name when there is no abbreviation.
        g.drawFittedText (info.abbreviation.isNotEmpty() ? info.abbreviation : info.name, nameArea,
                          juce::Justification::centred, 1);
    }
}

// The item IDs must match handleMenuResult; a dismissed menu gives 0, which falls to its default.
// "Locate..." needs a missing file, "Clear Sample" needs a loaded name, and paste is greyed out
// when canPaste is unset or returns false.
juce::PopupMenu DrumPadWidget::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Load Sample...");
    if (missingFile != juce::File())
        menu.addItem (4, "Locate...");
    if (sampleName.isNotEmpty())
        menu.addItem (2, "Clear Sample");
    menu.addSeparator();
    menu.addItem (10, "Copy Pad Settings");
    menu.addItem (11, "Paste Pad Settings", canPaste ? canPaste() : false);
    menu.addSeparator();
    menu.addItem (20, info.muted ? "Unmute" : "Mute");
    menu.addItem (21, info.soloed ? "Unsolo" : "Solo");
    menu.addSeparator();
    menu.addItem (30, "Mono Mode", true, info.mono);
    menu.addSeparator();
    menu.addItem (40, "Each pad to its own output");
    menu.addItem (41, "All pads to Main");
    menu.addSeparator();
    menu.addItem (3, "Clear All Samples");
    return menu;
}

void DrumPadWidget::handleMenuResult (int result)
{
    switch (result)
    {
        case 1: openLoadChooser(); break;
        case 2: if (onClearSample) onClearSample (index); break;
        case 3: if (onClearAllSamples) onClearAllSamples(); break;
        case 4: openLocateChooser(); break;
        case 10: if (onCopy) onCopy (index); break;
        case 11: if (onPaste) onPaste (index); break;
        // sendNotificationSync runs the button's onClick at once, so info and onMuteChanged update
        // just as for a click.
        case 20: muteButton.setToggleState (! muteButton.getToggleState(), juce::sendNotificationSync); break;
        case 21: soloButton.setToggleState (! soloButton.getToggleState(), juce::sendNotificationSync); break;
        case 40: if (onRouteAllPads) onRouteAllPads (true); break;
        case 41: if (onRouteAllPads) onRouteAllPads (false); break;
        case 30:
            info.mono = ! info.mono;
            if (onMonoChanged)
                onMonoChanged (index, info.mono);
            repaint();
            break;
        default: break;
    }
}

void DrumPadWidget::openLoadChooser()
{
    // Held in a member because launchAsync needs the chooser alive until its callback has run.
    fileChooser = std::make_unique<juce::FileChooser> (juce::String::fromUTF8 ("Load Sample \xe2\x80\x94 ") + info.name,
                                                       juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                       audioTypes.wildcard(), true);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<DrumPadWidget> (this)] (const juce::FileChooser& chooser) {
                                  // The dialog can outlive the pad; a cancelled dialog gives an
                                  // empty File, which fails existsAsFile.
                                  if (safe == nullptr)
                                      return;
                                  const auto file = chooser.getResult();
                                  if (file.existsAsFile() && safe->onFileDropped)
                                      safe->onFileDropped (safe->index, file);
                              });
}

void DrumPadWidget::openLocateChooser()
{
    // Copied so the callback reports the file that was missing when the dialog opened.
    const auto missing = missingFile;
    auto start = missing.getParentDirectory();
    // Climbs to the nearest existing folder, stopping at the root, where the parent is the folder
    // itself, or at an empty File.
    while (start != juce::File() && ! start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();
    fileChooser = std::make_unique<juce::FileChooser> ("Locate " + missing.getFileName(), start,
                                                       audioTypes.wildcard(), true);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<DrumPadWidget> (this), missing] (const juce::FileChooser& chooser) {
                                  if (safe == nullptr)
                                      return;
                                  const auto file = chooser.getResult();
                                  if (file.existsAsFile() && safe->onLocate)
                                      safe->onLocate (safe->index, missing, file);
                              });
}

void DrumPadWidget::mouseDown (const juce::MouseEvent& e)
{
    // A popup click opens no menu when the pad is off screen, reports onClicked with true either
    // way and never flashes.
    if (e.mods.isPopupMenu())
    {
        // A pad that is not on screen has nowhere to open its menu.
        if (isShowing())
            buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                   [safe = juce::Component::SafePointer<DrumPadWidget> (this)] (int result) {
                                       if (safe != nullptr)
                                           safe->handleMenuResult (result);
                                   });
        if (onClicked)
            onClicked (index, true);
        return;
    }
    // A mouse click uses a fixed flash, not a velocity.
    flash = 0.8f;
    if (! isTimerRunning())
        startTimer (16);
    repaintWithGlow();
    if (onClicked)
        onClicked (index, false);
}

void DrumPadWidget::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaintWithGlow();
}

void DrumPadWidget::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaintWithGlow();
}

bool DrumPadWidget::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any files: a drop without audio is answered with a message rather than ignored. Only audio
    // lights the pad as a drop target.
    return ! files.isEmpty();
}

void DrumPadWidget::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Lights the pad only when the files include a matching audio type.
    dragOver = audioTypes.firstMatch (files).isNotEmpty();
    repaintWithGlow();
}

void DrumPadWidget::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaintWithGlow();
}

void DrumPadWidget::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;
    repaintWithGlow();
    // Only the first matching audio file is used.
    const auto audio = audioTypes.firstMatch (files);
    if (audio.isEmpty())
        audioTypes.showNoAudioFileMessage (this);
    else if (onFileDropped)
        onFileDropped (index, juce::File (audio));
}

// Accepts "qora-slice-range:A-B" and "qora-slice:N". For example "qora-slice-range:3-6" gives
// first 3 and count 4, and "qora-slice:7" gives {7, 1}. Numbers are limited to nine digits so they
// fit an int.
std::optional<DrumPadWidget::SliceDrop> DrumPadWidget::parseSliceDescription (const juce::String& description)
{
    const auto isNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.containsOnly ("0123456789") && s.length() <= 9; };

    if (description.startsWith ("qora-slice-range:"))
    {
        const auto rest = description.fromFirstOccurrenceOf ("qora-slice-range:", false, false);
        const int dash = rest.indexOfChar ('-');
        // A dash at position 0 or a missing dash is rejected, and "3-" then fails isNumber.
        if (dash < 1)
            return std::nullopt;
        const auto a = rest.substring (0, dash), b = rest.substring (dash + 1);
        if (! isNumber (a) || ! isNumber (b))
            return std::nullopt;
        const int first = a.getIntValue(), last = b.getIntValue();
        // A reversed range such as "6-3" is rejected.
        if (last < first)
            return std::nullopt;
        return SliceDrop { first, last - first + 1 };
    }
    if (description.startsWith ("qora-slice:"))
    {
        const auto n = description.fromFirstOccurrenceOf ("qora-slice:", false, false);
        if (! isNumber (n))
            return std::nullopt;
        return SliceDrop { n.getIntValue(), 1 };
    }
    return std::nullopt;
}

bool DrumPadWidget::isInterestedInDragSource (const SourceDetails& details)
{
    return parseSliceDescription (details.description.toString()).has_value();
}

// Only reached for items that isInterestedInDragSource accepted, so any of them marks the pad as a
// drop target.
void DrumPadWidget::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaintWithGlow();
}

void DrumPadWidget::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaintWithGlow();
}

void DrumPadWidget::itemDropped (const SourceDetails& details)
{
    dragOver = false;
    repaintWithGlow();
    const auto drop = parseSliceDescription (details.description.toString());
    if (! drop || ! onSliceDropped)
        return;
    // A range fills this pad and the ones after it, up to pad 16; at index 14 a drop of 4 slices
    // fills only 2 pads.
    const int count = juce::jmin (16 - index, drop->count);
    for (int i = 0; i < count; ++i)
        onSliceDropped (index + i, drop->first + i);
}
} // namespace qora
