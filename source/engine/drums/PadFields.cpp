/*
 * Gives each new pad record every field's declared default.
 */
#include "PadFields.h"

namespace qora
{
PadParams::PadParams() { fields::applyDefaults (*this, padFields::list); }
} // namespace qora
