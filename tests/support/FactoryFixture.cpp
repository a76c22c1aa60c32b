/*
 * Writes a small factory set into `folder` and returns the paths FactoryContent gives for it. Four
 * sine WAVs go into a DrumKit: the kick on pad 0, two snares on pad 1, the hat on pad 3. Pad 0 is
 * renamed with a logarithmic velocity curve, and the kit is saved as "MORVA - Factory". A two-bar
 * stereo loop at FactoryContent::loopBpm, with a burst on each beat, is written to the loop file.
 */
#include "FactoryFixture.h"

#include "TestFiles.h"

#include "engine/drums/DrumKit.h"

namespace qora::test
{
FactoryContent writeFactoryFixture (const juce::File& folder)
{
    folder.createDirectory();
    const auto content = FactoryContent::inFolder (folder);
    constexpr double rate = 44100.0;

    DrumKit kit;
    const struct
    {
        int pad;
        const char* file;
        double hz;
    } sounds[] = { { 0, "Fixture Kick.wav", 60.0 }, { 1, "Fixture Snare.wav", 240.0 },
                   { 1, "Fixture Snare 2.wav", 250.0 }, { 3, "Fixture Hat.wav", 3000.0 } };
    for (const auto& s : sounds)
    {
        const auto file = folder.getChildFile (s.file);
        writeWav (file, makeSine (1, 8820, rate, s.hz, 0.8f, 0.05), rate, 16);
        // The first sound for a pad loads it and later ones add variations, so pad 1 holds two
        // samples and pad 2 none.
        if (kit.getPad (s.pad).getSampleCount() == 0)
            kit.loadSample (s.pad, file);
        else
            kit.addVariation (s.pad, file);
    }
    auto kick = kit.getPad (0).getParams();
    kick.name = "Fixture Kick";
    kick.velocityCurve = VelocityCurve::logarithmic;
    kit.getPad (0).setParams (kick);
    kit.save (folder, "MORVA - Factory");

    // Eight bursts, one per quarter note of two bars at the loop's tempo.
    const int frames = (int) (rate * 60.0 / FactoryContent::loopBpm * 8.0);
    juce::AudioBuffer<float> loop (2, frames);
    loop.clear();
    for (int beat = 0; beat < 8; ++beat)
    {
        const auto burst = makeSine (2, 6000, rate, beat % 2 == 0 ? 70.0 : 900.0, 0.7f, 0.04);
        // Integer arithmetic spaces the eight bursts evenly; alternate beats use 70 Hz and 900 Hz.
        const int at = beat * frames / 8;
        for (int ch = 0; ch < 2; ++ch)
            loop.copyFrom (ch, at, burst, ch, 0, burst.getNumSamples());
    }
    writeWav (content.loopFile, loop, rate, 16);
    return content;
}
} // namespace qora::test
