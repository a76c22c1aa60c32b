#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace qora
{
/**
    Where the engines mix for one block: the stereo pairs of "Main" (always there) and the 16
    auxiliary outputs "Aux 1" … "Aux 16" that the host has enabled. A source routed to an output
    the host has not enabled plays on Main, so routing never makes anything silent.

    Made on the audio thread from the host's buffer for each block (layouts change between
    prepares); it only points at the buffer's channels, so it neither allocates nor owns.
*/
struct OutputBuses
{
    static constexpr int main = 0;
    static constexpr int numAux = 16;
    static constexpr int numBuses = 1 + numAux;

    struct Pair
    {
        float* left = nullptr;
        float* right = nullptr; // the same channel as `left` for a mono Main
    };

    /** Main on `buffer`'s first two channels (or its only one), from `startSample`; no aux. */
    static OutputBuses mainOnly (juce::AudioBuffer<float>& buffer, int startSample = 0) noexcept
    {
        OutputBuses out;
        if (buffer.getNumChannels() > 0)
        {
            out.buses[main].left = buffer.getWritePointer (0, startSample);
            out.buses[main].right = buffer.getWritePointer (juce::jmin (1, buffer.getNumChannels() - 1), startSample);
        }
        return out;
    }

    /** The output a source routed to `bus` (0 Main, n Aux n) plays on: itself when enabled, else Main. */
    int resolve (int bus) const noexcept
    {
        return bus > 0 && bus < numBuses && buses[(size_t) bus].left != nullptr ? bus : main;
    }

    /** The channels of `resolve (bus)`, moved on by `offset` samples. */
    Pair at (int bus, int offset = 0) const noexcept
    {
        const auto& p = buses[(size_t) resolve (bus)];
        if (p.left == nullptr)
            return {};
        return { p.left + offset, p.right + offset };
    }

    /** Adds a stereo signal of `n` samples to `bus` (a mono Main takes the average). */
    void add (int bus, int offset, const float* left, const float* right, int n) const noexcept
    {
        const auto dest = at (bus, offset);
        if (dest.left == nullptr)
            return;
        if (dest.left == dest.right)
        {
            juce::FloatVectorOperations::addWithMultiply (dest.left, left, 0.5f, n);
            juce::FloatVectorOperations::addWithMultiply (dest.left, right, 0.5f, n);
            return;
        }
        juce::FloatVectorOperations::add (dest.left, left, n);
        juce::FloatVectorOperations::add (dest.right, right, n);
    }

    std::array<Pair, numBuses> buses {};
};
} // namespace qora
