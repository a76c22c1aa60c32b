/*
 * Checks the word conversions for the drum enums. Each value is turned into its word and back.
 * Words that do not match exactly fall back to the enum's first value: oneshot, linear, sequential
 * or soft.
 */
#include "engine/drums/DrumEnums.h"

#include <gtest/gtest.h>

using namespace qora;
using namespace qora::enumWords;

TEST (DrumEnums, WordsRoundTripAndUnknownWordsGiveTheFirstValue)
{
    EXPECT_EQ (toWord (PlaybackMode::sustain), "sustain");
    EXPECT_EQ (toWord (VelocityCurve::logarithmic), "logarithmic");
    EXPECT_EQ (toWord (RoundRobinMode::randomNoRepeat), "randomNoRepeat");
    EXPECT_EQ (toWord (SaturationType::tube), "tube");

    // Each listed value must survive toWord followed by its FromWord parser.
    for (auto m : { PlaybackMode::oneshot, PlaybackMode::loop, PlaybackMode::sustain })
        EXPECT_EQ (playbackModeFromWord (toWord (m)), m);
    for (auto c : { VelocityCurve::linear, VelocityCurve::exponential, VelocityCurve::logarithmic, VelocityCurve::fixed, VelocityCurve::custom })
        EXPECT_EQ (velocityCurveFromWord (toWord (c)), c);
    for (auto r : { RoundRobinMode::sequential, RoundRobinMode::random, RoundRobinMode::randomNoRepeat })
        EXPECT_EQ (roundRobinModeFromWord (toWord (r)), r);
    for (auto s : { SaturationType::soft, SaturationType::hard, SaturationType::tube })
        EXPECT_EQ (saturationTypeFromWord (toWord (s)), s);

    EXPECT_EQ (playbackModeFromWord ("Loop"), PlaybackMode::oneshot); // case-sensitive
    EXPECT_EQ (velocityCurveFromWord ("EXPONENTIAL"), VelocityCurve::linear);
    EXPECT_EQ (roundRobinModeFromWord ("randomnorepeat"), RoundRobinMode::sequential);
    EXPECT_EQ (saturationTypeFromWord (""), SaturationType::soft);
}
