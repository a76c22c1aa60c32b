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
    bpm = json::read<double> (j, "bpm", 120.0);
    numerator = json::read<int> (j, "numerator", 4);
    denominator = json::read<int> (j, "denominator", 4);
    sampleRate = json::read<int> (j, "sampleRate", 44100);
}
} // namespace qora
