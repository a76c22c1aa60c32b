#pragma once

#include "engine/drums/DrumEngine.h"
#include "support/TestFiles.h"

#include <functional>
#include <vector>

namespace qora::test
{
/** A mono WAV whose frame i holds f(i); float WAV so values come back exactly. */
inline juce::File writeShape (const TempFolder& tmp, const juce::String& name, int frames,
                              std::function<float (int)> f, double rate = 44100.0, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, f (i));
    auto file = tmp.file (name);
    writeWav (file, b, rate, 32);
    return file;
}

/** A constant (DC) sample: handy to tell variations apart by their level. */
inline juce::File writeConstant (const TempFolder& tmp, const juce::String& name, float value, int frames = 4000)
{
    return writeShape (tmp, name, frames, [value] (int) { return value; });
}

/** Changes one pad's record by copy, edit, store. */
inline void editPad (DrumEngine& e, int pad, const std::function<void (PadParams&)>& edit)
{
    auto p = e.kit.getPad (pad).getParams();
    edit (p);
    e.kit.getPad (pad).setParams (p);
}

/** Renders one block with the given MIDI into a fresh buffer. */
inline juce::AudioBuffer<float> renderBlock (DrumEngine& e, int n, const juce::MidiBuffer& midi = {}, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, n);
    out.clear();
    e.process (out, midi, n);
    return out;
}

/** An engine without sends (so only the dry pads reach the output). */
inline void prepareDry (DrumEngine& e, double rate = 44100.0, int block = 512)
{
    e.prepare (rate, block);
    e.rvMix = 0.0f;
    e.dlyMix = 0.0f;
}
} // namespace qora::test
