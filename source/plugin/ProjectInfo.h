#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qora
{
/** Project name, tempo, time signature and sample rate: the "project" object of the state. */
struct ProjectInfo
{
    std::string name;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    int sampleRate = 44100;

    nlohmann::json toJson() const;
    /** Reads with defaults; throws nlohmann::json exceptions on wrong types. */
    void fromJson (const nlohmann::json& j);
};
} // namespace qora
