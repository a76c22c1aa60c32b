#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <thread>

namespace qora::test
{
/**
    A stand-in for a host's audio thread in the stress tests: renders one block after another on
    its own thread until stopped (the buffer is cleared before each block), and keeps what those
    tests check of every block: how many ran, whether every sample was finite, the loudest sample
    and how many blocks made any sound.
*/
class AudioThreadLoop
{
public:
    using RenderBlock = std::function<void (int blockIndex, juce::AudioBuffer<float>& buffer)>;

    /** Starts the thread at once. `numSamples` is the block size handed to `render`. */
    AudioThreadLoop (int numChannels, int numSamples, RenderBlock render);
    /** Stops and joins the thread. */
    ~AudioThreadLoop();

    /** Stops the thread after its current block and waits for it; calling it again does nothing. */
    void stop();

    int blocks() const noexcept { return blockCount.load(); }
    int loudBlocks() const noexcept { return loudCount.load(); }
    bool allFinite() const noexcept { return finite.load(); }
    float peak() const noexcept { return loudest.load(); }

private:
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 }, loudCount { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> loudest { 0.0f };
    std::thread thread;
};
} // namespace qora::test
