#include "FactoryDefaults.h"

#include "engine/slicer/GrooveExtractor.h"
#include "engine/slicer/SlicePlayer.h"

#include <spdlog/spdlog.h>

namespace qora
{
// The loop is two bars cut into quarter notes: the first bar's downbeat, backbeat and third
// beat, then the second bar's fill, make one bar that ends in the fill.
const std::array<FactoryDefaults::DemoStep, FactoryDefaults::numDemoSteps> FactoryDefaults::demoPattern { {
    { 0, 0 },
    { 1, 4 },
    { 2, 8 },
    { 7, 12 },
} };

namespace
{
    std::vector<juce::File> filesOf (const DrumPad& pad)
    {
        std::vector<juce::File> files;
        for (int slot = 0; slot < pad.getSampleCount(); ++slot)
            files.push_back (pad.getSampleFile (slot));
        return files;
    }

    bool cancelled() { return BackgroundTasks::currentTaskCancelled(); }
} // namespace

FactoryDefaults::FactoryDefaults (DrumKit& k, AudioSlicer& s, SlicePlayer& p) : kit (k), slicer (s), player (p) {}

FactoryDefaults::~FactoryDefaults() { stop(); }

void FactoryDefaults::start (const FactoryContent& toLoad)
{
    if (stage.load() != Stage::none)
        return;
    content = toLoad;
    stage.store (Stage::loading);
    if (! loader.launch ([this] { load(); }))
    {
        stage.store (Stage::none);
        spdlog::error ("FactoryDefaults: could not start loading the factory kit; starting empty");
    }
}

void FactoryDefaults::settle() { loader.waitForAll(); }

void FactoryDefaults::stop()
{
    loader.cancelAndJoin();
    loader.waitForAll(); // another thread may be the one joining it
}

void FactoryDefaults::load()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const bool haveKit = content.kitFile.existsAsFile();
    const bool haveLoop = content.loopFile.existsAsFile();
    if (! haveKit && ! haveLoop)
        spdlog::warn ("FactoryDefaults: neither the factory kit nor the demo loop is in '{}'; starting empty",
                      content.kitFile.getParentDirectory().getFullPathName().toStdString());
    else if (! haveKit || ! haveLoop)
        spdlog::warn ("FactoryDefaults: '{}' not found; starting without it",
                      (haveKit ? content.loopFile : content.kitFile).getFullPathName().toStdString());

    bool kitOk = false, loopOk = false;
    if (haveKit && ! cancelled())
        kitOk = loadKit();
    if (haveLoop && ! cancelled())
        loopOk = loadLoop();
    if (cancelled())
        return; // whoever cancelled takes it from here

    if (kitOk || loopOk)
        spdlog::info ("FactoryDefaults: ready in {:.0f} ms (kit '{}', loop '{}')",
                      juce::Time::getMillisecondCounterHiRes() - started, kitOk ? kit.getName() : std::string(),
                      loopOk ? content.loopFile.getFileName().toStdString() : std::string());
    auto expected = Stage::loading;
    stage.compare_exchange_strong (expected, Stage::loaded);
}

bool FactoryDefaults::loadKit()
{
    kitLoaded = true; // from here on the kit may hold some of it
    const bool ok = kit.load (content.kitFile);
    for (int pad = 0; pad < DrumKit::numPads; ++pad)
        padFiles[(size_t) pad] = filesOf (kit.getPad (pad));
    // The processor's pads answer notes 36..51 in pad order (prepareToPlay gives them the same),
    // whatever notes the kit document names.
    kit.assignDefaultNotes();
    return ok;
}

bool FactoryDefaults::loadLoop()
{
    // Loaded, analysed and sliced aside; the processor's slicer then takes it over in one step.
    AudioSlicer prepared;
    // A restore that stops the load also stops the decoding and the analysis pass midway.
    if (! prepared.loadFile (content.loopFile, JobProgress { BackgroundTasks::currentCancelFlag() }) || cancelled())
        return false;
    // The loop's tempo is known; detection could only estimate it.
    prepared.setOriginalBpm (FactoryContent::loopBpm);
    prepared.autoSlice (demoSlices);
    const auto groove = extractGroove (prepared.getOnsetFunction(), prepared.getSampleRate(), FactoryContent::loopBpm);
    if (cancelled())
        return false;

    std::lock_guard<std::mutex> lock (installLock);
    slicer.takeOver (prepared);
    slicer.publishToEngine (player);
    loopLoaded = true;
    loopBpm = FactoryContent::loopBpm;

    auto& seq = player.sequencer;
    if (groove.isUsable())
        for (size_t s = 0; s < groove.offsets.size(); ++s)
            seq.grooveOffsets[s].store (groove.offsets[s]);
    for (size_t s = 0; s < loopGroove.size(); ++s)
        loopGroove[s] = seq.grooveOffsets[s].load();

    const auto sliceCount = (int) slicer.getSlices().size();
    for (size_t i = 0; i < demoPattern.size(); ++i)
    {
        const auto& d = demoPattern[i];
        patternWritten[i] = d.row < sliceCount;
        if (patternWritten[i])
            seq.step (0, d.row, d.step).on.store (true);
    }
    return true;
}

bool FactoryDefaults::holdsOnlyDemoPattern() const
{
    const auto& seq = player.sequencer;
    for (int bank = 0; bank < StepSequencer::numBanks; ++bank)
        for (int row = 0; row < StepSequencer::numRows; ++row)
            for (int step = 0; step < StepSequencer::numSteps; ++step)
            {
                bool demo = false;
                for (size_t i = 0; i < demoPattern.size(); ++i)
                    demo = demo || (patternWritten[i] && bank == 0 && demoPattern[i].row == row && demoPattern[i].step == step);
                const auto& s = seq.step (bank, row, step);
                if (s.on.load() != demo || s.prob.load() != 1.0f || s.cond.load() != 0)
                    return false;
            }
    return true;
}

void FactoryDefaults::withdraw()
{
    std::lock_guard<std::mutex> lock (withdrawLock);
    if (stage.load() == Stage::none || stage.load() == Stage::withdrawn)
        return;
    stop();

    if (kitLoaded)
        withdrawKit (stage.load() == Stage::loading);
    if (loopLoaded)
        withdrawLoop();
    stage.store (Stage::withdrawn);
    spdlog::info ("FactoryDefaults: the restored project replaces the factory kit and demo loop");
}

void FactoryDefaults::withdrawKit (bool unfinished)
{
    for (int index = 0; index < DrumKit::numPads; ++index)
    {
        auto& pad = kit.getPad (index);
        const auto& loaded = padFiles[(size_t) index];
        // A pad the kit left empty keeps its record once the load is done (the user may have set
        // it up since); a cancelled load may have given it a record before its samples came.
        if ((loaded.empty() && ! unfinished) || filesOf (pad) != loaded)
            continue;
        pad.clearSamples();
        auto params = DrumKit::defaultParams (index);
        params.midiNote = pad.getParams().midiNote; // notes follow the processor, not the kit
        pad.setParams (params);
    }
    if (kit.getFolder() == content.kitFile.getParentDirectory())
        kit.resetInfo();
}

void FactoryDefaults::withdrawLoop()
{
    std::lock_guard<std::mutex> lock (installLock); // a save meanwhile sees the loop or none
    auto& seq = player.sequencer;
    if (holdsOnlyDemoPattern())
        seq.clearAllBanks();
    bool grooveIsTheLoops = true;
    for (size_t s = 0; s < loopGroove.size(); ++s)
        grooveIsTheLoops = grooveIsTheLoops && seq.grooveOffsets[s].load() == loopGroove[s];
    if (grooveIsTheLoops)
        for (auto& offset : seq.grooveOffsets)
            offset.store (0.0f);
    if (slicer.getOriginalBpm() == loopBpm)
        slicer.setOriginalBpm (AudioSlicer::defaultOriginalBpm);
    if (slicer.getFile() == content.loopFile)
    {
        slicer.clearSample();
        slicer.publishToEngine (player);
    }
}
} // namespace qora
