#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qora
{
/** How a pad plays its sample (kit.json words "oneshot", "loop", "sustain"). */
enum class PlaybackMode : uint8_t { oneshot = 0, loop = 1, sustain = 2 };

/** How a hit's velocity is shaped ("linear", "exponential", "logarithmic", "fixed", "custom"). */
enum class VelocityCurve : uint8_t { linear = 0, exponential = 1, logarithmic = 2, fixed = 3, custom = 4 };

/** How a pad chooses among its variations ("sequential", "random", "randomNoRepeat"). */
enum class RoundRobinMode : uint8_t { sequential = 0, random = 1, randomNoRepeat = 2 };

/** The saturator's curve ("soft", "hard", "tube"). */
enum class SaturationType : uint8_t { soft = 0, hard = 1, tube = 2 };

/**
    The words of the enumerations as kit.json writes them (index = value). Reading compares
    exactly (case-sensitive); an unknown word gives the first value of the enumeration.
*/
namespace enumWords
{
    inline constexpr std::string_view playbackModes[] { "oneshot", "loop", "sustain" };
    inline constexpr std::string_view velocityCurves[] { "linear", "exponential", "logarithmic", "fixed", "custom" };
    inline constexpr std::string_view roundRobinModes[] { "sequential", "random", "randomNoRepeat" };
    inline constexpr std::string_view saturationTypes[] { "soft", "hard", "tube" };

    std::string toWord (PlaybackMode);
    std::string toWord (VelocityCurve);
    std::string toWord (RoundRobinMode);
    std::string toWord (SaturationType);

    PlaybackMode playbackModeFromWord (const std::string&);
    VelocityCurve velocityCurveFromWord (const std::string&);
    RoundRobinMode roundRobinModeFromWord (const std::string&);
    SaturationType saturationTypeFromWord (const std::string&);
} // namespace enumWords
} // namespace qora
