/*
 * A panel that edits one slice's parameters. It builds one SlicerKnob and caption per entry of
 * specs, each knob built from its field's min, max and default, plus REV and GATE toggles. show
 * loads a slice's values without notification. Any later knob or toggle change calls pushParams,
 * which reads every control back into the stored params and reports them, with the slice index,
 * through onParamsChanged. resized puts six dials beside the title and output selector and moves
 * START and END outside the bounds.
 */
#include "SliceInspector.h"

#include "engine/slicer/SliceFields.h"

#include <utility>

#include "engine/shared/ValueTable.h"
#include "ui/QoraFonts.h"

namespace qora
{
namespace
{
// One knob's caption, the slice field whose spec supplies the knob's min, max and default, and its
// tooltip.
struct KnobSpec
{
    const char* label;
    const fields::Field<SliceParams>& field; // range and default
    const char* tip;
};
// The entries must follow the order of the Knob enum, because the constructor indexes specs by k
// and show builds its values array in the same order.
const KnobSpec specs[] = {
    { "VOL", sliceFields::volume, "Slice volume (right-click to reset)" },
    { "PAN", sliceFields::pan, "Stereo pan, -1 = full L, +1 = full R" },
    { "TRANSPOSE", sliceFields::tune, "Transpose in semitones (-12 to +12)" },
    { "FADE IN", sliceFields::fadeIn, "Fade in: 0 = instant, 0.5 = up to 50% of slice length" },
    { "FADE OUT", sliceFields::fadeOut, "Fade out: 0 = instant, 0.5 = up to 50% of slice length" },
    { "DECAY", sliceFields::decay, "Decay: forced fade-out after N seconds (0 = play full slice)" },
    { "START", sliceFields::startTrim, "" },
    { "END", sliceFields::endTrim, "" },
};
} // namespace

SliceInspector::SliceInspector()
{
    title.setText ("SELECT A SLICE", juce::dontSendNotification);
    title.setFont (displayFont (18.0f));
    title.setColour (juce::Label::textColourId, juce::Colour (0xff666666));
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);
    addAndMakeVisible (outputSelector);
    for (int k = 0; k < numKnobs; ++k)
    {
        const auto& s = specs[k];
        const auto& range = s.field.spec;
        knobs[(size_t) k] = std::make_unique<SlicerKnob> (range.min, range.max, range.def);
        knobs[(size_t) k]->setTooltip (s.tip);
        // Every knob reports the whole parameter set, not only its own field.
        knobs[(size_t) k]->onValueChange = [this] { pushParams(); };
        addAndMakeVisible (*knobs[(size_t) k]);
        auto& l = labels[(size_t) k];
        l.setText (s.label, juce::dontSendNotification);
        l.setFont (uiFont (8.0f));
        l.setColour (juce::Label::textColourId, juce::Colour (0xff888888));
        l.setJustificationType (juce::Justification::centred);
        l.getProperties().set ("qora_label_style", "letterpress");
        addAndMakeVisible (l);
    }
    reverseButton.setTooltip ("Play this slice backwards");
    gateButton.setTooltip ("Gate: sample stops when released");
    for (auto* b : { &reverseButton, &gateButton })
    {
        b->getProperties().set ("qora_btn_style", "tumbler");
        b->onClick = [this] { pushParams(); };
        addAndMakeVisible (*b);
    }
    // The panel stays disabled until show receives a non-negative index.
    setEnabled (false);
}

void SliceInspector::show (int index, const SliceParams& p)
{
    sliceIndex = index;
    params = p;
    // The index is zero-based and the title one-based: index 0 shows "SLICE 1".
    title.setText (index >= 0 ? "SLICE " + juce::String (index + 1) : juce::String ("SELECT A SLICE"), juce::dontSendNotification);
    const float values[numKnobs] = { p.volume, p.pan, p.tune, p.fadeIn, p.fadeOut, p.decay, p.startTrim, p.endTrim };
    for (int k = 0; k < numKnobs; ++k)
        knobs[(size_t) k]->setValue (values[k], juce::dontSendNotification);
    reverseButton.setToggleState (p.reverse, juce::dontSendNotification);
    gateButton.setToggleState (p.gate, juce::dontSendNotification);
    setEnabled (index >= 0);
}

void SliceInspector::pushParams()
{
    // With no slice shown (index -1), control changes are not reported.
    if (sliceIndex < 0)
        return;
    // The knob values are doubles and are narrowed to the float fields of SliceParams.
    params.volume = (float) knob (volume).getValue();
    params.pan = (float) knob (pan).getValue();
    params.tune = (float) knob (tune).getValue();
    params.fadeIn = (float) knob (fadeIn).getValue();
    params.fadeOut = (float) knob (fadeOut).getValue();
    params.decay = (float) knob (decay).getValue();
    params.startTrim = (float) knob (startTrim).getValue();
    params.endTrim = (float) knob (endTrim).getValue();
    params.reverse = reverseButton.getToggleState();
    params.gate = gateButton.getToggleState();
    if (onParamsChanged)
        onParamsChanged (sliceIndex, params);
}

void SliceInspector::resized()
{
    const auto b = getLocalBounds();
    // The group: six dials, then the REV and GATE switches, wide enough to show their captions.
    constexpr int switchWidth = 60;
    // When the group does not fit beside the title, the gap after the title, the margin before
    // it and then the title itself give way (in that order), so the switches are not cut off.
    int margin = 12, gap = 10, titleW = juce::jmin (b.getWidth() - 24, 88);
    // excess is how many pixels the row needs beyond the width. For example, at width 450 the
    // title is 88 wide and excess is 12+88+10+332+60-450 = 52. The gap gives 6 (down to 4), the
    // margin gives 6 (down to 6) and the title gives 30 (down to 58), leaving 10 pixels of excess
    // that no value can absorb.
    int excess = margin + titleW + gap + 332 + switchWidth - b.getWidth();
    for (auto [value, floor] : { std::pair<int*, int> { &gap, 4 }, { &margin, 6 }, { &titleW, 58 } })
    {
        // Each value gives at most what lies above its floor, and nothing when it is already below
        // the floor (the title can start under 58 on a narrow panel). A negative excess clamps to
        // zero, so nothing shrinks.
        const int give = juce::jlimit (0, juce::jmax (0, *value - floor), excess);
        *value -= give;
        excess -= give;
    }
    // The title above, the slicer's output below it, in the same column.
    const int half = b.getHeight() / 2;
    title.setBounds (b.getX() + margin, b.getY() + 4, juce::jmax (0, titleW), juce::jmax (0, half - 4));
    outputSelector.setBounds (b.getX() + margin, b.getY() + half + 4, juce::jmax (0, titleW), juce::jmax (0, juce::jmin (22, half - 10)));
    const int spaceX = b.getX() + margin + titleW + gap;
    // The group is centred in the space right of the title, then kept from running past the right
    // edge. When space is short, spaceX wins and the group overflows to the right rather than
    // overlapping the title.
    const int centred = spaceX + juce::jmax (0, (b.getRight() - spaceX - (332 + switchWidth - 12)) / 2);
    const int groupX = juce::jmax (spaceX, juce::jmin (centred, b.getRight() - (332 + switchWidth)));
    const int cy = b.getCentreY();
    for (int k = 0; k < 6; ++k)
    {
        // The six visible dials sit 54 px apart, each 44 wide, with the caption 2 px below the 57
        // px knob.
        knobs[(size_t) k]->setBounds (groupX + 54 * k, cy - 30, 44, 57);
        labels[(size_t) k].setBounds (groupX + 54 * k, cy - 30 + 59, 44, 10);
    }
    for (int k = 6; k < numKnobs; ++k)
    {
        // START and END keep their values and are still read by pushParams, but they are placed at
        // negative coordinates, so they are never seen or clicked.
        knobs[(size_t) k]->setBounds (-200, -200, 44, 57);
        labels[(size_t) k].setBounds (-200, -130, 44, 10);
    }
    // REV and GATE are stacked just right of the dials, 26 px apart vertically.
    reverseButton.setBounds (groupX + 332, cy - 20, switchWidth, 22);
    gateButton.setBounds (groupX + 332, cy + 6, switchWidth, 22);
}
} // namespace qora
