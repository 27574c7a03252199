#pragma once

#include <cstddef>

// The fixed polynomial series behind fastmath's sine, cosine and 2^x, written once for plain
// doubles and for compiler vector types alike. Each one is Horner's rule from the highest
// coefficient, so every caller rounds in the same order and gets the same bits per lane.
namespace fastmath::series
{
// sin(r) = r + r^3 * P(r^2), |r| <= pi/4.
inline constexpr double sinCoefficients[] = {
    -7.647163731819816e-13, 1.6059043836821613e-10, -2.505210838544172e-8, 2.7557319223985893e-6,
    -0.0001984126984126984, 0.008333333333333333,   -0.16666666666666666,
};

// cos(r) = P(r^2), |r| <= pi/4.
inline constexpr double cosCoefficients[] = {
    4.779477332387385e-14, -1.1470745597729725e-11, 2.08767569878681e-9, -2.7557319223985894e-7,
    2.48015873015873e-5,   -0.001388888888888889,   0.041666666666666664, -0.5, 1.0,
};

// e^y = sum y^k / k!, from k = 13 down to 0.
inline constexpr double expCoefficients[] = {
    1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
    1.0 / 40320.0,      1.0 / 5040.0,      1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,
    1.0 / 6.0,          0.5,               1.0,              1.0,
};

// Horner's rule over c[first..N-1]; T is double or a vector of doubles.
template <std::size_t First = 0, typename T, std::size_t N>
inline T horner (T x, const double (&c)[N]) noexcept
{
    static_assert (N - First >= 2);
    T p = x * c[First] + c[First + 1];
    for (std::size_t i = First + 2; i < N; ++i)
        p = p * x + c[i];
    return p;
}

template <typename T>
inline T sinSeries (T r) noexcept
{
    const T a = r * r;
    return r + (r * a) * horner (a, sinCoefficients);
}

template <typename T>
inline T cosSeries (T r) noexcept
{
    return horner (r * r, cosCoefficients);
}

// e^y by the Taylor series to the given degree (13 at most); |y| <= ln2 / 2.
template <std::size_t Degree = 13, typename T>
inline T expSeries (T y) noexcept
{
    static_assert (Degree >= 1 && Degree <= 13);
    return horner<13 - Degree> (y, expCoefficients);
}
} // namespace fastmath::series
