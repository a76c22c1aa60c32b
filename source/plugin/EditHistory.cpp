/*
 * Undo history built on document diffs. capture snapshots the kit info, drums, bus and slicer as
 * JSON; commit compares that snapshot with the baseline and stores a before/after step; travel
 * merges one side of a step into a fresh capture, and install applies only the sections that
 * differ. The baseline is always the last committed or installed state. Host parameter changes and
 * loop swaps are folded into it so they never become steps.
 */
#include "EditHistory.h"

#include "DrumsState.h"
#include "QoraPlugin.h"
#include "SlicerState.h"

#include <spdlog/spdlog.h>

namespace qora
{
namespace
{
    using json = nlohmann::json;

    /**
        Three-way merge: where `from` and `to` differ, `target` takes `from`'s value (or loses the
        key `from` lacks). Objects are merged key by key and arrays of one length element by
        element, so only what the step changed moves.
    */
    void mergeBack (json& target, const json& from, const json& to)
    {
        // When the step left this value unchanged, the target keeps whatever it holds now,
        // including later changes.
        if (from == to)
            return;
        if (from.is_object() && to.is_object() && target.is_object())
        {
            for (const auto& [key, value] : from.items())
            {
                const auto other = to.find (key);
                // The step removed this key, so it comes back with the wanted value.
                if (other == to.end())
                    target[key] = value;
                else if (target.contains (key))
                    mergeBack (target[key], value, *other);
                else
                    target[key] = value;
            }
            // Keys that exist only on the side being left were added by the step, so they are
            // erased.
            for (const auto& [key, value] : to.items())
                if (! from.contains (key))
                    target.erase (key);
            return;
        }
        // Arrays of differing lengths cannot be paired element by element and fall through to
        // whole replacement.
        if (from.is_array() && to.is_array() && target.is_array() && from.size() == to.size() && target.size() == to.size())
        {
            for (size_t i = 0; i < from.size(); ++i)
                mergeBack (target[i], from[i], to[i]);
            return;
        }
        // Scalars and mismatched shapes take the wanted value: if before was 0.5, after 0.8 and
        // current 0.9, undo gives 0.5.
        target = from;
    }

    const json& member (const json& j, const char* key)
    {
        // A shared null for absent keys lets chained lookups run without inserting keys.
        static const json none;
        const auto it = j.find (key);
        return it != j.end() ? *it : none;
    }

} // namespace

EditHistory::EditHistory (QoraPlugin& o) : owner (o) {}

json EditHistory::capture() const
{
    json doc = json::object();
    // The kit's name and folder, which the project document does not hold: a kit load changes
    // them with the pads.
    const auto& kit = owner.drumEngine.kit;
    doc["kit"] = { { "name", kit.getName() }, { "author", kit.getAuthor() }, { "folder", kit.getFolder().getFullPathName().toStdString() } };
    doc["drums"] = state::saveDrums (owner.drumEngine);
    doc["bus"] = state::saveBus (owner.drumEngine);
    const auto missing = owner.getMissingLoop();
    doc["slicer"] = saveSlicer (owner.slicer, owner.slicePlayer, missing ? &*missing : nullptr);
    return doc;
}

void EditHistory::rebase()
{
    baseline = capture();
    const auto& params = owner.hostParameters.all();
    // Records each parameter's change counter, so later commits see only new host changes.
    seenHostChanges.resize (params.size());
    for (size_t i = 0; i < params.size(); ++i)
        seenHostChanges[i] = params[i]->hostChanges.load();
}

void EditHistory::clear()
{
    undoSteps.clear();
    redoSteps.clear();
    rebase();
}

void EditHistory::absorbHostChanges (const json& now)
{
    const auto& params = owner.hostParameters.all();
    // Parameters added since the last snapshot start counting from zero.
    seenHostChanges.resize (params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto count = params[i]->hostChanges.load();
        if (count == seenHostChanges[i])
            continue;
        seenHostChanges[i] = count;
        const json::json_pointer path (params[i]->documentPath);
        // The host's value goes into the baseline at the parameter's document path, so it never
        // forms a step; it is skipped when either document lacks that path.
        if (now.contains (path) && baseline.contains (path))
            baseline[path] = now[path];
    }
}

bool EditHistory::commit()
{
    // exchange reads and clears the flag in one step, so one restore clears the history once.
    if (projectReplaced.exchange (false))
    {
        clear();
        return false;
    }
    if (baseline.is_null())
    {
        rebase();
        return false;
    }

    auto now = capture();
    absorbHostChanges (now);

    // Another loop (imported, cleared, restored) is not an edit: its slicer starts a new baseline.
    if (member (member (now, "slicer"), "file") != member (member (baseline, "slicer"), "file"))
        baseline["slicer"] = now["slicer"];

    if (now == baseline)
        return false;
    undoSteps.push_back ({ std::move (baseline), now });
    // Beyond 200 steps, the oldest step is dropped.
    if (undoSteps.size() > maxSteps)
        undoSteps.erase (undoSteps.begin());
    redoSteps.clear();
    baseline = std::move (now);
    return true;
}

bool EditHistory::undo()
{
    // Pending edits become a step first, so the undo takes back that step.
    commit();
    return travel (undoSteps, redoSteps, true);
}

bool EditHistory::redo()
{
    if (commit())
        return false; // a new edit ends the redo chain
    return travel (redoSteps, undoSteps, false);
}

bool EditHistory::travel (std::vector<Step>& from, std::vector<Step>& to, bool backwards)
{
    if (from.empty())
        return false;
    auto step = std::move (from.back());
    from.pop_back();

    // Merging into the current capture, rather than installing the step's side directly, keeps
    // values changed outside the step.
    const auto current = capture();
    auto target = current;
    const auto& want = backwards ? step.before : step.after;
    const auto& leave = backwards ? step.after : step.before;
    mergeBack (target["drums"], want["drums"], leave["drums"]);
    mergeBack (target["bus"], want["bus"], leave["bus"]);
    mergeBack (target["kit"], want["kit"], leave["kit"]);
    // Slice edits belong to the loop they were made on.
    if (member (member (step.after, "slicer"), "file") == member (member (current, "slicer"), "file"))
        mergeBack (target["slicer"], want["slicer"], leave["slicer"]);

    install (target, current);
    // The baseline is recaptured, so the installed change is not committed as a new edit.
    baseline = capture();
    to.push_back (std::move (step));
    return true;
}

void EditHistory::install (const json& target, const json& current)
{
    try
    {
        // Each section that differs goes back through the restore's own reading and applying.
        const auto sections = state::parseDrums (target), were = state::parseDrums (current);
        for (size_t i = 0; i < sections.size(); ++i)
            if (i >= were.size() || member (target, "drums")[i] != member (current, "drums")[i])
                state::applyPad (owner.drumEngine, (int) i, sections[i], i < were.size() ? &were[i] : nullptr);

        if (const auto& kit = member (target, "kit"); kit.is_object() && kit != member (current, "kit"))
        {
            auto& info = owner.drumEngine.kit;
            info.setName (kit.value ("name", std::string()));
            info.setAuthor (kit.value ("author", std::string()));
            const auto folder = kit.value ("folder", std::string());
            // An empty folder string clears the folder to a default File.
            info.setFolder (folder.empty() ? juce::File() : juce::File (folder));
        }

        if (member (target, "bus") != member (current, "bus"))
            if (const auto bus = state::parseBus (target))
                state::applyBus (owner.drumEngine, *bus);

        if (member (target, "slicer") != member (current, "slicer"))
            if (const auto section = parseSlicer (target), was = parseSlicer (current); section && was)
                applySlicerChange (owner.slicer, owner.slicePlayer, *section, *was);
    }
    catch (const std::exception& e)
    {
        // A throw stops the install partway; sections applied before it stay applied.
        spdlog::error ("EditHistory: could not put an edit back — {}", e.what());
    }
}
} // namespace qora
