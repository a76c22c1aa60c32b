/*
 * Runs one analysis pass over a decoded file: the mono mix first, then the onset function, with
 * the key search handed to computeOnsetFunction as its extra work item so the two run side by side
 * on the shared threads. The result counts only when the onset pass completed, the key job ran and
 * no cancel arrived.
 */
#include "engine/slicer/LoopAnalysis.h"

#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/KeyDetector.h"

#include <atomic>
#include <functional>

namespace qora
{
bool analyseLoop (const juce::AudioBuffer<float>& buffer, double sampleRate, LoopAnalysis& out,
                  const JobProgress& progress, int threads, bool withKey)
{
    out = LoopAnalysis {};
    out.mono = analysis::monoMix (buffer);
    progress.report (0.1f);
    if (progress.cancelled())
        return false;

    // A cancel flag both analyses poll: the job's own, or one that is never raised.
    std::atomic<bool> never { false };
    const auto* cancel = progress.cancel != nullptr ? progress.cancel : &never;
    const auto frames = (int32_t) out.mono.size();
    // Preset to 1 when no key is wanted, so the final check passes without a key job.
    std::atomic<int> keyDone { withKey ? 0 : 1 };
    std::function<void()> keyAnalysis;
    if (withKey)
        keyAnalysis = [&] {
            out.key = detectKey (out.mono.data(), (int) frames, sampleRate, cancel);
            keyDone.store (1);
        };
    const bool complete = computeOnsetFunction (out.mono.data(), frames, out.onsets, progress.part (0.1f, 1.0f), threads,
                                                keyAnalysis);
    progress.report (1.0f);
    return complete && keyDone.load() == 1 && ! progress.cancelled();
}
} // namespace qora
