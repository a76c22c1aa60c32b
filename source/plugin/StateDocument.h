#pragma once

#include "DrumsState.h"
#include "ProjectInfo.h"
#include "SlicerState.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace qora
{
class QoraPlugin;

namespace state
{
    /** A whole project document, read and checked, not yet applied. */
    struct ProjectState
    {
        std::optional<ProjectInfo> project;
        bool tourSeen = false;
        /** 0 = drums, 1 = slicer; absent in documents of older builds (the route stays). */
        std::optional<int> route;
        std::optional<SlicerSection> slicer;
        std::vector<PadSection> drums;
        std::optional<BusSection> bus;
    };

    /** Builds the whole project state document (keys sorted at every level). */
    nlohmann::json save (QoraPlugin& plugin);

    /**
        Reads a parsed document into a ProjectState without changing anything. Throws (a
        nlohmann::json exception or std::runtime_error) at the first error.
    */
    ProjectState parse (const nlohmann::json& document);

    /**
        The same for the document's text as a host hands it back. A text larger, deeper nested
        or with more values than StateLimits.h allows is refused (std::runtime_error naming the
        limit) before any parser sees it.
    */
    ProjectState parseText (const char* text, size_t size);

    /**
        Replaces the processor's project by a checked state. Audio processing is suspended for
        the change, so the audio thread sees the old project or the new one, never a mixture.
    */
    void apply (QoraPlugin& plugin, const ProjectState& state);
} // namespace state
} // namespace qora
