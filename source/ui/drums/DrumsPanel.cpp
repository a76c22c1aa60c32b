#include "DrumsPanel.h"

namespace qora
{
DrumsPanel::DrumsPanel() { setOpaque (false); }

void DrumsPanel::flashPad (int pad, float velocity)
{
    if (pad < 0 || pad >= (int) lastFlash.size())
        return;
    lastFlash[(size_t) pad] = velocity;
    ++flashCount[(size_t) pad];
    repaint();
}

float DrumsPanel::getLastFlash (int pad) const
{
    return pad >= 0 && pad < (int) lastFlash.size() ? lastFlash[(size_t) pad] : 0.0f;
}

int DrumsPanel::getFlashCount (int pad) const
{
    return pad >= 0 && pad < (int) flashCount.size() ? flashCount[(size_t) pad] : 0;
}

void DrumsPanel::paint (juce::Graphics& g)
{
    // The panel lies on the main area's gradient; a faint well marks its place.
    g.setColour (juce::Colour (0x14000000));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (8.0f), 6.0f);
}
} // namespace qora
