#pragma once

#include <cmath>
#include <limits>

namespace dsp
{
// Equality used by setters and smoothers to skip non-changes: equal within the larger
// magnitude times 2^-23, or apart by at most the smallest normal float. Infinities are
// equal only with the same sign; NaN is never equal.
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (std::isnan (a) || std::isnan (b))
        return false;
    if (std::isinf (a) || std::isinf (b))
        return a == b;
    const float diff = std::fabs (a - b);
    if (diff <= std::numeric_limits<float>::min())
        return true;
    const float scale = std::fmax (std::fabs (a), std::fabs (b));
    return diff <= scale * std::numeric_limits<float>::epsilon();
}
} // namespace dsp
