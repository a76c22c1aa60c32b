#include "AutoKit.h"

#include <array>

namespace qora
{
namespace
{
struct PadPlan
{
    std::array<SliceTag, 2> accepted;
    int excludeChoiceOfPad; // -1: none
};

// Pads 1..8 in the order they are filled.
constexpr std::array<PadPlan, 8> padPlan { {
    { { 1, 7 }, -1 },  // Kick or Sub
    { { 1, 7 }, 0 },   // Kick or Sub, not pad 1's slice
    { { 2, 2 }, -1 },  // Snare
    { { 2, 2 }, 2 },   // Snare, not pad 3's slice
    { { 3, 6 }, -1 },  // Hi-Hat or Cymbal
    { { 3, 6 }, 4 },   // Hi-Hat or Cymbal, not pad 5's slice
    { { 4, 4 }, -1 },  // Clap
    { { 5, 11 }, -1 }, // Tom or Perc
} };
} // namespace

std::vector<KitAssignment> chooseAutoKit (const std::vector<Slice>& slices)
{
    std::vector<KitAssignment> result;
    std::array<int, 8> chosen;
    chosen.fill (-1);

    for (int pad = 0; pad < (int) padPlan.size(); ++pad)
    {
        const auto& plan = padPlan[(size_t) pad];
        const int excluded = plan.excludeChoiceOfPad >= 0 ? chosen[(size_t) plan.excludeChoiceOfPad] : -1;
        int best = -1;
        double bestRms = -1.0;
        for (int i = 0; i < (int) slices.size(); ++i)
        {
            const auto tag = slices[(size_t) i].tag;
            if ((tag != plan.accepted[0] && tag != plan.accepted[1]) || i == excluded)
                continue;
            if ((double) slices[(size_t) i].rms > bestRms)
            {
                bestRms = slices[(size_t) i].rms;
                best = i;
            }
        }
        if (best >= 0)
        {
            chosen[(size_t) pad] = best;
            result.push_back ({ pad, best, slices[(size_t) best].tag });
        }
    }
    return result;
}

AutoKitPadDefaults autoKitPadDefaults (SliceTag tag) noexcept
{
    switch (tag)
    {
        case 1:  // Kick
        case 7:  // Sub
        case 8:  // Vocal
            return { 1, 0, 0.0f };
        case 2:  return { 4, 0, 0.5f };  // Snare
        case 3:  return { 4, 1, 0.15f }; // Hi-Hat
        case 4:  return { 2, 0, 0.4f };  // Clap
        case 5:  return { 2, 0, 0.6f };  // Tom
        case 6:  return { 4, 1, 0.0f };  // Cymbal
        case 10: return { 2, 0, 0.0f };  // FX
        case 11: return { 2, 0, 0.3f };  // Perc
        default: return { 4, 0, 0.0f };  // Slice, Melody, anything else
    }
}

juce::String autoKitMessage (int assigned)
{
    if (assigned <= 0)
        return "No drum-typed slices detected. Slice a drum loop first.";
    juce::String text = juce::String (assigned) + " of 8 pads assigned.";
    if (assigned < 8)
        text += "\nSlice more drum types to fill the rest.";
    return text;
}
} // namespace qora
