#include "engine/shared/LinearRamp.h"

#include <gtest/gtest.h>

#include <vector>

using qora::LinearRamp;

// A movement split over blocks of any size gives the same gains as the exact line, lands on its
// target and then holds it.
TEST (LinearRamp, MovesInAStraightLineAcrossBlocksAndHolds)
{
    for (const int block : { 1, 7, 64, 300 })
    {
        LinearRamp ramp;
        ramp.jump (1.0f);
        ramp.moveTo (0.0f, 100);
        std::vector<float> data (400, 1.0f);
        for (int at = 0; at < (int) data.size(); at += block)
            ramp.apply (data.data() + at, std::min (block, (int) data.size() - at));

        for (int i = 0; i < (int) data.size(); ++i)
        {
            const float expected = i < 100 ? 1.0f - (float) (i + 1) / 100.0f : 0.0f;
            ASSERT_NEAR (data[(size_t) i], expected, 1.0e-5f) << "block " << block << ", sample " << i;
        }
        EXPECT_FALSE (ramp.moving());
        EXPECT_EQ (ramp.current, 0.0f);
    }

    LinearRamp skipped;
    skipped.jump (0.0f);
    skipped.moveTo (2.0f, 10);
    EXPECT_NEAR (skipped.skip (5), 1.0f, 1.0e-6f);
    EXPECT_EQ (skipped.skip (50), 2.0f);
}

// The ramped mix starts at its first gain on the first sample, steps evenly, and adds to what is there.
TEST (LinearRamp, AddWithRampMixesAlongTheLine)
{
    struct Case
    {
        float from, to;
    };
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 0.8f, 0.2f }, Case { 0.5f, 0.5f } })
    {
        std::vector<float> dest (64, 0.25f), source (64);
        for (int i = 0; i < 64; ++i)
            source[(size_t) i] = (float) (i % 5) - 2.0f;
        LinearRamp::addWithRamp (dest.data(), source.data(), 64, c.from, c.to);
        for (int i = 0; i < 64; ++i)
        {
            const float gain = c.from + (c.to - c.from) * (float) i / 64.0f;
            ASSERT_NEAR (dest[(size_t) i], 0.25f + source[(size_t) i] * gain, 1.0e-5f) << c.from << " -> " << c.to << " at " << i;
        }
    }
}
