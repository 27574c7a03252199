#pragma once

#include "dsp/SeriesKernels.h"

#include <cstdint>
#include <cstring>

// Four doubles at a time in the compiler's vector types: the exponential and the split of a
// number into significand and exponent that the drive's clipper and the compressor share.
namespace dsp::vec
{
using Double4 = double __attribute__ ((vector_size (32)));
using Int4 = std::int64_t __attribute__ ((vector_size (32)));

inline Double4 splat (double x) noexcept { return Double4 {} + x; }

// e^x for |x| below a few hundred: x = n ln2 + r with ln2 in two parts (the first exact times
// any n that occurs), e^r by its Taylor series, 2^n from the exponent bits. Within a few units
// in the last place of the library's exp, far below a float's step.
inline Double4 exp (Double4 x) noexcept
{
    constexpr double log2e = 1.4426950408889634, ln2Hi = 0.6931471803691238, ln2Lo = 1.9082149292705877e-10;
    constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const Double4 t = x * log2e + shifter;
    const Double4 n = t - shifter;
    const Double4 r = (x - n * ln2Hi) - n * ln2Lo;
    const Double4 p = fastmath::series::expSeries<13> (r);
    Int4 bits, shifterBits;
    std::memcpy (&bits, &t, sizeof bits);
    const Double4 shifterVector = splat (shifter);
    std::memcpy (&shifterBits, &shifterVector, sizeof shifterBits);
    const Int4 scaleBits = ((bits - shifterBits) + 1023) << 52;
    Double4 scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return p * scale;
}

// x = m 2^e for positive normal x, with m in [0.7071, 1.4142).
inline Double4 significand (Double4 x, Int4& e) noexcept
{
    Int4 bits;
    std::memcpy (&bits, &x, sizeof bits);
    e = ((bits >> 52) & 0x7ff) - 1023;
    const Int4 mantissaBits = (bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL;
    Double4 m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    const auto high = m > 1.4142135623730951;
    e = e + (high & 1);
    return high ? m * 0.5 : m;
}
} // namespace dsp::vec
