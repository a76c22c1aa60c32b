#pragma once

#include "DrumPadWidget.h"

#include <array>
#include <memory>

namespace qora
{
/** The 4 x 4 pads, pad 1 at the top left and pad 16 at the bottom right. Message thread only. */
class DrumPadGrid : public juce::Component
{
public:
    DrumPadGrid();

    DrumPadWidget& getPad (int pad) { return *pads[(size_t) juce::jlimit (0, 15, pad)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::array<std::unique_ptr<DrumPadWidget>, 16> pads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumPadGrid)
};
} // namespace qora
