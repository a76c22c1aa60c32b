#include "SlicerToolbar.h"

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
        b->setRadioGroupId (7301);
    }
    autoButton.setToggleState (true, juce::dontSendNotification);

    autoButton.onClick = [this] { if (onAutoSlice) onAutoSlice (8); };
    transientButton.onClick = [this] { if (onTransient) onTransient (1.0f); };
    manualButton.onClick = [this] { if (onManual) onManual(); };
    minusButton.onClick = [this] {
        setSliceCount (juce::jmax (sliceCount - 2, 2));
        if (onAutoSlice) onAutoSlice (sliceCount);
    };
    plusButton.onClick = [this] {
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
    setSliceCount (8);
}

void SlicerToolbar::setSliceCount (int n)
{
    sliceCount = juce::jlimit (2, 64, n);
    countLabel.setText (juce::String (sliceCount), juce::dontSendNotification);
}

void SlicerToolbar::resized()
{
    const auto b = getLocalBounds();
    const int y = b.getY() + 6, h = juce::jmax (0, b.getHeight() - 12);
    int x = b.getX() + 10;
    const auto place = [&] (juce::Component& c, int w, int gap) {
        c.setBounds (x, y, w, h);
        x += w + gap;
    };
    place (autoButton, 48, 4);
    place (transientButton, 74, 4);
    place (manualButton, 54, 9);
    separators[0] = x - 5;
    place (minusButton, 22, 4);
    place (countLabel, 26, 4);
    place (plusButton, 22, 9);
    separators[1] = x - 5;
    place (randButton, 48, 9);
    place (detButton, 40, 9);
    place (importButton, 52, 4);
    place (clearButton, 46, 0);

    int r = b.getRight();
    const auto placeRight = [&] (juce::Component& c, int w, int gap) {
        r -= w;
        c.setBounds (r, y, w, h);
        r -= gap;
    };
    placeRight (zoomInButton, 22, 4);
    placeRight (fitButton, 34, 4);
    placeRight (zoomOutButton, 22, 9);
    separators[2] = r + 4;
    placeRight (barsValue, 26, 0);
    placeRight (barsLabel, 40, 0);
}

void SlicerToolbar::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff09080b), 0, 0, juce::Colour (0xff070608), 0, (float) getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (0xff130a20));
    for (int sx : separators)
        g.fillRect (sx, 8, 1, juce::jmax (0, getHeight() - 16));
}
} // namespace qora
