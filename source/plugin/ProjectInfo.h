#pragma once

#include "engine/shared/Fields.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qora
{
/** Project name, tempo, time signature and sample rate: the "project" object of the state. */
struct ProjectInfo
{
    /** Every value at its default (projectFields). */
    ProjectInfo();

    std::string name;
    double bpm {};
    int numerator {}, denominator {};
    int sampleRate {};

    nlohmann::json toJson() const;
    /** Reads over the defaults; throws nlohmann::json exceptions on wrong types. */
    void fromJson (const nlohmann::json& j);
};

namespace projectFields
{
    using namespace fields::declaring;
    using F = fields::Field<ProjectInfo>;

    inline constexpr F name = field<&ProjectInfo::name> (values::project::name).text ("Untitled");
    inline constexpr F bpm = field<&ProjectInfo::bpm> (values::project::bpm);
    inline constexpr F numerator = field<&ProjectInfo::numerator> (values::project::numerator);
    inline constexpr F denominator = field<&ProjectInfo::denominator> (values::project::denominator);
    inline constexpr F sampleRate = field<&ProjectInfo::sampleRate> (values::project::sampleRate);

    inline constexpr std::array list { name, bpm, numerator, denominator, sampleRate };
} // namespace projectFields
} // namespace qora
