// morva-cli's --params: slice parameters as a JSON object.

#include "../tools/morva-cli/SliceParamsJson.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    qora::SliceParams params;
    std::string error;
    const bool ok = qora::cli::paramsFromJson (std::string (reinterpret_cast<const char*> (data), size), params, error);
    if (ok != error.empty())
        __builtin_trap(); // every refusal says why, and only refusals do
    return 0;
}
