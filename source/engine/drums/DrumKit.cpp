/*
 * Holds the kit's sixteen pads and routes every sample load through one shared decode cache. Each
 * load tells the cache how many samples the other pads already hold, so the cache can keep the
 * kit's budget. load parses kit.json, resets every pad's record to its default, then applies each
 * pad entry and its sample files in list order. Files it cannot use are handed to their pad as
 * remembered entries. save walks the pads the other way, writing loaded files before remembered
 * ones. Name, author and folder sit behind infoLock, apart from the pads' own locks.
 */
#include "DrumKit.h"
#include "engine/shared/ProductPlaces.h"

#include "KitDocument.h"
#include "engine/shared/BackgroundTasks.h"
#include "engine/shared/Mpg123AudioFormat.h"
#include "engine/shared/SafeFileReader.h"
#include "engine/shared/SafeFileWrite.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace qora
{
// Row i is pad i's default name, MIDI note and colour; defaultParams, and through it
// resetToDefaults and load, start every pad from these rows.
const std::array<DrumKit::PadDefault, DrumKit::numPads> DrumKit::defaultPads { {
    { "Kick", 36, 0xFF6666 },       { "Snare", 38, 0xFF5555 },    { "Closed HH", 42, 0xFF4444 },
    { "Open HH", 46, 0xFF3333 },    { "Crash", 49, 0xEE3333 },    { "Ride", 51, 0xDD2222 },
    { "Hi Tom", 48, 0xCC2222 },     { "Mid Tom", 45, 0xBB2222 },  { "Floor Tom", 41, 0xAA2222 },
    { "Rim", 37, 0x992222 },        { "Clap", 39, 0x882222 },     { "High Tom 2", 50, 0x772222 },
    { "Pedal HH", 44, 0x662222 },   { "Floor Tom 2", 43, 0x552222 }, { "Crash 2", 57, 0x442222 },
    { "Ride 2", 59, 0x332222 },
} };

PadParams DrumKit::defaultParams (int index)
{
    PadParams p;
    // An index outside 0..15 is clamped rather than rejected, so -3 gives the Kick row and 20 the
    // Ride 2 row.
    const auto& row = defaultPads[(size_t) juce::jlimit (0, numPads - 1, index)];
    p.name = row.name;
    p.midiNote = row.note;
    p.colour = row.colour;
    return p;
}

DrumKit::DrumKit()
{
    qora::registerAudioFormats (formats);
    resetToDefaults();
}

std::string DrumKit::getName() const
{
    std::lock_guard<std::mutex> lock (infoLock);
    return name;
}

std::string DrumKit::getAuthor() const
{
    std::lock_guard<std::mutex> lock (infoLock);
    return author;
}

juce::File DrumKit::getFolder() const
{
    std::lock_guard<std::mutex> lock (infoLock);
    return folder;
}

void DrumKit::setName (const std::string& newName)
{
    std::lock_guard<std::mutex> lock (infoLock);
    name = newName;
}

void DrumKit::setAuthor (const std::string& newAuthor)
{
    std::lock_guard<std::mutex> lock (infoLock);
    author = newAuthor;
}

void DrumKit::setFolder (const juce::File& newFolder)
{
    std::lock_guard<std::mutex> lock (infoLock);
    folder = newFolder;
}

void DrumKit::resetInfo()
{
    std::lock_guard<std::mutex> lock (infoLock);
    name = "Untitled Kit";
    author.clear();
    folder = juce::File();
}

// Pointers are sorted and made unique so a buffer shared by several slots or pads counts once. For
// example, two pads sharing one stereo 1000-frame buffer give 2 × 1000 = 2000, not 4000.
int64_t DrumKit::heldSamples (int replaced) const
{
    std::vector<const SampleBuffer*> buffers;
    for (int i = 0; i < numPads; ++i)
        if (i != replaced)
            pads[(size_t) i].collectBuffers (buffers);
    std::sort (buffers.begin(), buffers.end());
    buffers.erase (std::unique (buffers.begin(), buffers.end()), buffers.end());
    int64_t total = 0;
    for (const auto* b : buffers)
        total += (int64_t) b->getNumChannels() * (int64_t) b->getNumSamples();
    return total;
}

bool DrumKit::loadSample (int padIndex, const juce::File& file, VelocityRange layer)
{
    if (padIndex < 0 || padIndex >= numPads)
        return false;
    // The target pad is left out of the count because DrumPad::loadSample empties its slots, so
    // its current buffers do not stay alongside the new one.
    return pads[(size_t) padIndex].loadSample (file, samples.load (file, heldSamples (padIndex)), layer);
}

void DrumKit::assignDefaultNotes()
{
    for (int i = 0; i < numPads; ++i)
    {
        // Read, modify, write keeps every other field of the record; only the note changes, so pad
        // 3 answers firstNote + 3.
        auto params = pads[(size_t) i].getParams();
        params.midiNote = product::firstNote + i;
        pads[(size_t) i].setParams (params);
    }
}

bool DrumKit::loadSampleInOrder (int padIndex, const juce::File& file, const std::function<void()>& announce)
{
    if (padIndex < 0 || padIndex >= numPads)
        return false;
    // The pad's own mutex is held across both the load and announce, so announcements for one pad
    // come out in the order its loads finished. Loads into different pads do not wait on each
    // other.
    std::lock_guard<std::mutex> order (loadOrder[(size_t) padIndex]);
    if (! loadSample (padIndex, file))
        return false;
    if (announce)
        announce();
    return true;
}

bool DrumKit::addVariation (int padIndex, const juce::File& file, VelocityRange layer)
{
    if (padIndex < 0 || padIndex >= numPads)
        return false;
    auto& pad = pads[(size_t) padIndex];
    if (pad.isFull()) // before decoding: a full pad costs nothing
    {
        spdlog::warn ("DrumPad: max {} variations reached; ignoring '{}'", DrumPad::maxVariations, file.getFileName().toStdString());
        return false;
    }
    // With -1 nothing is replaced, so every pad's buffers count against the budget, this pad's
    // existing variations included.
    return pad.addVariation (file, samples.load (file, heldSamples (-1)), layer);
}

void DrumKit::resetToDefaults()
{
    for (int i = 0; i < numPads; ++i)
        pads[(size_t) i].setParams (defaultParams (i));
}

void DrumKit::newKit()
{
    for (auto& pad : pads)
        pad.clearSamples();
    resetToDefaults();
}

void DrumKit::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    for (auto& pad : pads)
        pad.prepare (newSampleRate);
}

void DrumKit::setReleasePool (ReleasePool* pool)
{
    for (auto& pad : pads)
        pad.setReleasePool (pool);
}

bool DrumKit::load (const juce::File& kitJson, std::function<void (float)> progress)
{
    using json = nlohmann::json;
    const auto path = kitJson.getFullPathName().toStdString();
    if (! kitJson.existsAsFile())
    {
        spdlog::error ("DrumKit: kit.json not found: '{}'", path);
        return false;
    }

    std::string why; // a regular file of at most 1 MiB, nested at most 64 levels
    const auto text = safeRead::readText (kitJson, safeRead::maxKitJsonBytes, why);
    if (! text.has_value())
    {
        spdlog::error ("DrumKit: cannot read '{}': {}", path, why);
        return false;
    }
    auto parsed = safeRead::parseJson (text->data(), text->size(), safeRead::maxKitJsonBytes, why);
    if (! parsed.has_value())
    {
        spdlog::error ("DrumKit: parse error in '{}': {}", path, why);
        return false;
    }
    json doc = std::move (*parsed);

    try
    {
        const auto kitFolder = kitJson.getParentDirectory();
        if (! doc.is_object())
            spdlog::warn ("DrumKit: unexpected type for '{}' ({}); using the default", "(document)", doc.type_name());

        {
            std::lock_guard<std::mutex> lock (infoLock);
            // folder becomes kit.json's directory; relative sample paths below are resolved
            // against it.
            folder = kitFolder;
            name = kitDocument::readString (doc, "name", "Untitled Kit", "");
            author = kitDocument::readString (doc, "author", "", "");
        }

        // Records return to their defaults before the entries apply, so a pad with no entry gets
        // the default name, note and colour, not the previous kit's.
        resetToDefaults();

        // padList points at an empty array unless "pads" is an array, so a missing or wrongly
        // typed "pads" runs no iterations.
        json noPads = json::array();
        const json* padList = &noPads;
        if (doc.is_object() && doc.contains ("pads"))
        {
            if (doc["pads"].is_array())
                padList = &doc["pads"];
            else
                spdlog::warn ("DrumKit: unexpected type for '{}' ({}); using the default", "pads", doc["pads"].type_name());
        }

        const auto count = padList->size();
        for (size_t l = 0; l < count; ++l)
        {
            // Progress is reported before entry l as l / count, e.g. 0, 0.25, 0.5 and 0.75 for
            // four entries, then 1.0 once the loop ends.
            if (progress)
                progress ((float) l / (float) count);

            // A cancelled background task stops between entries; pads applied so far keep what
            // they were given.
            if (BackgroundTasks::currentTaskCancelled())
            {
                spdlog::warn ("DrumKit: loading '{}' cancelled", path);
                return false;
            }

            const auto& entry = (*padList)[l];
            const auto where = "pads[" + std::to_string (l) + "]";
            if (! entry.is_object())
            {
                spdlog::warn ("DrumKit: unexpected type for '{}' ({}); using the default", where, entry.type_name());
                continue;
            }

            // An entry without "index" takes its list position. An index outside 0..15 skips the
            // entry. A later entry with the same index applies again on top of the earlier one.
            const int index = kitDocument::readInt (entry, "index", (int) l, where);
            if (index < 0 || index >= numPads)
                continue;

            auto& pad = pads[(size_t) index];
            auto params = pad.getParams();
            kitDocument::readPad (entry, params, where);
            pad.setParams (params);

            bool first = true;
            std::vector<RememberedSample> unloaded;
            for (const auto& [written, layer] : kitDocument::sampleEntries (entry, where))
            {
                // A written path is tried relative to the kit folder first, and as an absolute
                // path only when that finds no file.
                auto file = kitFolder.getChildFile (juce::String::fromUTF8 (written.c_str()));
                if (! file.existsAsFile() && juce::File::isAbsolutePath (juce::String::fromUTF8 (written.c_str())))
                    file = juce::File (juce::String::fromUTF8 (written.c_str()));
                // An empty path is only logged; a non-empty path whose file is absent is
                // remembered with size -1.
                if (written.empty() || ! file.existsAsFile())
                {
                    spdlog::warn ("DrumKit: sample not found for pad {}: '{}'", index, written);
                    if (! written.empty())
                        unloaded.push_back ({ file, layer, -1 });
                    continue;
                }
                // The first file that loads replaces the pad's samples; later ones are added.
                bool loaded = false;
                // first stays true until some file actually loads. A pad whose first files fail
                // therefore gets the next decodable one as its replacement, not as a variation.
                if (first)
                    first = ! (loaded = loadSample (index, file, layer));
                else
                    loaded = addVariation (index, file, layer);
                // A file that exists but failed is remembered with its size. Overflow past a full
                // pad is not remembered.
                if (! loaded && ! pad.isFull())
                    unloaded.push_back ({ file, layer, file.getSize() }); // there, but not decodable (yet)
            }
            // This only runs once a file loaded, because that loadSample cleared the pad's
            // remembered list. The list is trimmed to the slots still free: with room for two more
            // slots, only the first two remembered files are kept. If nothing loaded, the pad
            // keeps its earlier samples and remembered list.
            if (! first) // the pad holds this entry's samples now: the rest are remembered
            {
                unloaded.resize (std::min (unloaded.size(), (size_t) (DrumPad::maxVariations - pad.getSampleCount())));
                pad.setMissing (std::move (unloaded));
            }
        }

        if (progress)
            progress (1.0f);

        spdlog::info ("DrumKit: loaded kit '{}' from '{}'", getName(), kitFolder.getFullPathName().toStdString());
        return true;
    }
    catch (const std::exception& e)
    {
        spdlog::error ("DrumKit: failed to load '{}': {}", path, e.what());
        return false;
    }
}

juce::File DrumKit::save (const juce::File& targetFolder, const std::string& kitName)
{
    using json = nlohmann::json;
    try
    {
        // An existing folder passes; a path that exists as a plain file fails the isDirectory
        // check.
        if (! targetFolder.createDirectory().wasOk() || ! targetFolder.isDirectory())
        {
            spdlog::error ("DrumKit: cannot create directory '{}'", targetFolder.getFullPathName().toStdString());
            return {};
        }

        json doc = json::object();
        // An empty kitName keeps the kit's current name.
        doc["name"] = kitName.empty() ? getName() : kitName;
        doc["author"] = getAuthor();
        doc["version"] = "1.0";
        doc["description"] = "";
        json padList = json::array();
        for (int i = 0; i < numPads; ++i)
        {
            const auto& pad = pads[(size_t) i];
            std::vector<std::string> paths;
            std::vector<VelocityRange> layers;
            for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            {
                const auto file = pad.getSampleFile (slot);
                // A loaded slot whose file has since disappeared is written with an empty path, so
                // the slot's position and layer still line up.
                paths.push_back (file.existsAsFile() ? file.getRelativePathFrom (targetFolder).toStdString() : std::string());
                layers.push_back (pad.getSlotLayer (slot));
            }
            // Files the pad could not load are the kit's as well: written again, never dropped.
            for (const auto& r : pad.getMissing())
            {
                // Remembered files are written whether or not they exist now.
                paths.push_back (r.file.getRelativePathFrom (targetFolder).toStdString());
                layers.push_back (r.layer);
            }
            // paths and layers run in parallel, index for index, loaded slots first.
            padList.push_back (kitDocument::padToJson (i, pad.getParams(), paths, layers));
        }
        doc["pads"] = std::move (padList);

        const auto text = kitDocument::toText (doc);
        const auto kitJson = targetFolder.getChildFile ("kit.json");
        if (! writeTextSafely (kitJson, text)) // the kit.json already there stays whole if this fails
        {
            spdlog::error ("DrumKit: failed to write '{}'", kitJson.getFullPathName().toStdString());
            return {};
        }
        spdlog::info ("DrumKit: saved kit to '{}'", kitJson.getFullPathName().toStdString());
        return kitJson;
    }
    catch (const std::exception& e)
    {
        spdlog::error ("DrumKit: failed to write '{}': {}", targetFolder.getChildFile ("kit.json").getFullPathName().toStdString(), e.what());
        return {};
    }
}
} // namespace qora
