/*
 * Runs an in-place complex FFT and builds real-signal transforms on it. The forward and inverse
 * real transforms exchange a spectrum packed into n floats, and each goes through the split real
 * transform when that is set up for the current size, or else through the complex FFT on the work
 * buffer. The complex FFT tries FFTW first for larger sizes and falls back to its own radix-2
 * loop. Neither direction of the complex FFT scales, so the inverse real transform divides by n
 * itself.
 */
#include "dsp/ComplexFft.h"

#include "dsp/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dsp
{
namespace
{
// The same transform by FFTW, planned for this size and array on the spot (an estimate, which
// leaves the data alone); false when FFTW cannot plan it.
bool transformByFftw (std::complex<float>* x, int n, bool inverse) noexcept
{
    auto* data = reinterpret_cast<fftwf_complex*> (x);
    fftwf_plan plan;
    {
        // FFTW's planner shares global state, so creating and destroying plans both happen under
        // this mutex. The scope ends before the execute call, which FFTW allows to run
        // concurrently.
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        plan = fftwf_plan_dft_1d (n, data, data, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (plan == nullptr)
        return false;
    fftwf_execute (plan);
    const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
    fftwf_destroy_plan (plan);
    return true;
}
} // namespace

// Works in place and unscaled: forward then inverse gives n times the input. n has to be a power
// of two for the loop below; with n below 2 the data stays as it is.
void fftRadix2 (std::complex<float>* x, int n, bool inverse) noexcept
{
    if (x == nullptr || n < 2)
        return;
    // A failed plan leaves x untouched, so the loop below can still start from the original input.
    if (n >= 64 && (n & (n - 1)) == 0 && transformByFftw (x, n, inverse))
        return;
    // Puts the input in bit-reversed order, with j counting up from its top bit. For n = 8, i = 1
    // gives j = 4 and swaps, while i = 4 gives j = 1 and is skipped, since swapping again would
    // undo it.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    constexpr double twoPi = 6.283185307179586;
    // The twiddles of a stage are the same for every group: they are advanced once per stage,
    // in double as before, and kept as floats for a stretch of butterflies at a time.
    constexpr int stretch = 512;
    float twiddleRe[stretch], twiddleIm[stretch];
    float* data = reinterpret_cast<float*> (x);
    for (int len = 2; len <= n; len <<= 1)
    {
        const double theta = (inverse ? twoPi : -twoPi) / len;
        const double stepRe = std::cos (theta), stepIm = std::sin (theta);
        const int h = len / 2;
        // Lives outside the stretch loop so that the next stretch carries on the rotation: with
        // len = 2048, h is 1024 and the second stretch starts at k = 512.
        double wr = 1.0, wi = 0.0;
        for (int k0 = 0; k0 < h; k0 += stretch)
        {
            const int m = std::min (stretch, h - k0);
            for (int k = 0; k < m; ++k)
            {
                twiddleRe[k] = static_cast<float> (wr);
                twiddleIm[k] = static_cast<float> (wi);
                const double nr = wr * stepRe - wi * stepIm;
                wi = wr * stepIm + wi * stepRe;
                wr = nr;
            }
            for (int i = 0; i < n; i += len)
            {
                float* a = data + 2 * (i + k0);
                float* b = data + 2 * (i + k0 + h);
                for (int k = 0; k < m; ++k)
                {
                    const float fr = twiddleRe[k], fi = twiddleIm[k];
                    const float br = b[2 * k], bi = b[2 * k + 1];
                    const float tr = fr * br - fi * bi, ti = fr * bi + fi * br;
                    const float ar = a[2 * k], ai = a[2 * k + 1];
                    b[2 * k] = ar - tr;
                    b[2 * k + 1] = ai - ti;
                    a[2 * k] = ar + tr;
                    a[2 * k + 1] = ai + ti;
                }
            }
        }
    }
}

// Bins 0 and n/2 of a real signal have no imaginary part, so their real parts share the first two
// floats. For n = 8 the result is r0 r4 r1 i1 r2 i2 r3 i3. If the work buffer is shorter than n,
// packed is not written.
void ComplexFft::forwardReal (const float* in, float* packed) noexcept
{
    const int n = size;
    if (n < 2 || static_cast<int> (work.size()) < n)
        return;
    if (real.size() == n && static_cast<int> (split.size()) == n)
    {
        // RealFft's order: real parts of bins 0..n/2-1, then the Nyquist bin and the imaginary parts.
        real.forward (in, split.data());
        const int m = n / 2;
        packed[0] = split[0];
        packed[1] = split[static_cast<std::size_t> (m)];
        for (int k = 1; k < m; ++k)
        {
            packed[2 * k] = split[static_cast<std::size_t> (k)];
            packed[2 * k + 1] = split[static_cast<std::size_t> (m + k)];
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        work[static_cast<std::size_t> (i)] = { in[i], 0.0f };
    fftRadix2 (work.data(), n, false);
    packed[0] = work[0].real();
    packed[1] = work[static_cast<std::size_t> (n / 2)].real();
    for (int k = 1; k < n / 2; ++k)
    {
        packed[2 * k] = work[static_cast<std::size_t> (k)].real();
        packed[2 * k + 1] = work[static_cast<std::size_t> (k)].imag();
    }
}

void ComplexFft::inverseReal (const float* packed, float* out) noexcept
{
    const int n = size;
    if (n < 2 || static_cast<int> (work.size()) < n)
        return;
    if (real.size() == n && static_cast<int> (split.size()) == n)
    {
        const int m = n / 2;
        split[0] = packed[0];
        split[static_cast<std::size_t> (m)] = packed[1];
        for (int k = 1; k < m; ++k)
        {
            split[static_cast<std::size_t> (k)] = packed[2 * k];
            split[static_cast<std::size_t> (m + k)] = packed[2 * k + 1];
        }
        real.inverse (split.data(), out); // scaled by 1/n
        return;
    }
    work[0] = { packed[0], 0.0f };
    work[static_cast<std::size_t> (n / 2)] = { packed[1], 0.0f };
    for (int k = 1; k < n / 2; ++k)
    {
        work[static_cast<std::size_t> (k)] = { packed[2 * k], packed[2 * k + 1] };
        // The upper half must mirror the lower as conjugates for the output to be real: with n =
        // 8, bin 3 also fills bin 5.
        work[static_cast<std::size_t> (n - k)] = { packed[2 * k], -packed[2 * k + 1] };
    }
    fftRadix2 (work.data(), n, true);
    const float scale = 1.0f / static_cast<float> (n);
    for (int i = 0; i < n; ++i)
        out[i] = scale * work[static_cast<std::size_t> (i)].real();
}
} // namespace dsp
