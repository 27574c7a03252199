#pragma once

#include <algorithm>
#include <cstdint>

namespace dsp
{
// A stage's on/off ramp for one block, filled by the processor before the stage runs.
struct BypassRamp
{
    float start = 1.0f;
    float end = 1.0f;
    bool ramping = false;
    std::int32_t length = 1;

    bool audible() const noexcept { return ramping || end > 0.0f; }

    float valueAt (int i, int numSamples) const noexcept
    {
        const int l = std::min (numSamples, std::max ((int) length, 1));
        return ramping && i < l ? start + (float) i * (end - start) / (float) l : end;
    }
};
} // namespace dsp
