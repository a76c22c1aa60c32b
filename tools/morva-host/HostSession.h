#pragma once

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
};

bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error);

/**
    Wraps and unwraps the component state the way JUCE's VST3 hosting stores it: an XML
    "VST3PluginState" element with a base64 "IComponent" child, whose bytes end with the
    plug-in side's private trailer. DAWs keep those bytes as they are; we hand the plug-in its
    raw document and read its raw document back.
*/
juce::MemoryBlock wrapComponentState (const juce::MemoryBlock& document);
bool unwrapComponentState (const juce::MemoryBlock& hostState, juce::MemoryBlock& document);

/** One loaded plug-in instance. Everything runs on the calling (message) thread. */
class HostSession
{
public:
    bool load (const juce::File& bundle, juce::String& error);
    juce::String identityJson() const;
    bool render (const Options& options, juce::String& summary, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace qora::host
