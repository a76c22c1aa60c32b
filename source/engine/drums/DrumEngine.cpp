/*
 * Turns MIDI and queued editor hits into sample voices and mixes them per pad. Each block is cut
 * into chunks of the prepared size, and in each chunk the pads' snapshots are read once. MIDI is
 * handled at its own sample, with voices rendered up to that sample first. Each sounding voice is
 * read, optionally low-pass filtered four voices at a time, and added into its pad's buffer.
 * Sounding pads then get ramped volume and pan, their effects chains, their own output and the
 * reverb and delay sends, whose returns go to Main.
 */
#include "DrumEngine.h"

#include <cmath>

namespace qora
{
DrumEngine::DrumEngine()
{
    // The kit hands the buffers it replaces to this pool. The pad buffers start at the default
    // 512-sample block, so a `process` before `prepare` still has room.
    kit.setReleasePool (&releasePool);
    for (auto& v : lastVelocity)
        v.store (0.0f);
    for (auto& b : padBuffers)
        b.setSize (2, blockSize);
    refreshSnapshots();
}

DrumEngine::~DrumEngine()
{
    stopAll();
    kit.setReleasePool (nullptr);
}

void DrumEngine::prepare (double newSampleRate, int newBlockSize)
{
    // A non-positive rate falls back to 44100 and a block under 1 becomes 1, so the ramp length
    // and the bus sizes derived below stay positive.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    blockSize = juce::jmax (1, newBlockSize);
    kit.prepare (sampleRate, blockSize);
    stopAll();
    for (auto& b : padBuffers)
    {
        b.setSize (2, blockSize, false, true, false);
        b.clear();
    }
    bus.prepare (sampleRate, blockSize);
    for (auto& levels : padLevels)
        levels.running = false;
    // At 48000 Hz, 0.005 s gives 240 samples, and never fewer than 1.
    levelRampSamples = juce::jmax (1, (int) std::lround (sampleRate * levelRampSeconds));
    carriedCount = 0;
    for (int p = 0; p < numPads; ++p)
        blockSnapshots[(size_t) p] = kit.getPad (p).getSnapshot(); // audio is stopped
    releasePool.collect();
}

void DrumEngine::refreshSnapshots() noexcept
{
    for (int p = 0; p < numPads; ++p)
        kit.getPad (p).tryGetSnapshot (blockSnapshots[(size_t) p]);
}

bool DrumEngine::queueTrigger (int pad, float velocity) noexcept
{
    if (pad < 0 || pad >= numPads)
        return false;
    // Out-of-range pads are refused without touching the queue.
    return editorHits.push (pad, velocity);
}

float DrumEngine::takeLastVelocity (int pad) noexcept
{
    if (pad < 0 || pad >= numPads)
        return 0.0f;
    // The exchange hands each hit's velocity to one reader only and leaves 0 until the next hit.
    return lastVelocity[(size_t) pad].exchange (0.0f);
}

int DrumEngine::getNumActiveVoices() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += v.active ? 1 : 0;
    return n;
}

void DrumEngine::stopPad (int pad) noexcept
{
    for (auto& v : voices)
        if (v.active && v.pad == pad)
            v.stop();
}

void DrumEngine::stopAll() noexcept
{
    for (auto& v : voices)
        v.stop();
}

void DrumEngine::resetAfterFault() noexcept
{
    stopAll();
    for (auto& levels : padLevels)
        levels.running = false; // a wild value may have reached them
    bus.resetState();
    for (int p = 0; p < numPads; ++p)
        kit.getPad (p).getEffects().resetState();
}

void DrumEngine::trigger (int p, float velocity, int offset) noexcept
{
    // Unlike the MIDI path, which uses the chunk's copy, a direct trigger rereads the snapshots
    // first.
    refreshSnapshots();
    triggerWithSnapshots (p, velocity, offset);
}

void DrumEngine::triggerWithSnapshots (int p, float velocity, int offset) noexcept
{
    if (p < 0 || p >= numPads)
        return;

    auto& pad = kit.getPad (p);
    const auto& snap = blockSnapshots[(size_t) p];

    // A pad in a choke group above 0 silences every other pad of the same group. Group 0 chokes
    // nothing.
    if (snap.chokeGroup > 0)
        for (int other = 0; other < numPads; ++other)
            if (other != p && blockSnapshots[(size_t) other].chokeGroup == snap.chokeGroup)
                stopPad (other);

    // Polyphony 1 makes the pad mono, so its earlier voices end at the new hit.
    if (snap.polyphony == 1)
        stopPad (p);

    // The shaped velocity sets the gain and the filter cutoff below.
    const float shaped = pad.getVelocityShaper().apply (snap.velocityCurve, velocity);

    // Its ratio to the engine rate scales the playback speed below.
    double variationRate = 44100.0;
    // Layers go by the raw velocity.
    auto sample = pad.pickSample (variationRate, DrumPad::layerVelocity (velocity), renderingOffline);
    // With no sample there is no voice and no recorded velocity.
    if (sample == nullptr)
        return;

    const int len = sample->getNumSamples();
    DrumVoice v;
    // The start scales len − 1 and the end scales len: with 1000 samples, startTrim 0.1 and
    // endTrim 0.5 give frames 99 to 500.
    v.start = (int) ((float) (len - 1) * snap.startTrim);
    v.end = (int) ((float) len * snap.endTrim);
    if (v.start < 0 || v.end > len)
    {
        // Trims outside 0..1 would read outside the sample.
        v.start = juce::jlimit (0, len, v.start);
        v.end = juce::jlimit (0, len, v.end);
    }
    // An empty or reversed range starts nothing.
    if (v.start >= v.end)
        return;

    // One octave per 12 semitones, times the rate ratio: tune 12 with variationRate 44100 at 88200
    // Hz gives 2 × 0.5 = 1.0.
    v.speed = std::pow (2.0, (double) snap.tune / 12.0) * (variationRate / sampleRate);
    if (! std::isfinite (v.speed) || v.speed <= 0.0)
        v.speed = 1.0;

    // Volume and pan act on the pad's buffer (see applyPadLevels), so they can move under a sounding hit.
    v.gainLeft = shaped;
    v.gainRight = shaped;

    // A per-sample factor chosen so that factor^(rate × decay) = 1/e: decay 0.5 s at 48000 Hz
    // gives exp(−1/24000) ≈ 0.99996. A decay of 0 or less gives 1, meaning no decay.
    v.decayFactor = snap.decay > 0.0f ? (float) std::exp (-1.0 / (sampleRate * (double) snap.decay)) : 1.0f;

    // A one-shot retrigger also cuts the pad's sounding voices.
    if (snap.playbackMode == PlaybackMode::oneshot)
        stopPad (p);
    v.looping = snap.playbackMode == PlaybackMode::loop;

    v.filterOn = snap.velFilterEnabled;
    if (v.filterOn)
    {
        // The cutoff moves from base to max with the shaped velocity, then is held between 10 Hz
        // and just under half the rate: base 500, max 8000 and shaped 0.5 give 4250 Hz.
        const float cutoff = juce::jlimit (10.0f, (float) (0.499 * sampleRate),
                                           snap.baseCutoff + (snap.maxCutoff - snap.baseCutoff) * shaped);
        v.filter = BiquadCoefficients::lowPass (sampleRate, cutoff, snap.resonance);
    }

    lastVelocity[(size_t) p].store (velocity);

    v.sample = std::move (sample);
    v.pad = p;
    v.startOffset = juce::jmax (0, offset);
    startVoice (std::move (v));
}

void DrumEngine::startVoice (DrumVoice settings) noexcept
{
    // The first free slot is taken. With all 16 slots busy, the voice with the smallest age, the
    // earliest started, is replaced.
    DrumVoice* target = nullptr;
    for (auto& v : voices)
        if (! v.active)
        {
            target = &v;
            break;
        }
    if (target == nullptr)
    {
        target = &voices[0];
        for (auto& v : voices)
            if (v.age < target->age)
                target = &v;
    }

    auto& v = *target;
    v.sample = std::move (settings.sample);
    v.pad = settings.pad;
    v.start = settings.start;
    v.end = settings.end;
    v.position = (double) settings.start;
    v.speed = settings.speed;
    v.gainLeft = settings.gainLeft;
    v.gainRight = settings.gainRight;
    v.envelope = 1.0f;
    v.decayFactor = settings.decayFactor;
    v.startOffset = settings.startOffset;
    v.looping = settings.looping;
    v.active = true;
    // startCounter grows with every start, so age orders the voices by when they started.
    v.age = ++startCounter;
    v.filterOn = settings.filterOn;
    v.filter = settings.filter;
    v.filterLeft.reset();
    v.filterRight.reset();
}

void DrumEngine::handleMidi (const uint8_t* data, int size, int offset) noexcept
{
    if (data == nullptr || size < 2)
        return;
    // The low nibble, the MIDI channel, is dropped, so every channel plays the kit.
    const int kind = data[0] & 0xF0;
    const int number = data[1] & 0x7F;
    const int value = size >= 3 ? (data[2] & 0x7F) : 0;

    // A note-on with velocity above 0 starts every pad mapped to that note: value 127 gives
    // velocity 1.0 and 64 gives about 0.504.
    if (kind == 0x90 && value > 0)
    {
        const float velocity = (float) value / 127.0f;
        for (int p = 0; p < numPads; ++p)
            if (blockSnapshots[(size_t) p].midiNote == number)
                triggerWithSnapshots (p, velocity, offset);
    }
    else if (kind == 0x80 || kind == 0x90)
    {
        // A note-off, or a note-on with velocity 0, stops only pads in sustain mode; pads in other
        // modes play on.
        for (int p = 0; p < numPads; ++p)
        {
            const auto& snap = blockSnapshots[(size_t) p];
            if (snap.midiNote == number && snap.playbackMode == PlaybackMode::sustain)
                stopPad (p);
        }
    }
    else if (kind == 0xB0 && size >= 3 && (number == 123 || number == 120))
    {
        // Controllers 120 and 123 (all sound off, all notes off) silence every voice.
        stopAll();
    }
}

void DrumEngine::carryMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        // Messages beyond 256 are dropped.
        if (carriedCount >= maxCarried)
            break;
        const int kind = metadata.numBytes > 0 ? (metadata.data[0] & 0xF0) : 0;
        // Only two- or three-byte note and controller messages are kept, since these are the only
        // kinds handleMidi acts on.
        if (metadata.numBytes < 2 || metadata.numBytes > 3 || (kind != 0x80 && kind != 0x90 && kind != 0xB0))
            continue;
        auto& bytes = carried[(size_t) carriedCount];
        // Zeroed first so a two-byte message carries no leftover third byte.
        bytes = {};
        for (int i = 0; i < metadata.numBytes; ++i)
            bytes[(size_t) i] = metadata.data[i];
        carriedSizes[(size_t) carriedCount] = (uint8_t) metadata.numBytes;
        ++carriedCount;
    }
}

void DrumEngine::process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int numSamples) noexcept
{
    process (OutputBuses::mainOnly (output), midi, juce::jmin (numSamples, output.getNumSamples()));
}

void DrumEngine::process (const OutputBuses& outputs, const juce::MidiBuffer& midi, int numSamples) noexcept
{
    // The editor's hits start at the block's first sample, with the pads' settings read once.
    refreshSnapshots();
    TriggerQueue::Hit hit;
    // Every hit popped here starts at offset 0 of the first chunk and uses the snapshots just
    // read.
    while (editorHits.pop (hit))
        triggerWithSnapshots (hit.pad, hit.velocity, 0);

    // With no samples, the MIDI is kept for the next block. Otherwise the loop below splits the
    // block: 1200 samples with a 512 block become chunks of 512, 512 and 176, and only the last is
    // marked lastChunk.
    if (numSamples <= 0)
        carryMidi (midi); // nothing to play them on: they act at the next block's start

    // Blocks longer than announced are rendered in pieces of the prepared size.
    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += blockSize)
        renderChunk (outputs, midi, chunkStart, juce::jmin (blockSize, numSamples - chunkStart), chunkStart + blockSize >= numSamples);

    epoch.blockFinished();
}

void DrumEngine::renderVoices (int from, int to) noexcept
{
    for (int piece = from; piece < to; piece += StereoLanes::maxSamples)
        renderPiece (piece, juce::jmin (to, piece + StereoLanes::maxSamples));
}

void DrumEngine::renderPiece (int from, int to) noexcept
{
    // Each sounding voice read between its frames into its own scratch, in voice order (a piece
    // too short for that is rendered voice by voice, one sample at a time).
    const int n = to - from;
    int reading[numVoices];
    DrumVoice::Span spans[numVoices];
    int numReading = 0;
    for (int index = 0; index < numVoices; ++index)
    {
        auto& v = voices[(size_t) index];
        if (! v.active)
            continue;
        // A voice with a bad pad, or whose pad buffer has fewer than two channels, is stopped
        // instead of written.
        if (v.pad < 0 || v.pad >= numPads || padBuffers[(size_t) v.pad].getNumChannels() < 2)
        {
            v.stop();
            continue;
        }
        // A pad's buffer is cleared over the whole chunk the first time one of its voices renders
        // in it, so later pieces add onto earlier ones.
        if (! padSounding[(size_t) v.pad])
        {
            padBuffers[(size_t) v.pad].clear (0, chunkLength);
            padSounding[(size_t) v.pad] = true;
        }
        if (n < DrumVoice::shortestStretch)
        {
            auto& b = padBuffers[(size_t) v.pad];
            v.render (b.getWritePointer (0), b.getWritePointer (1), from, to);
            continue;
        }
        auto& scratch = voiceScratch[(size_t) index];
        const auto span = v.read (scratch.left.data(), scratch.right.data(), scratch.envelope.data(), from, to);
        if (span.count <= 0)
            continue;
        reading[numReading] = index;
        spans[numReading++] = span;
    }

    // The velocity filters, four voices side by side; outside its span a voice's lanes read
    // silence (before a voice begins its filter is new, so it stays at rest).
    float* filterLeft[StereoLanes::maxSignals];
    float* filterRight[StereoLanes::maxSignals];
    int filtered[StereoLanes::maxSignals];
    int numFiltered = 0;
    const auto runFilters = [&]
    {
        StereoLanes lanes;
        lanes.load (filterLeft, filterRight, numFiltered, 0, n);
        // Voice k's left and right go to lanes 2(k&1) and 2(k&1)+1, in front for k 0 and 1 and in
        // back for k 2 and 3; for example, voice 3 takes back lanes 2 and 3.
        BiquadLanes front, back;
        for (int k = 0; k < numFiltered; ++k)
        {
            const auto& v = voices[(size_t) filtered[k]];
            auto& f = k < 2 ? front : back;
            f.set (2 * (k & 1), v.filter, v.filterLeft);
            f.set (2 * (k & 1) + 1, v.filter, v.filterRight);
        }
        for (int i = 0; i < n; ++i)
        {
            lanes.front[(size_t) i] = front.process (lanes.front[(size_t) i]);
            lanes.back[(size_t) i] = back.process (lanes.back[(size_t) i]);
        }
        lanes.store (filterLeft, filterRight, numFiltered, 0);
        // The lanes' states go back to the voices, so each filter carries on across pieces and
        // chunks.
        for (int k = 0; k < numFiltered; ++k)
        {
            auto& v = voices[(size_t) filtered[k]];
            const auto& f = k < 2 ? front : back;
            v.filterLeft = f.state (2 * (k & 1));
            v.filterRight = f.state (2 * (k & 1) + 1);
        }
        numFiltered = 0;
    };
    for (int r = 0; r < numReading; ++r)
    {
        const int index = reading[r];
        if (! voices[(size_t) index].filterOn)
            continue;
        auto& scratch = voiceScratch[(size_t) index];
        const int begin = spans[r].first - from, stop = begin + spans[r].count;
        // Zeros outside [begin, stop) keep samples left in the scratch from an earlier piece out
        // of the filter.
        std::fill (scratch.left.begin(), scratch.left.begin() + begin, 0.0f);
        std::fill (scratch.right.begin(), scratch.right.begin() + begin, 0.0f);
        std::fill (scratch.left.begin() + stop, scratch.left.begin() + n, 0.0f);
        std::fill (scratch.right.begin() + stop, scratch.right.begin() + n, 0.0f);
        filterLeft[numFiltered] = scratch.left.data();
        filterRight[numFiltered] = scratch.right.data();
        filtered[numFiltered++] = index;
        // A full batch of four voices is filtered at once; a last, partial batch runs after the
        // loop.
        if (numFiltered == StereoLanes::maxSignals)
            runFilters();
    }
    if (numFiltered > 0)
        runFilters();

    // Into the pads' buffers, in voice order: sample × gain × envelope.
    for (int r = 0; r < numReading; ++r)
    {
        const auto& v = voices[(size_t) reading[r]];
        const auto& scratch = voiceScratch[(size_t) reading[r]];
        auto& b = padBuffers[(size_t) v.pad];
        const int begin = spans[r].first - from, count = spans[r].count;
        float* left = b.getWritePointer (0) + spans[r].first;
        float* right = b.getWritePointer (1) + spans[r].first;
        const float* l = scratch.left.data() + begin;
        const float* rr = scratch.right.data() + begin;
        const float* env = scratch.envelope.data() + begin;
        const auto gainLeft = lanes::splat (v.gainLeft), gainRight = lanes::splat (v.gainRight);
        int i = 0;
        // Four samples per step, then the rest one at a time: a span of 10 does 8 in lanes and 2
        // alone.
        for (; i + 4 <= count; i += 4)
        {
            const auto e = lanes::load (env + i);
            lanes::store (left + i, lanes::load (left + i) + lanes::load (l + i) * gainLeft * e);
            lanes::store (right + i, lanes::load (right + i) + lanes::load (rr + i) * gainRight * e);
        }
        for (; i < count; ++i)
        {
            left[i] += l[i] * v.gainLeft * env[i];
            right[i] += rr[i] * v.gainRight * env[i];
        }
    }
}

void DrumEngine::renderChunk (const OutputBuses& outputs, const juce::MidiBuffer& midi, int chunkStart, int n, bool lastChunk) noexcept
{
    // The send buffers are cleared over this chunk before any pad adds into them.
    bus.clear (n);

    // Every pad's settings, read once per chunk: the MIDI below and the mix use the same copy.
    refreshSnapshots();
    bool soloMode = false;
    // Any soloed pad puts the chunk in solo mode, where pads that are not soloed are left out of
    // the mix.
    for (const auto& snap : blockSnapshots)
        soloMode = soloMode || snap.soloed;

    // Only pads with a sounding voice get their buffer cleared, rendered and mixed.
    padSounding.fill (false);
    chunkLength = n;
    int rendered = 0;

    // MIDI carried from a zero-length block acts at the first sample of the next block's first
    // chunk.
    if (chunkStart == 0)
    {
        for (int i = 0; i < carriedCount; ++i)
            handleMidi (carried[(size_t) i].data(), carriedSizes[(size_t) i], 0);
        carriedCount = 0;
    }

    for (const auto metadata : midi)
    {
        const int position = metadata.samplePosition;
        const bool inChunk = position >= chunkStart && position < chunkStart + n;
        // Stray positions before the block or beyond its end still apply, at its edges.
        const bool early = chunkStart == 0 && position < 0;
        const bool late = lastChunk && position >= chunkStart + n;
        if (! (inChunk || early || late))
            continue;
        // In a 512-sample chunk starting at 512, position 700 gives 188. A stray −3 in the first
        // chunk gives 0, and 1300 in a last chunk starting at 1024 with 176 samples gives 175.
        const int at = juce::jlimit (0, n - 1, position - chunkStart);
        // Voices are rendered up to the message's sample first, so whatever it starts or cuts
        // changes the audio only from that sample on.
        if (at > rendered)
        {
            renderVoices (rendered, at);
            rendered = at;
        }
        handleMidi (metadata.data, metadata.numBytes, at);
    }
    renderVoices (rendered, n);
    for (auto& v : voices)
        v.startOffset = 0; // a start past this chunk's end begins with the next one
    const auto& sounding = padSounding;

    auto& reverbSend = bus.getReverbSend();
    auto& delaySend = bus.getDelaySend();

    // The pads that sound: volume and pan on each, then their effects four at a time, then each
    // into its output and the sends, in pad order.
    PadEffectsChain::Job jobs[numPads];
    int numJobs = 0;
    for (int p = 0; p < numPads; ++p)
    {
        const auto& snap = blockSnapshots[(size_t) p];
        if (! sounding[(size_t) p] || snap.muted || (soloMode && ! snap.soloed))
            continue;

        auto& b = padBuffers[(size_t) p];
        float* left = b.getWritePointer (0);
        float* right = b.getWritePointer (1);
        // A pad whose buffer is all zeros skips levels, effects and output.
        bool silent = true;
        for (int i = 0; i < n && silent; ++i)
            silent = left[i] == 0.0f && right[i] == 0.0f;
        if (silent)
            continue;

        applyPadLevels (p, snap, left, right, n);
        // The job points at the pad's entry in blockSnapshots, so the pad number is later
        // recovered from that pointer's distance from the array's start.
        jobs[numJobs++] = { &kit.getPad (p).getEffects(), left, right, &snap };
    }
    for (int j = 0; j < numJobs; j += PadEffectsChain::maxTogether)
        PadEffectsChain::processTogether (jobs + j, juce::jmin (PadEffectsChain::maxTogether, numJobs - j), n);

    for (int j = 0; j < numJobs; ++j)
    {
        const auto& job = jobs[j];
        const int p = (int) (job.switches - blockSnapshots.data());
        outputs.add (job.switches->output, chunkStart, job.left, job.right, n);

        auto& levels = padLevels[(size_t) p];
        const auto send = [&job, n] (juce::AudioBuffer<float>& dest, LinearRamp& level) {
            const float from = level.current;
            // The send level ramps over this chunk from where it stood to where skip(n) leaves it.
            // When both ends are at or under 0.0001, nothing is added.
            const float to = level.skip (n);
            if (from <= 0.0001f && to <= 0.0001f)
                return;
            LinearRamp::addWithRamp (dest.getWritePointer (0), job.left, n, from, to);
            LinearRamp::addWithRamp (dest.getWritePointer (1), job.right, n, from, to);
        };
        send (reverbSend, levels.sendA);
        send (delaySend, levels.sendB);
    }
    for (int p = 0; p < numPads; ++p)
        if (! sounding[(size_t) p])
            padLevels[(size_t) p].running = false; // its next sound starts at its settings

    // The returns go to Main (a mono Main gets none, as before).
    const auto main = outputs.at (OutputBuses::main, chunkStart);
    // A Main with no left channel, or with both channel pointers the same, gets no returns.
    if (main.left != nullptr && main.right != main.left)
    {
        float* channels[] = { main.left, main.right };
        juce::AudioBuffer<float> view (channels, 2, n); // refers to the host's channels, allocates nothing
        bus.process (view, n);
    }
}

void DrumEngine::applyPadLevels (int pad, const PadSnapshot& snap, float* left, float* right, int n) noexcept
{
    auto& levels = padLevels[(size_t) pad];
    // Equal-power pan: theta runs from 0 at pan −1 to π/2 at pan 1. Pan 0 gives π/4, so both gains
    // are 0.707 × volume.
    const float theta = snap.pan * juce::MathConstants<float>::pi / 4.0f + juce::MathConstants<float>::pi / 4.0f;
    const float gainLeft = std::cos (theta) * snap.volume;
    const float gainRight = std::sin (theta) * snap.volume;
    // A pad that was not running jumps straight to its settings; a running one ramps toward them
    // over levelRampSamples.
    if (! levels.running)
    {
        levels.left.jump (gainLeft);
        levels.right.jump (gainRight);
        levels.sendA.jump (snap.sendA);
        levels.sendB.jump (snap.sendB);
        levels.running = true;
    }
    else
    {
        levels.left.moveTo (gainLeft, levelRampSamples);
        levels.right.moveTo (gainRight, levelRampSamples);
        levels.sendA.moveTo (snap.sendA, levelRampSamples);
        levels.sendB.moveTo (snap.sendB, levelRampSamples);
    }
    // Only volume and pan touch the buffer here; the send levels are applied when the buffer is
    // added into the sends.
    levels.left.apply (left, n);
    levels.right.apply (right, n);
}
} // namespace qora
