#include "StateDocument.h"

#include "DrumsState.h"
#include "JsonFields.h"
#include "QoraPlugin.h"
#include "SlicerState.h"

namespace qora::state
{
nlohmann::json save (QoraPlugin& plugin)
{
    nlohmann::json root = nlohmann::json::object();
    root["project"] = plugin.projectInfo.toJson();
    root["tour_seen"] = plugin.tourSeen.load();
    root["drums"] = saveDrums (plugin.drumEngine);
    root["bus"] = saveBus (plugin.drumEngine);
    root["slicer"] = saveSlicer (plugin.slicer, plugin.slicePlayer);
    return root;
}

void restore (QoraPlugin& plugin, const nlohmann::json& document)
{
    json::requireObject (document, "the state document");

    if (document.contains ("project"))
        plugin.projectInfo.fromJson (document["project"]);

    plugin.tourSeen.store (json::read<bool> (document, "tour_seen", false));

    restoreDrums (plugin.drumEngine, document);
    restoreBus (plugin.drumEngine, document);
    restoreSlicer (plugin.slicer, plugin.slicePlayer, document);
}
} // namespace qora::state
