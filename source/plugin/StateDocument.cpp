/*
 * Builds and restores the whole project document. save gathers every section from the plugin.
 * parseText and parse read and check a document into a ProjectState without changing the plugin,
 * and apply installs that state with audio processing suspended. Parsing throws at the first
 * error, so a bad document yields no ProjectState to apply.
 */
#include "StateDocument.h"

#include "JsonFields.h"
#include "QoraPlugin.h"
#include "StateLimits.h"

#include <stdexcept>

namespace qora::state
{
nlohmann::json save (QoraPlugin& plugin)
{
    nlohmann::json root = nlohmann::json::object();
    root["project"] = plugin.projectInfo.toJson();
    root["tour_seen"] = plugin.tourSeen.load();
    // slicerOwnsKeyboard holds a number; any non-zero value is saved as "slicer".
    root["route"] = plugin.slicerOwnsKeyboard.load() != 0 ? "slicer" : "drums";
    {
        // The missing loop is held in this block so the pointer handed to saveSlicer stays valid
        // for the whole call.
        const auto missing = plugin.getMissingLoop();
        root["slicer"] = saveSlicer (plugin.slicer, plugin.slicePlayer, missing ? &*missing : nullptr);
    }
    root["drums"] = saveDrums (plugin.drumEngine);
    root["bus"] = saveBus (plugin.drumEngine);
    return root;
}

ProjectState parse (const nlohmann::json& document)
{
    json::requireObject (document, "the state document");

    ProjectState state;
    if (document.contains ("project"))
    {
        ProjectInfo info;
        info.fromJson (document["project"]);
        state.project = info;
    }
    state.tourSeen = json::read<bool> (document, "tour_seen", false);
    if (document.contains ("route"))
    {
        // A present "route" must be exactly one of the two strings. An absent one leaves
        // state.route unset, so apply keeps the current route.
        const auto route = json::read<std::string> (document, "route", "drums");
        if (route != "drums" && route != "slicer")
            throw std::runtime_error ("\"route\" must be \"drums\" or \"slicer\", not \"" + route + "\"");
        state.route = route == "slicer" ? 1 : 0;
    }
    state.slicer = parseSlicer (document);
    state.drums = parseDrums (document);
    state.bus = parseBus (document);
    return state;
}

ProjectState parseText (const char* text, size_t size)
{
    std::string why;
    // On refusal, why receives the reason, which becomes the end of the exception message.
    const auto document = safeRead::parseJson (text, size, limits::documentBytes, why, limits::documentValues);
    if (! document.has_value())
        throw std::runtime_error ("the document " + why);
    return parse (*document);
}

void apply (QoraPlugin& plugin, const ProjectState& state)
{
    // Waits for a running block to finish; the host's audio thread outputs silence until resumed
    // (also if something below should throw).
    struct Suspended
    {
        explicit Suspended (QoraPlugin& p) : plugin (p) { plugin.suspendProcessing (true); }
        ~Suspended() { plugin.suspendProcessing (false); }
        QoraPlugin& plugin;
    } suspended (plugin);

    if (state.project.has_value())
        plugin.projectInfo = *state.project;
    plugin.tourSeen.store (state.tourSeen);
    if (state.route.has_value())
        plugin.slicerOwnsKeyboard.store (*state.route);
    if (state.slicer.has_value())
        plugin.setMissingLoop (applySlicer (plugin.slicer, plugin.slicePlayer, *state.slicer));
    // Drums are applied even when the document named no pads; applyDrums receives the possibly
    // empty list.
    applyDrums (plugin.drumEngine, state.drums);
    if (state.bus.has_value())
        applyBus (plugin.drumEngine, *state.bus);
}
} // namespace qora::state
