#pragma once

#include "SlicePattern.h"
#include "SliceTypes.h"
#include "engine/shared/Fields.h"

namespace qora
{
/**
    The fields of a slice's playback parameters ("slice_params" elements of the project document,
    the inspector, morva-cli's --params) and of a sequencer step, declared once. See fields::Field.
*/
namespace sliceFields
{
    using namespace fields::declaring;
    using F = fields::Field<SliceParams>;

    // clang-format off
    inline constexpr F volume = field<&SliceParams::volume> ({ Group::slice, "volume", "", 0, 2, 1, "", K::real32 }).host ("Volume");
    inline constexpr F pan = field<&SliceParams::pan> ({ Group::slice, "pan", "", -1, 1, 0, "", K::real32 }).host ("Pan", Display::pan);
    inline constexpr F tune = field<&SliceParams::tune> ({ Group::slice, "tune", "", -12, 12, 0, "st", K::real32 }).host ("Transpose");
    inline constexpr F startTrim = field<&SliceParams::startTrim> ({ Group::slice, "start_trim", "", 0, 1, 0, "", K::real32 });
    inline constexpr F endTrim = field<&SliceParams::endTrim> ({ Group::slice, "end_trim", "", 0, 1, 1, "", K::real32 });
    inline constexpr F reverse = field<&SliceParams::reverse> ({ Group::slice, "reverse", "", 0, 1, 0, "", K::flag });
    inline constexpr F fadeIn = field<&SliceParams::fadeIn> ({ Group::slice, "fade_in", "", 0, 0.5, 0, "", K::real32 });
    inline constexpr F fadeOut = field<&SliceParams::fadeOut> ({ Group::slice, "fade_out", "", 0, 0.5, 0, "", K::real32 });
    inline constexpr F gate = field<&SliceParams::gate> ({ Group::slice, "gate", "", 0, 1, 0, "", K::flag });
    inline constexpr F decay = field<&SliceParams::decay> ({ Group::slice, "decay", "", 0, 4, 0, "s", K::real32 });
    // clang-format on

    /** Every field; the automatable ones in host order (volume, pan, transpose). */
    inline constexpr std::array list { volume, pan, tune, startTrim, endTrim, reverse, fadeIn, fadeOut, gate, decay };
} // namespace sliceFields

namespace stepFields
{
    using namespace fields::declaring;
    using F = fields::Field<PatternStep>;

    inline constexpr F on = field<&PatternStep::on> ({ Group::sequencer, "on", "", 0, 1, 0, "", K::flag });
    inline constexpr F prob = field<&PatternStep::prob> ({ Group::sequencer, "prob", "", 0, 1, 1, "", K::real32 });
    inline constexpr F cond = field<&PatternStep::cond> ({ Group::sequencer, "cond", "", 0, 255, 0, "", K::integer });

    inline constexpr std::array list { on, prob, cond };
} // namespace stepFields
} // namespace qora
