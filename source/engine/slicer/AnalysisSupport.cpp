/*
 * Supplies the pieces the slicer's analyses share. These are a mono mix with non-finite samples
 * zeroed, FFT engines and Hann windows for orders 10 and 12 built on first use, and a work loop
 * that spreads indexed jobs over the calling thread and at most one helper.
 */
#include "engine/slicer/AnalysisSupport.h"

#include "engine/slicer/Wsola.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace qora::analysis
{
std::vector<float> monoMix (const juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples();
    if (frames <= 0 || buffer.getNumChannels() <= 0)
        return {};
    std::vector<float> mono ((size_t) frames);
    monoMix (buffer, 0, frames, mono.data());
    return mono;
}

void monoMix (const juce::AudioBuffer<float>& buffer, int start, int count, float* out)
{
    const int channels = buffer.getNumChannels();
    if (channels <= 0 || count <= 0)
        return;
    // Dividing by the channel count averages rather than sums, so a full-scale stereo pair stays
    // within ±1.
    const double channelScale = 1.0 / channels;
    // Stereo takes a pointer fast path; other channel counts read sample by sample.
    if (channels == 2)
    {
        const float* l = buffer.getReadPointer (0, start);
        const float* r = buffer.getReadPointer (1, start);
        for (int i = 0; i < count; ++i)
            out[i] = (float) (((double) finiteOrZero (l[i]) + (double) finiteOrZero (r[i])) * channelScale);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += finiteOrZero (buffer.getSample (c, start + i));
        out[i] = (float) (sum * channelScale);
    }
}

const juce::dsp::FFT& sharedFft (int order)
{
    static const juce::dsp::FFT order10 (10), order12 (12);
    if (order == 10)
        return order10;
    if (order == 12)
        return order12;
    // An unknown order asserts in debug builds and gets an order-10 engine otherwise.
    jassertfalse; // add the size here when a new analysis needs it
    static const juce::dsp::FFT fallback (10);
    return fallback;
}

const std::vector<float>& sharedHannWindow (int order)
{
    static const std::vector<float> window10 = makeHannWindow (1 << 10), window12 = makeHannWindow (1 << 12);
    jassert (order == 10 || order == 12);
    // Any order other than 12 gets the order-10 window.
    return order == 12 ? window12 : window10;
}

void runShared (int count, int threads, const std::function<void (int)>& work)
{
    std::atomic<int> next { 0 };
    const auto drain = [&] {
        // fetch_add hands each index to exactly one thread; both loops stop once the counter
        // passes count.
        for (int i = next.fetch_add (1); i < count; i = next.fetch_add (1))
            work (i);
    };
    std::thread helper;
    if (threads >= 2 && count > 1)
    {
        try
        {
            helper = std::thread (drain);
        }
        catch (const std::system_error&)
        {
            // no second thread: this one does everything
        }
    }
    // The caller works too, and join waits for the helper before next goes out of scope.
    drain();
    if (helper.joinable())
        helper.join();
}
} // namespace qora::analysis
