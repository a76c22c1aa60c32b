#include "DrumEnums.h"

#include <array>

namespace qora::enumWords
{
namespace
{
    constexpr std::array<const char*, 3> playbackWords { "oneshot", "loop", "sustain" };
    constexpr std::array<const char*, 5> curveWords { "linear", "exponential", "logarithmic", "fixed", "custom" };
    constexpr std::array<const char*, 3> rrWords { "sequential", "random", "randomNoRepeat" };
    constexpr std::array<const char*, 3> saturationWords { "soft", "hard", "tube" };

    template <typename Enum, size_t N>
    std::string wordOf (const std::array<const char*, N>& words, Enum value)
    {
        const auto i = (size_t) value;
        return i < N ? words[i] : words[0];
    }

    template <typename Enum, size_t N>
    Enum valueOf (const std::array<const char*, N>& words, const std::string& word)
    {
        for (size_t i = 0; i < N; ++i)
            if (word == words[i])
                return (Enum) i;
        return (Enum) 0;
    }
} // namespace

std::string toWord (PlaybackMode v) { return wordOf (playbackWords, v); }
std::string toWord (VelocityCurve v) { return wordOf (curveWords, v); }
std::string toWord (RoundRobinMode v) { return wordOf (rrWords, v); }
std::string toWord (SaturationType v) { return wordOf (saturationWords, v); }

PlaybackMode playbackModeFromWord (const std::string& w) { return valueOf<PlaybackMode> (playbackWords, w); }
VelocityCurve velocityCurveFromWord (const std::string& w) { return valueOf<VelocityCurve> (curveWords, w); }
RoundRobinMode roundRobinModeFromWord (const std::string& w) { return valueOf<RoundRobinMode> (rrWords, w); }
SaturationType saturationTypeFromWord (const std::string& w) { return valueOf<SaturationType> (saturationWords, w); }
} // namespace qora::enumWords
