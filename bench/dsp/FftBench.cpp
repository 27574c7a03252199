/*
 * Times the project's real and complex FFTs next to single-precision FFTW on the same synthetic
 * signal. Each benchmark sets up its transform and buffers before the loop, and the inverse ones
 * first run a forward transform to get a genuine spectrum. The FFTW cases work in arrays owned by
 * FftwPair and so copy their input in on every round, a cost that is part of their time; the
 * others read straight from their source vectors.
 */
#include "dsp/ComplexFft.h"
#include "dsp/RealFft.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::vector<float> signal (int n)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t> (i)] = std::sin (0.37f * i) + 0.25f * std::cos (1.9f * i);
    return v;
}

void BM_RealFft_Forward (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::RealFft fft;
    fft.init (n);
    const auto x = signal (n);
    // Holds n/2 + 1 bins in n floats, which is enough since the first and last bins of a real
    // signal have no imaginary part (n = 256: 129 bins, 258 - 2 floats).
    std::vector<float> spec (static_cast<size_t> (n));
    for (auto _ : state)
    {
        fft.forward (x.data(), spec.data());
        benchmark::ClobberMemory();
    }
}

// Debian's single-precision FFTW on the same sizes, side by side with ours: real-to-complex
// and back, plans measured at set-up.
struct FftwPair
{
    int n;
    float* real;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;

    explicit FftwPair (int size) : n (size)
    {
        real = fftwf_alloc_real ((size_t) n);
        spectrum = fftwf_alloc_complex ((size_t) n / 2 + 1);
        // FFTW_MEASURE overwrites both arrays while planning, so callers fill them only after
        // construction. The plans are tied to these two arrays, which fftwf_execute then uses.
        forward = fftwf_plan_dft_r2c_1d (n, real, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d (n, spectrum, real, FFTW_MEASURE);
    }
    ~FftwPair()
    {
        // Plans go before the arrays they refer to.
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (real);
        fftwf_free (spectrum);
    }
};

void BM_Fftw3f_Forward (benchmark::State& state)
{
    FftwPair fft (static_cast<int> (state.range (0)));
    const auto x = signal (fft.n);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), fft.real);
        fftwf_execute (fft.forward);
        benchmark::ClobberMemory();
    }
}

void BM_Fftw3f_Inverse (benchmark::State& state)
{
    FftwPair fft (static_cast<int> (state.range (0)));
    const auto x = signal (fft.n);
    std::copy (x.begin(), x.end(), fft.real);
    fftwf_execute (fft.forward);
    const size_t bytes = sizeof (fftwf_complex) * ((size_t) fft.n / 2 + 1);
    // Room for n/2 + 1 complex values: with n = 256, 129 bins of 8 bytes are 1032 bytes, or 258
    // floats.
    std::vector<float> spectrum ((size_t) fft.n + 2);
    std::memcpy (spectrum.data(), fft.spectrum, bytes);
    for (auto _ : state)
    {
        // c2r overwrites its input: each round starts from the same spectrum.
        std::memcpy (fft.spectrum, spectrum.data(), bytes);
        fftwf_execute (fft.inverse);
        benchmark::ClobberMemory();
    }
}

void BM_RealFft_Inverse (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::RealFft fft;
    fft.init (n);
    const auto x = signal (n);
    std::vector<float> spec (static_cast<size_t> (n)), back (static_cast<size_t> (n));
    fft.forward (x.data(), spec.data());
    for (auto _ : state)
    {
        fft.inverse (spec.data(), back.data());
        benchmark::ClobberMemory();
    }
}

// One spectrum product of n/2 + 1 bins.
void BM_RealFft_MultiplyAccumulate (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::RealFft fft;
    fft.init (n);
    const auto x = signal (n);
    std::vector<float> a (static_cast<size_t> (n)), acc (static_cast<size_t> (n), 0.0f);
    fft.forward (x.data(), a.data());
    for (auto _ : state)
    {
        // acc is zeroed once, before the loop, so it keeps accumulating and no clearing is timed.
        fft.multiplyAccumulate (a.data(), a.data(), acc.data());
        benchmark::ClobberMemory();
    }
}

void BM_ComplexFft_ForwardReal (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::ComplexFft fft (n);
    const auto x = signal (n);
    std::vector<float> spec (static_cast<size_t> (n));
    for (auto _ : state)
    {
        fft.forwardReal (x.data(), spec.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

// RangeMultiplier must come before Range: it gives 256, 512, 1024, 2048 and 4096, where the
// default factor of 8 would leave out 1024 and 2048.
BENCHMARK (BM_RealFft_Forward)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_RealFft_Inverse)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_Fftw3f_Forward)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_Fftw3f_Inverse)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_RealFft_MultiplyAccumulate)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_ComplexFft_ForwardReal)->Arg (4096)->Arg (16384);
