#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qora
{
/** Bar condition of a step; values above 5 behave as `always`. */
enum class StepCondition : uint8_t
{
    always = 0,
    every2nd = 1,
    every4th = 2,
    fill4thBar = 3,
    firstBarOnly = 4,
    not2nd = 5,
};

/**
    One step of a slice's row. Each field is its own atomic: the message thread edits, the audio
    thread reads, and a read during an edit sees either the old or the new value of each field.
*/
struct PatternStep
{
    /** At the step's defaults (its field list, SliceFields.h): off, probability 1, always. */
    PatternStep();

    std::atomic<bool> on {};
    std::atomic<float> prob {};
    std::atomic<uint8_t> cond {};

    /** True when a step with condition `cond` may fire in bar `bar` (negative bars allowed). */
    static bool conditionAllows (uint8_t cond, int64_t bar) noexcept
    {
        switch (cond)
        {
            case (uint8_t) StepCondition::every2nd: return (bar & 1) == 0;
            case (uint8_t) StepCondition::every4th:
            case (uint8_t) StepCondition::firstBarOnly: return bar % 4 == 0;
            case (uint8_t) StepCondition::fill4thBar: return bar % 4 == 3;
            case (uint8_t) StepCondition::not2nd: return (bar & 1) != 0;
            default: return true;
        }
    }
};

/** One slice's row of 16 steps. */
struct SlicePattern
{
    static constexpr int numSteps = 16;
    std::array<PatternStep, numSteps> steps {};
};
} // namespace qora
