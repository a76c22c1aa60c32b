/*
 * Hosts one VST3 or LV2 plug-in from the command line and renders it offline. parseOptions turns
 * the arguments into an Options record, and HostSession::load finds and instantiates the plug-in;
 * after that, identityJson reports its description, buses and parameters, or render drives it.
 * render gathers MIDI from note and controller specs and an optional MIDI file, then sets up a
 * simulated transport. It prepares the plug-in and restores state in the order each format
 * expects, processes fixed-size blocks with events and parameter changes placed by sample
 * position, and finally saves state, writes a WAV and returns JSON with per-channel peak and RMS.
 */
#include "HostSession.h"

#include "engine/shared/SafeFileReader.h"
#include "engine/slicer/SliceRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace qora::host
{
namespace
{
    /** The transport a DAW would report: a tempo, a position that moves while playing, a loop. */
    class TransportPlayHead : public juce::AudioPlayHead
    {
    public:
        // Holds a reference to the options, so they must outlive the play head; ppq starts from
        // the --ppq position.
        explicit TransportPlayHead (const Options& o) : options (o), ppq (o.ppq) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (options.bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setIsPlaying (options.playing);
            info.setPpqPosition (ppq);
            // Sample and second positions derive from ppq. At 120 BPM and 48 kHz, ppq 4 is 2 s,
            // which is 96000 samples.
            info.setTimeInSamples ((int64_t) std::llround (ppq * 60.0 / options.bpm * options.sampleRate));
            info.setTimeInSeconds (ppq * 60.0 / options.bpm);
            info.setIsLooping (options.looping);
            if (options.looping)
                info.setLoopPoints (LoopPoints { options.loopStart, options.loopEnd });
            return info;
        }

        void advance (int samples)
        {
            // A stopped transport keeps its position.
            if (! options.playing)
                return;
            // Moves by quarter notes per sample: 512 samples at 120 BPM and 48 kHz add 512 * 2 /
            // 48000 ≈ 0.0213.
            ppq += samples * options.bpm / 60.0 / options.sampleRate;
            // Wraps only when the loop has positive length, which keeps fmod away from a zero or
            // negative divisor. For example, ppq 9.5 in a 4..8 loop becomes 4 + fmod(5.5, 4) =
            // 5.5.
            if (options.looping && options.loopEnd > options.loopStart && ppq >= options.loopEnd)
                ppq = options.loopStart + std::fmod (ppq - options.loopStart, options.loopEnd - options.loopStart);
        }

    private:
        const Options& options;
        double ppq;
    };

    bool parseNotes (const juce::String& text, std::vector<NoteSpec>& notes)
    {
        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto parts = juce::StringArray::fromTokens (item.trim(), ":", "");
            // Each comma-separated item needs exactly four colon-separated fields. When an item is
            // bad, the notes pushed before it stay in the vector.
            if (parts.size() != 4)
                return false;
            // The fields are time, note, velocity and duration. getDoubleValue and getIntValue
            // give 0 for text that is not a number.
            notes.push_back ({ parts[0].getDoubleValue(), parts[1].getIntValue(),
                               parts[2].getIntValue(), parts[3].getDoubleValue() });
        }
        return true;
    }

    bool parseControllers (const juce::String& text, std::vector<ControllerSpec>& ccs)
    {
        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto parts = juce::StringArray::fromTokens (item.trim(), ":", "");
            if (parts.size() != 3)
                return false;
            ccs.push_back ({ parts[0].getDoubleValue(), parts[1].getIntValue(), parts[2].getIntValue() });
        }
        return true;
    }

    /** "Name=value" or "Name=value@seconds". */
    bool parseParam (const juce::String& text, std::vector<ParamSpec>& params)
    {
        // The last '=' splits name from value, so a name may itself contain '='. eq <= 0 rejects
        // both a missing '=' and an empty name.
        const int eq = text.lastIndexOfChar ('=');
        if (eq <= 0)
            return false;
        ParamSpec p;
        p.name = text.substring (0, eq).trim();
        auto rest = text.substring (eq + 1).trim();
        if (const int at = rest.lastIndexOfChar ('@'); at >= 0)
        {
            p.time = rest.substring (at + 1).getDoubleValue();
            rest = rest.substring (0, at).trim();
        }
        p.value = rest;
        if (p.name.isEmpty() || p.value.isEmpty() || p.time < 0.0)
            return false;
        params.push_back (p);
        return true;
    }

    juce::File absoluteFile (const juce::String& path)
    {
        // Relative paths resolve against the working directory, and an absolute path is used as
        // given.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** Every MIDI event of the render, at absolute sample positions. */
    struct TimedMessage
    {
        int64_t sample;
        juce::MidiMessage message;
    };

    bool collectMidi (const Options& o, std::vector<TimedMessage>& out, juce::String& error)
    {
        // Rounds seconds to the nearest sample at the render rate.
        const auto at = [&] (double seconds) { return (int64_t) std::llround (seconds * o.sampleRate); };
        for (const auto& n : o.notes)
        {
            // Notes go out on MIDI channel 1, with each note-off placed at time plus duration.
            out.push_back ({ at (n.time), juce::MidiMessage::noteOn (1, n.note, (juce::uint8) n.velocity) });
            out.push_back ({ at (n.time + n.duration), juce::MidiMessage::noteOff (1, n.note) });
        }
        for (const auto& c : o.controllers)
            out.push_back ({ at (c.time), juce::MidiMessage::controllerEvent (1, c.controller, c.value) });

        if (o.midiFile != juce::File())
        {
            std::string why; // a FIFO or a device would block the host forever
            const auto in = safeRead::openRegularFile (o.midiFile, why);
            juce::MidiFile file;
            if (in == nullptr || ! file.readFrom (*in))
            {
                error = "cannot read MIDI file " + o.midiFile.getFullPathName();
                return false;
            }
            // Converting ticks to seconds lets file events use the same at() conversion as the
            // command-line specs. Meta events such as tempo are dropped.
            file.convertTimestampTicksToSeconds();
            for (int t = 0; t < file.getNumTracks(); ++t)
                for (const auto* e : *file.getTrack (t))
                    if (! e->message.isMetaEvent())
                        out.push_back ({ at (e->message.getTimeStamp()), e->message });
        }
        // stable_sort keeps insertion order among events on the same sample, so a zero-length note
        // still sends its note-on before its note-off.
        std::stable_sort (out.begin(), out.end(),
                          [] (const TimedMessage& a, const TimedMessage& b) { return a.sample < b.sample; });
        return true;
    }
} // namespace

bool parseOptions (const juce::StringArray& args, Options& o, juce::String& error)
{
    // Expects the command and the bundle path as the first two arguments.
    o.command = args[0];
    o.bundle = absoluteFile (args[1]);
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Consumes the next argument by advancing i. When none is left, it records an error and
        // returns empty text, and either the branch or the check after the chain then fails.
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
            {
                error = "missing value for " + a;
                return {};
            }
            return args[++i];
        };
        if (a == "--rate") o.sampleRate = value().getDoubleValue();
        else if (a == "--block") o.blockSize = value().getIntValue();
        else if (a == "--seconds") o.seconds = value().getDoubleValue();
        else if (a == "--out") o.out = absoluteFile (value());
        else if (a == "--state-in") o.stateIn = absoluteFile (value());
        else if (a == "--state-out") o.stateOut = absoluteFile (value());
        else if (a == "--midi") o.midiFile = absoluteFile (value());
        else if (a == "--bpm") o.bpm = value().getDoubleValue();
        else if (a == "--ppq") o.ppq = value().getDoubleValue();
        else if (a == "--playing") o.playing = true;
        else if (a == "--no-playhead") o.noPlayHead = true;
        else if (a == "--realtime") o.realtime = true;
        else if (a == "--offline") o.offline = true;
        else if (a == "--outputs")
        {
            if (value() != "all")
                return (error = "--outputs takes \"all\""), false;
            o.allOutputs = true;
        }
        else if (a == "--loop")
        {
            const auto parts = juce::StringArray::fromTokens (value(), ":", "");
            if (parts.size() != 2)
                return (error = "--loop expects A:B"), false;
            o.looping = true;
            o.loopStart = parts[0].getDoubleValue();
            o.loopEnd = parts[1].getDoubleValue();
        }
        else if (a == "--notes")
        {
            if (! parseNotes (value(), o.notes))
                return (error = "--notes expects time:note:velocity:duration,..."), false;
        }
        else if (a == "--param")
        {
            if (! parseParam (value(), o.params))
                return (error = "--param expects \"Name=value\" or \"Name=value@seconds\""), false;
        }
        else if (a == "--cc")
        {
            if (! parseControllers (value(), o.controllers))
                return (error = "--cc expects time:controller:value,..."), false;
        }
        else
            return (error = "unknown option " + a), false;
        // Catches a missing value for options whose branch does not test for one itself, such as
        // --rate.
        if (error.isNotEmpty())
            return false;
    }
    // Runs after all options are read, so their order on the command line does not matter.
    if (o.sampleRate <= 0 || o.blockSize <= 0 || o.seconds < 0 || o.bpm <= 0)
        return (error = "rate, block, seconds and bpm must be positive"), false;
    if (o.realtime && o.offline)
        return (error = "--realtime and --offline exclude each other"), false;
    return true;
}

bool HostSession::load (const juce::File& bundle, juce::String& error)
{
    format = formatOf (bundle);
    juce::String identifier = bundle.getFullPathName();
    if (format == PluginFormatKind::lv2)
    {
        // LV2 plug-ins are found by URI among the bundles of a search path: the bundle's own folder.
        identifier = lv2PluginUri (bundle, error);
        if (identifier.isEmpty())
            return false;
        formats.addFormat (new juce::LV2PluginFormat());
        formats.getFormat (0)->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                                      false, false);
    }
    else
    {
        formats.addFormat (new juce::VST3PluginFormat());
    }

    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = "no " + juce::String (format == PluginFormatKind::lv2 ? "LV2" : "VST3") + " plug-in found in "
                + bundle.getFullPathName();
        return false;
    }
    // Only the first description found is used. The instance is created at 48 kHz with 512-sample
    // blocks, and render sets the real rate and block size before preparing it.
    description = *found[0];
    instance = formats.createPluginInstance (description, 48000.0, 512, error);
    return instance != nullptr;
}

// Requires a successful load, since instance is dereferenced throughout.
juce::String HostSession::identityJson() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("format", description.pluginFormatName);
    obj->setProperty ("identifier", description.fileOrIdentifier);
    obj->setProperty ("name", description.name);
    obj->setProperty ("descriptiveName", description.descriptiveName);
    obj->setProperty ("vendor", description.manufacturerName);
    obj->setProperty ("version", description.version);
    obj->setProperty ("category", description.category);
    obj->setProperty ("isInstrument", description.isInstrument);
    obj->setProperty ("uid", juce::String::toHexString (description.uniqueId));
    obj->setProperty ("inputBuses", instance->getBusCount (true));
    obj->setProperty ("outputBuses", instance->getBusCount (false));
    obj->setProperty ("inputChannels", instance->getTotalNumInputChannels());
    obj->setProperty ("outputChannels", instance->getTotalNumOutputChannels());
    obj->setProperty ("outputBusName",
                      instance->getBusCount (false) > 0 ? instance->getBus (false, 0)->getName() : juce::String());
    juce::Array<juce::var> buses;
    for (int i = 0; i < instance->getBusCount (false); ++i)
    {
        const auto* bus = instance->getBus (false, i);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", bus->getName());
        // The channel count comes from the bus's default layout, not its current one.
        entry->setProperty ("channels", bus->getDefaultLayout().size());
        entry->setProperty ("enabled", bus->isEnabled());
        buses.add (juce::var (entry));
    }
    obj->setProperty ("outputs", buses);
    obj->setProperty ("acceptsMidi", instance->acceptsMidi());
    obj->setProperty ("producesMidi", instance->producesMidi());
    obj->setProperty ("numPrograms", instance->getNumPrograms());
    obj->setProperty ("programName", instance->getProgramName (0));
    obj->setProperty ("tailSeconds", instance->getTailLengthSeconds());
    obj->setProperty ("hasEditor", instance->hasEditor());
    juce::Array<juce::var> params;
    int automatable = 0;
    for (auto* p : instance->getParameters())
    {
        auto* entry = new juce::DynamicObject();
        // Names are read with a 1024-character limit, the same limit render uses to match --param
        // names, so a name printed here matches there.
        entry->setProperty ("name", p->getName (1024));
        entry->setProperty ("label", p->getLabel());
        entry->setProperty ("default", p->getDefaultValue());
        entry->setProperty ("value", p->getValue());
        entry->setProperty ("text", p->getCurrentValueAsText());
        entry->setProperty ("steps", p->getNumSteps());
        entry->setProperty ("automatable", p->isAutomatable());
        automatable += p->isAutomatable() ? 1 : 0;
        params.add (juce::var (entry));
    }
    obj->setProperty ("parameters", params);
    obj->setProperty ("automatableParameters", automatable);
    // The var takes the DynamicObject into JUCE's reference counting, so the objects created with
    // new are freed along with it.
    return juce::JSON::toString (juce::var (obj), true);
}

bool HostSession::render (const Options& o, juce::String& summary, juce::String& error)
{
    std::vector<TimedMessage> events;
    if (! collectMidi (o, events, error))
        return false;

    // The play head is a local that serves only this render; with --no-playhead the plug-in gets
    // none.
    TransportPlayHead playHead (o);
    instance->setPlayHead (o.noPlayHead ? nullptr : &playHead);
    if (o.allOutputs && ! instance->enableAllBuses())
        return (error = "the plug-in refuses to enable all its outputs"), false;
    instance->setRateAndBufferSizeDetails (o.sampleRate, o.blockSize);
    instance->setNonRealtime (o.offline); // a host sets the processing mode before it prepares
    // A VST3 host prepares the instance and then hands it the project's state. An LV2 host
    // restores the state into the instance it made at the session's rate before it activates it
    // (JUCE's LV2 hosting, like some hosts on a rate change, makes a new instance when preparing
    // and carries the old one's state over, so a state given after that would meet a project).
    if (format == PluginFormatKind::vst3)
        instance->prepareToPlay (o.sampleRate, o.blockSize);
    if (o.stateIn != juce::File())
    {
        // A host hands over whatever it stored; the plug-in applies its own limits. (Only a
        // regular file, and not beyond what a test could ever write.)
        constexpr int64_t hostStateBytes = int64_t (256) << 20;
        std::string why;
        // The size limit is 256 << 20 = 268435456 bytes.
        const auto text = safeRead::readText (o.stateIn, hostStateBytes, why);
        if (! text.has_value())
            return (error = "cannot read " + o.stateIn.getFullPathName() + ": " + juce::String (why)), false;
        const juce::MemoryBlock document (text->data(), text->size());
        juce::MemoryBlock current;
        // Only an LV2 plug-in's current state is read. wrapState receives it, and an empty result
        // means the document could not be placed.
        if (format == PluginFormatKind::lv2)
            instance->getStateInformation (current);
        const auto wrapped = wrapState (format, document, current);
        if (wrapped.isEmpty())
            return (error = "the plug-in's state has no place for a document"), false;
        instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    if (format == PluginFormatKind::lv2)
        instance->prepareToPlay (o.sampleRate, o.blockSize);

    // Parameter changes, each resolved by name and converted by the plug-in from its text.
    struct TimedParam
    {
        int64_t sample;
        juce::AudioProcessorParameter* parameter;
        float value;
    };
    std::vector<TimedParam> paramChanges;
    for (const auto& spec : o.params)
    {
        juce::AudioProcessorParameter* found = nullptr;
        // Scans every parameter without stopping, so when names repeat, the last match wins.
        for (auto* p : instance->getParameters())
            if (p->getName (1024) == spec.name)
                found = p;
        if (found == nullptr)
            return (error = "the plug-in has no parameter \"" + spec.name + "\""), false;
        // The text goes through the plug-in's own conversion, which yields the normalized value
        // that setValueNotifyingHost expects.
        paramChanges.push_back ({ (int64_t) std::llround (spec.time * o.sampleRate), found, found->getValueForText (spec.value) });
    }
    // The stable order means two changes on the same sample are applied in the order given, so the
    // last one sticks.
    std::stable_sort (paramChanges.begin(), paramChanges.end(), [] (const TimedParam& a, const TimedParam& b) { return a.sample < b.sample; });
    size_t nextParam = 0;

    // Uses at least one channel, so a plug-in without outputs still gets a buffer to process.
    const int channels = juce::jmax (1, instance->getTotalNumOutputChannels());
    const auto total = (int64_t) std::llround (o.seconds * o.sampleRate);
    juce::AudioBuffer<float> output (channels, (int) total);
    output.clear();
    juce::AudioBuffer<float> block (channels, o.blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int64_t pos = 0; pos < total; pos += o.blockSize)
    {
        if (o.realtime)
        {
            // With --realtime, each block waits until wall-clock time catches up with its
            // position. At 48 kHz, the block at sample 48000 starts no earlier than 1000 ms after
            // the loop began.
            const auto due = started + 1000.0 * (double) pos / o.sampleRate;
            while (juce::Time::getMillisecondCounterHiRes() < due)
                juce::Thread::sleep (1);
        }
        // The last block is shorter: 100000 samples in 512-sample blocks end with a block of
        // 100000 - 99840 = 160.
        const int n = (int) std::min<int64_t> (o.blockSize, total - pos);
        // avoidReallocating keeps the memory while the block shrinks, and clearing afterwards
        // hands the plug-in silent input.
        block.setSize (channels, n, false, false, true);
        block.clear();
        midi.clear();
        // Delivers every event due before the block's end. An event earlier than pos, as from a
        // negative time, lands at offset 0, and events at or past the total length are never sent.
        while (next < events.size() && events[next].sample < pos + n)
        {
            midi.addEvent (events[next].message, (int) juce::jmax<int64_t> (0, events[next].sample - pos));
            ++next;
        }
        // As automation does: a change reaches the plug-in with the block it falls in.
        while (nextParam < paramChanges.size() && paramChanges[nextParam].sample < pos + n)
        {
            // The change is applied before processBlock, so it takes effect from the block's start
            // rather than its exact sample.
            paramChanges[nextParam].parameter->setValueNotifyingHost (paramChanges[nextParam].value);
            ++nextParam;
        }
        instance->processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, (int) pos, block, c, 0, n);
        // Advanced after processing, so each block saw the position of its first sample.
        playHead.advance (n);
    }

    if (o.stateOut != juce::File())
    {
        juce::MemoryBlock hostState, document;
        // The state is read before releaseResources, while the instance is still prepared.
        instance->getStateInformation (hostState);
        if (! unwrapState (format, hostState, document))
            return (error = "the plug-in's state holds no document of its own"), false;
        if (! o.stateOut.replaceWithData (document.getData(), document.getSize()))
            return (error = "cannot write " + o.stateOut.getFullPathName()), false;
    }
    instance->releaseResources();

    if (o.out != juce::File())
    {
        if (! writeWav (o.out, output, o.sampleRate, 32))
            return (error = "cannot write " + o.out.getFullPathName()), false;
    }

    auto* obj = new juce::DynamicObject();
    obj->setProperty ("frames", (juce::int64) total);
    obj->setProperty ("channels", channels);
    juce::Array<juce::var> peaks, rms;
    int nonFinite = 0;
    for (int c = 0; c < channels; ++c)
    {
        const float* d = output.getReadPointer (c);
        double sum = 0.0, peak = 0.0;
        for (int64_t i = 0; i < total; ++i)
        {
            // Non-finite samples are counted across all channels and left out of peak and sum. rms
            // still divides by total, so they weigh as zero.
            if (! std::isfinite (d[i]))
            {
                ++nonFinite;
                continue;
            }
            peak = std::max (peak, (double) std::abs (d[i]));
            sum += (double) d[i] * d[i];
        }
        peaks.add (peak);
        // A zero-length render reports rms 0 rather than dividing by zero.
        rms.add (total > 0 ? std::sqrt (sum / (double) total) : 0.0);
    }
    obj->setProperty ("peak", peaks);
    obj->setProperty ("rms", rms);
    obj->setProperty ("nonFinite", nonFinite);
    summary = juce::JSON::toString (juce::var (obj), true);
    return true;
}
} // namespace qora::host
