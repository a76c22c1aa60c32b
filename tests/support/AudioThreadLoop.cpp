/*
 * Runs the render callback on its own thread, one cleared block after another, until stop() clears
 * `running`. Each block is scanned for non-finite samples and its peak. The block count,
 * loud-block count and loudest peak are kept in atomics, so the test thread can read them while
 * blocks still run. The destructor stops and joins the thread.
 */
#include "AudioThreadLoop.h"

#include <cmath>

namespace qora::test
{
AudioThreadLoop::AudioThreadLoop (int numChannels, int numSamples, RenderBlock render)
{
    // Started in the constructor body, after every atomic member is initialised, since the thread
    // reads them through `this`.
    thread = std::thread ([this, numChannels, numSamples, render = std::move (render)] {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int index = 0; running.load(); ++index)
        {
            buffer.clear();
            render (index, buffer);
            float blockPeak = 0.0f;
            bool blockFinite = true;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float x = buffer.getSample (ch, i);
                    blockFinite = blockFinite && std::isfinite (x);
                    blockPeak = std::max (blockPeak, std::abs (x));
                }
            if (! blockFinite)
                finite = false;
            if (blockPeak > 0.0f)
                ++loudCount;
            // Only this thread writes `loudest`, so the separate load and store cannot lose a
            // higher value.
            if (blockPeak > loudest.load())
                loudest = blockPeak;
            // The count is stored after the block's tallies are written.
            blockCount = index + 1;
            std::this_thread::yield();
        }
    });
}

AudioThreadLoop::~AudioThreadLoop() { stop(); }

void AudioThreadLoop::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}
} // namespace qora::test
