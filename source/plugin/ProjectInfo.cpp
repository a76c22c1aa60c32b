/*
 * Converts ProjectInfo to and from JSON through projectFields::list; fromJson resets every field
 * to its default before reading, so keys absent from the object take defaults, not earlier values.
 */
#include "ProjectInfo.h"

#include "JsonFields.h"

namespace qora
{
ProjectInfo::ProjectInfo() { fields::applyDefaults (*this, projectFields::list); }

nlohmann::json ProjectInfo::toJson() const
{
    auto j = nlohmann::json::object();
    fields::write (j, *this, projectFields::list, fields::Form::project);
    return j;
}

void ProjectInfo::fromJson (const nlohmann::json& j)
{
    json::requireObject (j, "project");
    *this = ProjectInfo();
    fields::read (j, *this, projectFields::list, fields::Form::project);
}
} // namespace qora
