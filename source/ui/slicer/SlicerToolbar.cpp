/*
 * The slicing toolbar under the waveform. Most buttons forward clicks to optional std::function
 * callbacks, each checked before the call. It keeps a slice count, limited to 2..64 and shown in
 * countLabel; minus and plus change it by 2 and then ask for an auto-slice with the new count.
 * resized lays the controls out with FittedRow, shortening captions and right-aligning the zoom
 * and BARS group. It then stores three x positions that paint draws as vertical separators.
 */
#include "SlicerToolbar.h"

#include "ui/FittedRow.h"
#include "ui/QoraFonts.h"

namespace qora
{
SlicerToolbar::SlicerToolbar()
{
    autoButton.setTooltip ("Auto-slice: divide the sample into N equal parts");
    transientButton.setTooltip ("Slice at transients (drum hits and onsets)");
    manualButton.setTooltip (juce::String (juce::CharPointer_UTF8 ("Manual mode \xe2\x80\x94 click on the waveform to add markers")));
    minusButton.setTooltip ("Decrease slice count by 2");
    plusButton.setTooltip ("Increase slice count by 2");
    randButton.setTooltip ("Randomise number of slices (4-16)");
    detButton.setTooltip ("Detect original BPM of the loaded sample");
    importButton.setTooltip ("Import an audio file into the slicer");
    clearButton.setTooltip ("Remove the loaded sample and its slices");
    zoomOutButton.setTooltip ("Zoom out on the waveform");
    fitButton.setTooltip ("Fit the entire waveform in view");
    zoomInButton.setTooltip ("Zoom in on the waveform");

    // AUTO, TRANSIENT and MANUAL show the slicing mode last chosen.
    for (auto* b : { &autoButton, &transientButton, &manualButton })
    {
        b->setClickingTogglesState (true);
        // In one radio group, clicking one of the three mode buttons unsets the other two.
        b->setRadioGroupId (7301);
    }
    // AUTO starts selected, matching the count of 8 set at the end of the constructor.
    autoButton.setToggleState (true, juce::dontSendNotification);

    // AUTO always asks for 8 slices, whatever the count label shows, and TRANSIENT always passes
    // 1.0.
    autoButton.onClick = [this] { if (onAutoSlice) onAutoSlice (8); };
    transientButton.onClick = [this] { if (onTransient) onTransient (1.0f); };
    manualButton.onClick = [this] { if (onManual) onManual(); };
    minusButton.onClick = [this] {
        // The count steps by 2 but stops at 2, for example 8 → 6. At 2 the callback still fires,
        // again with 2.
        setSliceCount (juce::jmax (sliceCount - 2, 2));
        if (onAutoSlice) onAutoSlice (sliceCount);
    };
    plusButton.onClick = [this] {
        // Stops at 64, so 63 → 64; at 64 the callback fires again with 64.
        setSliceCount (juce::jmin (sliceCount + 2, 64));
        if (onAutoSlice) onAutoSlice (sliceCount);
    };
    randButton.onClick = [this] { if (onRandomise) onRandomise(); };
    detButton.onClick = [this] { if (onDetectBpm) onDetectBpm(); };
    importButton.onClick = [this] { if (onImport) onImport(); };
    clearButton.onClick = [this] { if (onClear) onClear(); };
    zoomOutButton.onClick = [this] { if (onZoomOut) onZoomOut(); };
    fitButton.onClick = [this] { if (onFit) onFit(); };
    zoomInButton.onClick = [this] { if (onZoomIn) onZoomIn(); };

    for (auto* b : { &autoButton, &transientButton, &manualButton, &minusButton, &plusButton, &randButton, &detButton,
                     &importButton, &clearButton, &zoomOutButton, &fitButton, &zoomInButton })
        addAndMakeVisible (*b);

    for (auto* l : { &countLabel, &barsValue })
    {
        l->setFont (uiFont (9.5f));
        l->setColour (juce::Label::textColourId, juce::Colour (0xffbe90ff));
        l->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*l);
    }
    barsValue.setText ("4", juce::dontSendNotification);
    barsLabel.setText ("BARS", juce::dontSendNotification);
    barsLabel.setFont (uiFont (9.5f));
    barsLabel.setColour (juce::Label::textColourId, juce::Colour (0xff888888));
    barsLabel.setJustificationType (juce::Justification::centredRight);
    barsLabel.getProperties().set ("qora_label_style", "letterpress");
    addAndMakeVisible (barsLabel);
    // Fills countLabel, which is otherwise empty until the first minus or plus.
    setSliceCount (8);
}

void SlicerToolbar::setSliceCount (int n)
{
    // Out-of-range requests are pulled in: 100 becomes 64 and 0 becomes 2.
    sliceCount = juce::jlimit (2, 64, n);
    countLabel.setText (juce::String (sliceCount), juce::dontSendNotification);
}

void SlicerToolbar::resized()
{
    // Natural widths and gaps first; a narrow toolbar gives way in FittedRow's order. Captions
    // shorten in this order: TRANSIENT, MANUAL, IMPORT, CLEAR, RAND; then BARS goes (it has no
    // action), its caption before its value.
    const auto captioned = [&] (juce::TextButton& b, int width, int tight, int gap, int minGap, const char* longText,
                                const char* shortText, int shortWidth, int order) {
        auto it = FittedRow::item (b, width, tight, gap, minGap);
        it.longText = longText;
        it.shortText = shortText;
        it.shortWidth = shortWidth;
        it.shortenOrder = order;
        return it;
    };
    const auto fromRight = [] (FittedRow::Item it, int hideOrder = 0) {
        it.right = true;
        it.hideOrder = hideOrder;
        return it;
    };

    FittedRow row;
    row.items = {
        FittedRow::item (autoButton, 48, 34, 4, 2),
        captioned (transientButton, 74, 57, 4, 2, "TRANSIENT", "TRANS", 38, 1),
        captioned (manualButton, 54, 45, 9, 4, "MANUAL", "MAN", 30, 2),
        FittedRow::item (minusButton, 22, 18, 4, 2),
        FittedRow::item (countLabel, 26, 20, 4, 2),
        FittedRow::item (plusButton, 22, 18, 9, 4),
        captioned (randButton, 48, 33, 9, 4, "RAND", "RND", 27, 5),
        FittedRow::item (detButton, 40, 26, 9, 4),
        captioned (importButton, 52, 42, 4, 2, "IMPORT", "IMP", 24, 3),
        captioned (clearButton, 46, 37, 0, 0, "CLEAR", "CLR", 26, 4),
        fromRight (FittedRow::item (zoomInButton, 22, 18, 4, 2)),
        fromRight (FittedRow::item (fitButton, 34, 21, 4, 2)),
        fromRight (FittedRow::item (zoomOutButton, 22, 18, 9, 4)),
        fromRight (FittedRow::item (barsValue, 26, 20, 0, 0), 2),
        fromRight (FittedRow::item (barsLabel, 40, 30, 0, 0), 1),
    };
    row.middleGap = 6;
    const auto b = getLocalBounds();
    // A 10 px left margin, clamped to the width. Items sit 6 px below the top, 12 px shorter than
    // the toolbar, with the height never negative.
    row.layOut (b.withTrimmedLeft (juce::jmin (10, b.getWidth())), b.getY() + 6, juce::jmax (0, b.getHeight() - 12));

    // Separators in the middle of the gaps after MANUAL, after "+" and before the zoom group.
    separators[0] = (manualButton.getRight() + minusButton.getX()) / 2;
    separators[1] = (plusButton.getRight() + randButton.getX()) / 2;
    // When the BARS value is hidden, the third separator is drawn 3 px left of the zoom-out button
    // instead.
    separators[2] = barsValue.isVisible() ? (barsValue.getRight() + zoomOutButton.getX()) / 2 : zoomOutButton.getX() - 3;
}

void SlicerToolbar::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff09080b), 0, 0, juce::Colour (0xff070608), 0, (float) getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (0xff130a20));
    // Each separator is a 1 px line with 8 px left clear at top and bottom; its height is held at
    // zero on toolbars under 16 px.
    for (int sx : separators)
        g.fillRect (sx, 8, 1, juce::jmax (0, getHeight() - 16));
}
} // namespace qora
