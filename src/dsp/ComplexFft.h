#pragma once

#include "dsp/RealFft.h"

#include <complex>
#include <vector>

namespace dsp
{
// Plain in-place radix-2 complex FFT for power-of-two n (nothing happens for n < 2),
// unscaled; the inverse uses e^(+i 2 pi k t / n). For work off the audio thread.
void fftRadix2 (std::complex<float>* data, int n, bool inverse) noexcept;

// Real transforms with a packed spectrum of n floats: [0] bin 0, [1] bin n/2 (both real),
// [2k], [2k + 1] the real and imaginary parts of bin k. Sizes RealFft supports go through it
// (plans made here, in setSize); others through fftRadix2.
struct ComplexFft
{
    int size = 0;
    std::vector<std::complex<float>> work;
    RealFft real;
    std::vector<float> split;

    ComplexFft() = default;
    explicit ComplexFft (int n) { setSize (n); }
    void setSize (int n)
    {
        size = n;
        work.assign (static_cast<std::size_t> (n > 0 ? n : 0), {});
        if (RealFft::isSupportedSize (n) && real.init (n))
            split.assign (static_cast<std::size_t> (n), 0.0f);
        else
            real.release();
    }

    void forwardReal (const float* in, float* packedOut) noexcept;
    // Scaled by 1/size.
    void inverseReal (const float* packedIn, float* out) noexcept;
};
} // namespace dsp
