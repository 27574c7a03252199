// IR file bytes from outside: the header check and the decoder either refuse them with a
// reason or give the first channel at an accepted rate and length, with finite samples.
#include "cabir/IrFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cabir::DecodedIr ir;
    const auto result = cabir::decodeIr(data, size, ir);
    if (result.failed())
    {
        if (result.getErrorMessage().isEmpty() || ! ir.samples.empty())
            std::abort();
        return 0;
    }
    if (cabir::checkIrBytes(data, size).failed() || ir.samples.empty()
        || ! (ir.sampleRate >= cabir::minIrRate && ir.sampleRate <= cabir::maxIrRate)
        || double(ir.samples.size()) > ir.sampleRate * cabir::maxIrSeconds)
        std::abort();
    for (float x : ir.samples)
        if (! std::isfinite(x))
            std::abort();
    return 0;
}
