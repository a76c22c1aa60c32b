/*
 * Converts the drum enumerations to and from their kit.json words by position in the word tables.
 * A value is an index into its table, and a word is found by an exact, linear search of that
 * table.
 */
#include "DrumEnums.h"


namespace qora::enumWords
{
namespace
{
    template <typename Enum, size_t N>
    std::string wordOf (const std::string_view (&words)[N], Enum value)
    {
        // A value past the table's end, such as 7 for a three-word table, falls back to the first
        // word instead of reading out of bounds.
        const auto i = (size_t) value;
        return std::string (i < N ? words[i] : words[0]);
    }

    template <typename Enum, size_t N>
    Enum valueOf (const std::string_view (&words)[N], const std::string& word)
    {
        // The first exact match wins; a word that matches none of the table gives value 0.
        for (size_t i = 0; i < N; ++i)
            if (word == words[i])
                return (Enum) i;
        return (Enum) 0;
    }
} // namespace

std::string toWord (PlaybackMode v) { return wordOf (playbackModes, v); }
std::string toWord (VelocityCurve v) { return wordOf (velocityCurves, v); }
std::string toWord (RoundRobinMode v) { return wordOf (roundRobinModes, v); }
std::string toWord (SaturationType v) { return wordOf (saturationTypes, v); }

PlaybackMode playbackModeFromWord (const std::string& w) { return valueOf<PlaybackMode> (playbackModes, w); }
VelocityCurve velocityCurveFromWord (const std::string& w) { return valueOf<VelocityCurve> (velocityCurves, w); }
RoundRobinMode roundRobinModeFromWord (const std::string& w) { return valueOf<RoundRobinMode> (roundRobinModes, w); }
SaturationType saturationTypeFromWord (const std::string& w) { return valueOf<SaturationType> (saturationTypes, w); }
} // namespace qora::enumWords
