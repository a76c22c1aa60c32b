/*
 * Default-constructs slice parameters and sequencer steps from their declared field lists.
 */
#include "SliceFields.h"

namespace qora
{
// Each field's declared default is written here, so volume starts at 1 and end trim at 1.
SliceParams::SliceParams() { fields::applyDefaults (*this, sliceFields::list); }
PatternStep::PatternStep() { fields::applyDefaults (*this, stepFields::list); }
} // namespace qora
