#include "ProjectInfo.h"

#include "JsonFields.h"

namespace qora
{
nlohmann::json ProjectInfo::toJson() const
{
    return { { "name", name },
             { "bpm", bpm },
             { "numerator", numerator },
             { "denominator", denominator },
             { "sampleRate", sampleRate } };
}

void ProjectInfo::fromJson (const nlohmann::json& j)
{
    json::requireObject (j, "project");
    name = json::read<std::string> (j, "name", "Untitled");
    bpm = json::readValue (j, "bpm", values::Group::project, 120.0);
    numerator = json::readValue (j, "numerator", values::Group::project, 4);
    denominator = json::readValue (j, "denominator", values::Group::project, 4);
    sampleRate = json::readValue (j, "sampleRate", values::Group::project, 44100);
}
} // namespace qora
