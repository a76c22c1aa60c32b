#pragma once

#include "DrumEnums.h"

#include <array>

namespace qora
{
/**
    The pad's velocity curve object: a curve type and 128 points for a custom curve. The pad sets
    the type from its record's `velocityCurve`; custom curves have no point source yet, so a
    custom curve whose points are all zero shapes linearly.
    Threads: `apply` on the audio thread with a type read from the pad's snapshot; the points are
    set only while no audio runs (construction), so they are read-only afterwards.
*/
class VelocityShaper
{
public:
    VelocityShaper() { points.fill (0.0f); }

    /** x in 0..1 (clamped here) shaped by `type`. */
    float apply (VelocityCurve type, float x) const noexcept;

    /** Installs custom points (not thread-safe against apply; call before audio runs). */
    void setPoints (const std::array<float, 128>& newPoints) noexcept;
    bool hasCustomPoints() const noexcept { return customPointsSet; }

private:
    std::array<float, 128> points {};
    bool customPointsSet = false;
};
} // namespace qora
