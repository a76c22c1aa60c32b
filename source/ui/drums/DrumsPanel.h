#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace qora
{
/**
    The DRUMS view on the left of the editor. For now it only holds its place and background and
    records pad flashes; the kit toolbar, the pad grid and the inspector arrive with the drums
    panel work. Message thread only.
*/
class DrumsPanel : public juce::Component
{
public:
    DrumsPanel();

    /** Lights pad `pad` (0..15) for a hit of the given velocity; other pads are ignored. */
    void flashPad (int pad, float velocity);

    /** The velocity of the last flash of a pad (0 when never flashed) and how many flashes it got. */
    float getLastFlash (int pad) const;
    int getFlashCount (int pad) const;

    void paint (juce::Graphics&) override;

private:
    std::array<float, 16> lastFlash {};
    std::array<int, 16> flashCount {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumsPanel)
};
} // namespace qora
