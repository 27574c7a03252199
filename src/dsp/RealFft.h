#pragma once

#include "dsp/AlignedBuffer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace dsp
{
// Real-input FFT of one power-of-two size with buffers of its own, so callers may pass
// unaligned arrays. Spectra are N floats in an internal order that only this object's
// inverse and multiplyAccumulate read. One thread at a time per object.
class RealFft
{
public:
    static constexpr int minSize = 32;
    static constexpr int maxSize = 67108864; // 2^26

    RealFft() = default;
    ~RealFft() { release(); }
    RealFft (RealFft&& other) noexcept { *this = std::move (other); }
    RealFft& operator= (RealFft&& other) noexcept;
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    static bool isSupportedSize (int n) noexcept { return n >= minSize && n <= maxSize && (n & (n - 1)) == 0; }

    // Releases any previous set-up; false (and size 0) for an unsupported size. Allocates.
    bool init (int n);
    void release() noexcept;
    int size() const noexcept { return n; }

    // No scaling.
    void forward (const float* in, float* out) noexcept;
    // Scaled by 1/N, so inverse (forward (x)) == x.
    void inverse (const float* in, float* out) noexcept;
    // acc += a * b, bin by bin.
    void multiplyAccumulate (const float* a, const float* b, float* acc) const noexcept;

private:
    void complexForward (float* re, float* im) const noexcept;

    // FFTW's single-precision plans (opaque here), made at set-up; null when FFTW could not
    // plan the size, and then our own transform runs.
    void* fftwForward = nullptr;
    void* fftwInverse = nullptr;
    AlignedBuffer interleaved; // N + 2 floats: FFTW's half spectrum

    int n = 0;
    int half = 0; // complex size M = N / 2
    AlignedBuffer input, output, work;
    AlignedBuffer stageCos, stageSin, postCos, postSin;
    std::vector<std::int32_t> bitReverse;
};
} // namespace dsp
