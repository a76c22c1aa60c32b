#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

namespace qora
{
class QoraPlugin;

/**
    Undo and redo of the user's edits to the model: pad settings and samples, the kit, the bus,
    the slicer's markers and slice settings, the sequencer's steps and banks, groove and the
    switches.

    The history compares documents instead of recording each operation: `commit` captures the
    model's pads, bus and slicer as the project document writes them (with the kit's name and
    folder, which that document leaves out) and, when they differ from
    the last commit, stores the pair as one step. The editor commits when an edit is over (the
    mouse released, a load finished, before an undo), so a whole drag is one step. Undoing a step
    puts back only the values the step changed (a three-way merge into the current document), so
    other values changed since (by automation, or a later edit already undone) stay as they are.
    Values a host set through its parameters are taken into the baseline without a step, and a
    new loop in the slicer is not an edit: its slice edits never apply to another loop.

    Threads: every member on the message thread, except `projectReplaced`, which a restore sets
    on any thread; the next commit then clears the history.
*/
class EditHistory
{
public:
    explicit EditHistory (QoraPlugin& owner);

    /** Takes the current model as the starting point, without a step (an editor opened). */
    void rebase();
    /** Records one step when the model changed since the last commit. Returns true when it did. */
    bool commit();
    /** Commits, then takes back the latest step; false when there is none. */
    bool undo();
    /** Puts back the latest undone step; false when there is none. */
    bool redo();
    /** Forgets every step and rebases (a whole project was loaded). */
    void clear();

    bool canUndo() const noexcept { return ! undoSteps.empty(); }
    bool canRedo() const noexcept { return ! redoSteps.empty(); }
    int numUndoSteps() const noexcept { return (int) undoSteps.size(); }

    /** Set by a state restore (any thread). */
    std::atomic<bool> projectReplaced { false };

    /** The most steps kept; the oldest go first. */
    static constexpr size_t maxSteps = 200;

private:
    struct Step
    {
        nlohmann::json before, after;
    };

    nlohmann::json capture() const;
    /** Takes the values hosts changed since the last commit into the baseline. */
    void absorbHostChanges (const nlohmann::json& now);
    /** Installs the parts of `target` that differ from `current`. */
    void install (const nlohmann::json& target, const nlohmann::json& current);
    /** Moves `from`'s step to `to`, installing its `side` ("before" for undo). */
    bool travel (std::vector<Step>& from, std::vector<Step>& to, bool backwards);

    QoraPlugin& owner;
    nlohmann::json baseline;
    std::vector<Step> undoSteps, redoSteps;
    std::vector<uint32_t> seenHostChanges;
};
} // namespace qora
