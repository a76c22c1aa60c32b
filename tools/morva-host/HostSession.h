#pragma once

#include "PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qora::host
{
struct NoteSpec
{
    double time = 0.0;
    int note = 60;
    int velocity = 100;
    double duration = 0.1;
};

struct ControllerSpec
{
    double time = 0.0;
    int controller = 0;
    int value = 0;
};

/** A parameter change as host automation makes it: the parameter's name, its value as text, when. */
struct ParamSpec
{
    juce::String name;
    juce::String value;
    double time = 0.0;
};

struct Options
{
    juce::String command;
    juce::File bundle;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 0.0;
    juce::File out, stateIn, stateOut, midiFile;
    std::vector<NoteSpec> notes;
    std::vector<ControllerSpec> controllers;
    std::vector<ParamSpec> params;
    double bpm = 120.0;
    bool playing = false;
    double ppq = 0.0;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    bool noPlayHead = false;
    /** Hand the blocks over at the pace of real time, as a host playing live does (background work keeps up). */
    bool realtime = false;
    /** Tell the plug-in it renders offline (non-real-time), as a host's bounce or export does. */
    bool offline = false;
    /** Enable every output bus the plug-in has (else the host keeps its default layout). */
    bool allOutputs = false;
};

bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error);

/**
    One loaded plug-in instance, VST3 or LV2 (by the bundle's extension). Everything runs on the
    calling (message) thread. State files hold the plug-in's own document: it is wrapped and
    unwrapped the way the format's hosting stores it (see PluginState.h).
*/
class HostSession
{
public:
    bool load (const juce::File& bundle, juce::String& error);
    juce::String identityJson() const;
    bool render (const Options& options, juce::String& summary, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
    PluginFormatKind format = PluginFormatKind::vst3;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace qora::host
