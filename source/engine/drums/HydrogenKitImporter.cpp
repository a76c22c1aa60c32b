/*
 * Turns a Hydrogen drumkit XML into an ImportedKit. It produces one instrument per `instrument`
 * element, each with a MIDI note, sample files with velocity ranges, a volume, pan, tuning, round
 * robin mode and choke group. Anything that cannot be carried over goes into kit.unmapped as a
 * line of text, and a failure goes into kit.error. parseHydrogenKit reads the file within
 * maxSourceBytes and hands the text and its folder to parseHydrogenKitText. There a SampleFinder
 * built on that folder resolves each layer's filename. Layer gains and pitches are averaged,
 * because a pad has only one of each.
 */
#include "HydrogenKitImporter.h"

#include "KitSampleFinder.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/shared/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qora::kitImport
{
namespace
{
    // Uses the first child with that tag, trimmed; an absent child gives an empty string.
    juce::String childText (const juce::XmlElement& e, const char* name)
    {
        if (const auto* child = e.getChildByName (name))
            return child->getAllSubText().trim();
        return {};
    }

    /** A number child: absent, empty, unreadable or not finite gives `fallback`. */
    double number (const juce::XmlElement& e, const char* name, double fallback)
    {
        const auto text = childText (e, name);
        // Text without any digit gives the fallback, so a word never turns into 0. The finite
        // check then rejects values that overflow.
        if (text.isEmpty() || ! text.containsAnyOf ("0123456789"))
            return fallback;
        const double v = text.getDoubleValue();
        return std::isfinite (v) ? v : fallback;
    }

    int integer (const juce::XmlElement& e, const char* name, int fallback)
    {
        const double v = number (e, name, (double) fallback);
        // The range check keeps the int cast defined; 2.5 rounds to 3, and 5e9 gives the fallback.
        return v >= -1.0e6 && v <= 1.0e6 ? (int) std::lround (v) : fallback;
    }

    /** A layer's 0..1 velocity span as MIDI velocities, both ends included. */
    VelocityRange toVelocities (double lo, double hi)
    {
        lo = juce::jlimit (0.0, 1.0, lo);
        hi = juce::jlimit (0.0, 1.0, hi);
        if (lo > hi)
            std::swap (lo, hi);
        // The small epsilons absorb rounding at exact steps. Spans 0..0.5 and 0.5..1 give {1, 63}
        // and {64, 127}: 63.5 rounds down for `hi` and up for `lo`, so adjacent layers do not
        // overlap.
        int a = juce::jlimit (1, 127, (int) std::ceil (lo * 127.0 - 1.0e-6));
        int b = juce::jlimit (1, 127, (int) std::floor (hi * 127.0 + 1.0e-6));
        // For example, 0.5..0.502 gives a = 64 and b = 63, so both become round(63.63) = 64.
        if (a > b) // a span narrower than one step keeps the velocity nearest to its middle
            a = b = juce::jlimit (1, 127, (int) std::lround ((lo + hi) * 0.5 * 127.0));
        return { a, b };
    }

    struct Layer
    {
        juce::String file;
        VelocityRange range;
        double gain = 1.0, pitch = 0.0;
    };

    std::string label (const juce::String& name, int position)
    {
        // Positions are numbered from 1 in the label.
        return name.isNotEmpty() ? shortened (name.toStdString()) : "instrument " + std::to_string (position + 1);
    }
} // namespace

ImportedKit parseHydrogenKitText (const juce::String& text, const juce::File& folder)
{
    ImportedKit kit;
    try
    {
        std::string why;
        const auto root = safeXml::parse (text, why);
        if (root == nullptr)
        {
            kit.error = "broken XML: " + why;
            return kit;
        }
        // The root's tag is checked before anything else is read.
        if (! root->hasTagName ("drumkit_info"))
        {
            kit.error = "not a Hydrogen drumkit (the root element is <" + root->getTagName().toStdString() + ">)";
            return kit;
        }
        kit.name = shortened (childText (*root, "name").toStdString());
        kit.author = shortened (childText (*root, "author").toStdString());

        const auto* list = root->getChildByName ("instrumentList");
        if (list == nullptr)
        {
            kit.error = "the drumkit has no <instrumentList>";
            return kit;
        }

        std::vector<const juce::XmlElement*> elements;
        for (const auto* e : list->getChildWithTagNameIterator ("instrument"))
        {
            // The notice is added once and the scan stops there.
            if (elements.size() >= maxInstruments)
            {
                kit.unmapped.add ("more than " + std::to_string (maxInstruments) + " instruments; the rest are left out");
                break;
            }
            elements.push_back (e);
        }

        // A MIDI note several instruments share says nothing about which is which: those take
        // the note Hydrogen itself gives an instrument without one, 36 + its position.
        std::map<int, int> noteUse;
        // Absent or unreadable notes all count under -1. These never qualify anyway, because a
        // note must lie in 0..127.
        for (const auto* e : elements)
            ++noteUse[integer (*e, "midiOutNote", -1)];

        SampleFinder finder (folder);
        std::map<int, int> chokeOf; // mute group → choke group 1..8
        for (size_t position = 0; position < elements.size(); ++position)
        {
            const auto& e = *elements[position];
            ImportedInstrument instrument;
            const auto name = childText (e, "name");
            instrument.name = label (name, (int) position);

            const int own = integer (e, "midiOutNote", -1);
            // Two instruments at positions 0 and 1 that both declare note 38 get 36 and 37
            // instead. Past position 91 no fallback note fits, so midiNote is left as it is.
            if (own >= 0 && own <= 127 && noteUse[own] == 1)
                instrument.midiNote = own;
            else if (36 + (int) position <= 127)
                instrument.midiNote = 36 + (int) position;

            // Layers: under instrumentComponent (with its gain), or directly under the instrument.
            std::vector<Layer> layers;
            // The instrument itself acts as a holder with gain 1.0, so layers placed directly
            // under it and layers inside components are read by the same loop.
            std::vector<std::pair<const juce::XmlElement*, double>> holders { { &e, 1.0 } };
            for (const auto* component : e.getChildWithTagNameIterator ("instrumentComponent"))
                holders.push_back ({ component, number (*component, "gain", 1.0) });
            for (const auto& [holder, componentGain] : holders)
                for (const auto* l : holder->getChildWithTagNameIterator ("layer"))
                {
                    Layer layer;
                    layer.file = childText (*l, "filename");
                    layer.range = toVelocities (number (*l, "min", 0.0), number (*l, "max", 1.0));
                    layer.gain = juce::jlimit (0.0, 16.0, number (*l, "gain", 1.0)) * juce::jlimit (0.0, 16.0, componentGain);
                    layer.pitch = juce::jlimit (-48.0, 48.0, number (*l, "pitch", 0.0));
                    // The cap counts layers across all holders; layers beyond it are dropped
                    // without a note.
                    if (layers.size() < maxSamplesPerInstrument)
                        layers.push_back (layer);
                }
            if (layers.empty() && childText (e, "filename").isNotEmpty()) // the oldest form: one file, every velocity
                layers.push_back ({ childText (e, "filename"), { 1, 127 }, 1.0, 0.0 });

            // The sentinels are replaced by the first found layer; they are only read when some
            // sample was found.
            double gainSum = 0.0, pitchSum = 0.0, gainMin = 1.0e9, gainMax = -1.0, pitchMin = 1.0e9, pitchMax = -1.0e9;
            for (const auto& layer : layers)
            {
                if (layer.file.isEmpty())
                {
                    kit.unmapped.add (instrument.name + ": a layer without a file");
                    continue;
                }
                const auto file = finder.find (layer.file, instrument.name);
                // A default File from the finder means the sample was not found. Such layers are
                // counted in samplesLeftOut rather than listed one by one.
                if (file == juce::File())
                {
                    ++instrument.samplesLeftOut;
                    continue;
                }
                instrument.samples.push_back ({ file, layer.range, 0 });
                gainSum += layer.gain;
                pitchSum += layer.pitch;
                gainMin = std::min (gainMin, layer.gain);
                gainMax = std::max (gainMax, layer.gain);
                pitchMin = std::min (pitchMin, layer.pitch);
                pitchMax = std::max (pitchMax, layer.pitch);
            }

            // Only found samples take part in the means; with none, gain 1 and pitch 0 are used.
            const auto count = (double) std::max<size_t> (1, instrument.samples.size());
            const double layerGain = instrument.samples.empty() ? 1.0 : gainSum / count;
            const double layerPitch = instrument.samples.empty() ? 0.0 : pitchSum / count;
            // A pad has one level and one tuning for all its samples.
            if (! instrument.samples.empty() && gainMax - gainMin > 1.0e-3)
                kit.unmapped.add (instrument.name + ": layer gains differ (" + juce::String (gainMin, 2).toStdString() + " to "
                                  + juce::String (gainMax, 2).toStdString() + "); the pad takes their mean");
            if (! instrument.samples.empty() && pitchMax - pitchMin > 1.0e-3)
                kit.unmapped.add (instrument.name + ": layer pitches differ; the pad takes their mean");

            // For example, volume 0.8 and gain 1 with layer gains 0.5 and 1.0 (mean 0.75) give
            // 0.6.
            const double volume = juce::jlimit (0.0, 16.0, number (e, "volume", 1.0)) * juce::jlimit (0.0, 16.0, number (e, "gain", 1.0));
            instrument.volume = (float) (volume * layerGain);
            if (e.getChildByName ("pan") != nullptr)
            {
                instrument.pan = (float) juce::jlimit (-1.0, 1.0, number (e, "pan", 0.0));
            }
            else
            {
                // Without a `pan` child, the separate levels give right minus left: L 1, R 0.5
                // gives -0.5, and both absent gives centre.
                const double left = juce::jlimit (0.0, 1.0, number (e, "pan_L", 1.0));
                const double right = juce::jlimit (0.0, 1.0, number (e, "pan_R", 1.0));
                instrument.pan = (float) (right - left);
            }
            // Each layer pitch is clamped to ±48, so the total lies within ±96 semitones.
            instrument.tune = (float) (juce::jlimit (-48.0, 48.0, number (e, "pitchOffset", 0.0)) + layerPitch);

            const auto algo = childText (e, "sampleSelectionAlgo");
            // Only the exact text RANDOM selects random; anything else, including an absent tag,
            // is sequential.
            instrument.rrMode = algo == "RANDOM" ? RoundRobinMode::random : RoundRobinMode::sequential;

            const int muteGroup = integer (e, "muteGroup", -1);
            if (muteGroup >= 0 && ! instrument.samples.empty())
            {
                // Mute groups become choke groups 1..8 in the order they first appear: groups 5,
                // 2, 5 give 1, 2, 1. A ninth distinct group gets a note instead. Instruments
                // without samples take no choke group.
                if (chokeOf.count (muteGroup) == 0 && chokeOf.size() < 8)
                    chokeOf[muteGroup] = (int) chokeOf.size() + 1;
                if (chokeOf.count (muteGroup) != 0)
                    instrument.chokeGroup = chokeOf[muteGroup];
                else
                    kit.unmapped.add (instrument.name + ": mute group " + std::to_string (muteGroup) + " (only 8 choke groups)");
            }
            kit.instruments.push_back (std::move (instrument));
        }
        // Runs once after every instrument, passing kit.unmapped to the finder.
        finder.report (kit.unmapped);
    }
    catch (const std::exception& e)
    {
        // Instruments parsed before the exception stay in the kit alongside the error.
        kit.error = e.what();
    }
    return kit;
}

ImportedKit parseHydrogenKit (const juce::File& drumkitXml)
{
    std::string why;
    // The read is bounded by maxSourceBytes; on failure `why` gives the reason for the error line.
    const auto text = safeRead::readText (drumkitXml, (int64_t) maxSourceBytes, why);
    if (! text.has_value())
    {
        ImportedKit kit;
        kit.error = "cannot read '" + drumkitXml.getFullPathName().toStdString() + "': " + why;
        return kit;
    }
    // The XML's own folder is the base from which the finder resolves sample filenames.
    return parseHydrogenKitText (textFromBytes (text->data(), text->size()), drumkitXml.getParentDirectory());
}
} // namespace qora::kitImport
