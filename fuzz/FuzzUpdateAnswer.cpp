// The update endpoint's answer, exactly as the check reads it.

#include "engine/shared/UpdateAnswerText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto fields = qora::updateAnswer::parse (reinterpret_cast<const char*> (data), size);
    if (fields.has_value() && fields->version.size() + fields->win.size() > size)
        __builtin_trap(); // the members cannot be longer than the answer
    return 0;
}
