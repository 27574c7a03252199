#pragma once

// Eight-lane float kernels for exp, tanh and sigmoid. They follow the library functions to a few
// units in the last place (range reduction by ln 2 in two parts, a degree-6 polynomial for exp,
// the odd series of tanh near zero) while running a whole vector register at a time. Written
// with the compiler's vector extensions so that a build without AVX2 still gets two SSE halves.
// With AVX, tanh is Eigen's packet form (as the model library's Tanh activation uses), which
// keeps to the same few units in the last place with a shorter chain of dependent steps.

#include <Eigen/Core>

#include <cstdint>
#include <cstring>

namespace neural::vmath
{
using f8 = float __attribute__((vector_size(32)));
using i8 = std::int32_t __attribute__((vector_size(32)));

constexpr int kLanes = 8;

inline f8 splat(float x) { return f8 {} + x; }

inline f8 load(const float* p)
{
    f8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, f8 v) { std::memcpy(p, &v, sizeof v); }

inline f8 vmin(f8 a, f8 b) { return a < b ? a : b; }
inline f8 vmax(f8 a, f8 b) { return a > b ? a : b; }

inline float sum(f8 v)
{
    float lanes[kLanes];
    store(lanes, v);
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

inline f8 exp(f8 x)
{
    // Clamped so that the scale 2^n stays a normal number; e^88.37 is already near FLT_MAX.
    // Written so that NaN passes through.
    x = x < -87.3365f ? splat(-87.3365f) : x;
    x = x > 88.3762626647949f ? splat(88.3762626647949f) : x;
    // n = round(x / ln 2) by adding and taking away 1.5 * 2^23.
    const f8 shifter = splat(12582912.0f);
    const f8 n = (x * splat(1.44269504088896341f) + shifter) - shifter;
    const f8 r = (x - n * splat(0.693359375f)) - n * splat(-2.12194440e-4f);
    f8 p = splat(1.9875691500e-4f);
    p = p * r + splat(1.3981999507e-3f);
    p = p * r + splat(8.3334519073e-3f);
    p = p * r + splat(4.1665795894e-2f);
    p = p * r + splat(1.6666665459e-1f);
    p = p * r + splat(5.0000001201e-1f);
    const f8 y = p * (r * r) + r + splat(1.0f);
    const i8 bits = (__builtin_convertvector(n, i8) + 127) << 23;
    f8 scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return y * scale;
}

inline f8 sigmoid_series(f8 x) { return splat(1.0f) / (splat(1.0f) + exp(-x)); }

inline f8 tanh_series(f8 x)
{
    const f8 a = vmax(x, -x);
    // Near zero the odd series keeps full relative precision.
    const f8 z = x * x;
    f8 p = splat(-5.70498872745e-3f);
    p = p * z + splat(2.06390887954e-2f);
    p = p * z + splat(-5.37397155531e-2f);
    p = p * z + splat(1.33314422036e-1f);
    p = p * z + splat(-3.33332819422e-1f);
    const f8 small = p * z * x + x;
    // Elsewhere 1 - 2 / (e^2|x| + 1), with the sign of x put back. Past |x| = 10 the float
    // result is 1; the bound keeps the quotient away from subnormals, which are slow to add.
    const f8 bounded = a > 10.0f ? splat(10.0f) : a;
    const f8 large = splat(1.0f) - splat(2.0f) / (exp(bounded + bounded) + splat(1.0f));
    const f8 signed_large = x < 0.0f ? -large : large;
    return a < 0.625f ? small : signed_large;
}

#if defined(__AVX__)
// A recurrent cell waits on the chain of dependent steps, which Eigen's rational tanh keeps short.
inline f8 tanh(f8 x) { return (f8)Eigen::internal::ptanh<Eigen::internal::Packet8f>((__m256)x); }
// Eigen's logistic trades the far negative tail for speed (a relative error near 2e-5 at -11):
// the series form stays.
inline f8 sigmoid(f8 x) { return sigmoid_series(x); }
#else
inline f8 tanh(f8 x) { return tanh_series(x); }
inline f8 sigmoid(f8 x) { return sigmoid_series(x); }
#endif

// Whole arrays, in place. A tail shorter than a vector goes through a padded copy.
template <f8 (*Kernel)(f8)>
inline void apply(float* data, long count)
{
    long i = 0;
    for (; i + kLanes <= count; i += kLanes)
        store(data + i, Kernel(load(data + i)));
    if (i < count)
    {
        float tail[kLanes] = {};
        const auto rest = static_cast<std::size_t>(count - i);
        std::memcpy(tail, data + i, rest * sizeof(float));
        store(tail, Kernel(load(tail)));
        std::memcpy(data + i, tail, rest * sizeof(float));
    }
}

inline void exp(float* data, long count) { apply<exp>(data, count); }
inline void tanh(float* data, long count) { apply<tanh>(data, count); }
inline void sigmoid(float* data, long count) { apply<sigmoid>(data, count); }
} // namespace neural::vmath
