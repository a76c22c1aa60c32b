// morva-gen: synthesizes the factory drum kit and a demo loop made from it.
//
//   morva-gen kit  <folder>   WAV files and kit.json ("MORVA - Factory")
//   morva-gen loop <folder>   "MORVA Demo Loop 96 BPM.wav": 2 bars at 96 BPM, 44.1 kHz stereo
//   morva-gen all  <folder>   both

#include "DemoLoop.h"
#include "DrumSynth.h"
#include "engine/drums/DrumKit.h"
#include "engine/drums/FactoryContent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/slicer/SliceRenderer.h"

#include <iostream>

namespace
{
constexpr double factoryRate = 44100.0;

/** The factory sounds are stored as 24-bit WAV. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    return qora::writeWav (file, audio, rate, 24);
}

bool writeKit (const juce::File& folder)
{
    if (! folder.createDirectory().wasOk())
        return false;

    const qora::gen::DrumSynth synth (factoryRate);
    qora::DrumKit kit;
    kit.newKit();
    for (const auto& sound : synth.factorySet())
    {
        const auto file = folder.getChildFile (sound.stem + ".wav");
        if (! writeWav (file, sound.audio, factoryRate))
            return false;
        auto& pad = kit.getPad (sound.pad);
        const bool ok = pad.getSampleCount() == 0 ? kit.loadSample (sound.pad, file) : kit.addVariation (sound.pad, file);
        if (! ok)
            return false;
    }

    // A little character: the snare alternates its two takes, the toms sit left and right, and
    // the closed hat cuts the open one off as on a real hi-hat.
    auto tuned = [&kit] (int pad, auto&& edit)
    {
        auto p = kit.getPad (pad).getParams();
        edit (p);
        kit.getPad (pad).setParams (p);
    };
    tuned (1, [] (qora::PadParams& p) { p.rrMode = qora::RoundRobinMode::randomNoRepeat; });
    tuned (2, [] (qora::PadParams& p) { p.chokeGroup = 1; });
    tuned (3, [] (qora::PadParams& p) { p.decay = 0.6f; p.chokeGroup = 1; });
    tuned (6, [] (qora::PadParams& p) { p.pan = -0.25f; });
    tuned (7, [] (qora::PadParams& p) { p.pan = 0.25f; });
    tuned (0, [] (qora::PadParams& p) { p.velocityCurve = qora::VelocityCurve::logarithmic; });

    kit.setAuthor ("QORA Audio");
    return kit.save (folder, "MORVA - Factory") != juce::File();
}

bool writeLoop (const juce::File& folder)
{
    if (! folder.createDirectory().wasOk())
        return false;
    const qora::gen::DrumSynth synth (factoryRate);
    const auto loop = qora::gen::DemoLoop::render (synth, qora::FactoryContent::loopBpm, 2);
    return writeWav (folder.getChildFile (qora::FactoryContent::loopFileName), loop, factoryRate);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: morva-gen kit|loop|all <folder>\n";
        return 2;
    }
    const juce::String command (argv[1]);
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    bool ok = true;
    if (command == "kit" || command == "all")
        ok = ok && writeKit (folder);
    if (command == "loop" || command == "all")
        ok = ok && writeLoop (folder);
    if (command != "kit" && command != "loop" && command != "all")
    {
        std::cerr << "unknown command: " << argv[1] << "\n";
        return 2;
    }
    if (! ok)
    {
        std::cerr << "morva-gen: failed to write into " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
