/*
 * Turns a decibel response into a short FIR filter and blends between measured responses.
 * responseToFir() flattens the curve outside the wanted range, samples it at the FFT bins, lets
 * minimumPhaseSpectrum() find the phase, and fades the impulse response out at its tap count. All
 * state is local, so calls do not depend on each other.
 */
#include "rigplayer/ResponseCurves.h"

#include "dsp/ComplexFft.h"

#include <algorithm>
#include <cmath>

namespace corvanel::rigplayer
{
namespace
{
constexpr int kFftSize = 8192;
constexpr int kTaps = 1024;
constexpr int kFadeStart = 768;
constexpr double kPi = 3.14159265358979323846;
} // namespace

std::vector<double> makeLogGrid(double lo, double hi, int count)
{
    // At least two points, so that n - 1 below is never zero.
    const int n = count >= 3 ? count : 2;
    std::vector<double> grid(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        grid[static_cast<size_t>(i)] = lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1));
    return grid;
}

std::vector<double> flattenOutside(const std::vector<double>& response, const std::vector<double>& grid, double lo, double hi)
{
    if (response.size() != grid.size())
        return response;
    if (lo > 0.0 && hi > 0.0 && lo >= hi)
        return std::vector<double>(grid.size(), 0.0);
    // Reached with lo at or above hi when one of them is not positive, as with 0 and 0: the curve
    // stays as it is.
    if (! (lo < hi) || grid.empty())
        return response;
    std::vector<double> out = response;
    const auto first = std::find_if(grid.begin(), grid.end(), [lo](double f) { return f >= lo; });
    if (first != grid.end())
    {
        const size_t k = static_cast<size_t>(first - grid.begin());
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k), out[k]);
    }
    size_t last = grid.size();
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] <= hi)
            last = i;
    if (last < grid.size())
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(last) + 1, out.end(), out[last]);
    return out;
}

void minimumPhaseSpectrum(std::vector<std::complex<float>>& spectrum, const std::vector<float>& magnitudes)
{
    const int n = kFftSize;
    spectrum.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        // The upper half mirrors the lower: bin 8191 takes magnitude 1. The floor of 1e-5, or -100
        // dB, keeps the logarithm finite.
        const int bin = i <= n / 2 ? i : n - i;
        const float m = bin < static_cast<int>(magnitudes.size()) ? magnitudes[static_cast<size_t>(bin)] : 0.0f;
        spectrum[static_cast<size_t>(i)] = std::log(std::max(m, 1e-5f));
    }
    // Real cepstrum, folded onto positive quefrencies, back to a log spectrum.
    dsp::fftRadix2(spectrum.data(), n, true);
    const float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
    {
        // Doubling the positive half and clearing the negative half makes the cepstrum causal,
        // which is what gives minimum phase; entries 0 and n/2 are their own mirror and count
        // once.
        float w = i == 0 || i == n / 2 ? 1.0f : i < n / 2 ? 2.0f : 0.0f;
        spectrum[static_cast<size_t>(i)] *= w * scale;
    }
    dsp::fftRadix2(spectrum.data(), n, false);
    for (auto& v : spectrum)
        v = std::exp(v);
}

std::vector<float> responseToFir(const std::vector<double>& response, const std::vector<double>& grid, double rate, double lo,
                                 double hi)
{
    if (response.size() < 2 || response.size() != grid.size() || ! (rate > 0.0))
        return {};
    const std::vector<double> flat = flattenOutside(response, grid, lo, hi);
    double largest = 0.0;
    for (double v : flat)
        largest = std::max(largest, std::fabs(v));
    // A curve that stays within 0.05 dB of zero needs no filter.
    if (! (largest >= 0.05))
        return {};

    std::vector<float> magnitudes(kFftSize / 2 + 1);
    for (int i = 0; i <= kFftSize / 2; ++i)
    {
        const double f = i * rate / kFftSize;
        double y;
        if (f <= grid.front())
            y = flat.front();
        else if (f >= grid.back())
            y = flat.back();
        else
        {
            // f lies strictly inside the grid here, so b is at least 1 and b - 1 is valid.
            const size_t b = static_cast<size_t>(std::lower_bound(grid.begin(), grid.end(), f) - grid.begin());
            const double fa = grid[b - 1], fb = grid[b];
            // Linear in log frequency: between 0 dB at 100 Hz and 6 dB at 400 Hz, 200 Hz gets 3
            // dB.
            y = fb > fa ? flat[b - 1] + (flat[b] - flat[b - 1]) * std::log(f / fa) / std::log(fb / fa) : flat[b - 1];
        }
        magnitudes[static_cast<size_t>(i)] = static_cast<float>(std::pow(10.0, y / 20.0));
    }
    std::vector<std::complex<float>> spectrum;
    minimumPhaseSpectrum(spectrum, magnitudes);
    dsp::fftRadix2(spectrum.data(), kFftSize, true);
    std::vector<float> taps(kTaps);
    for (int i = 0; i < kTaps; ++i)
    {
        // Half a cosine from 1 at tap 768 through 0.5 at tap 896 to almost 0 at tap 1023, so the
        // cut leaves no step.
        const double fade = i < kFadeStart ? 1.0 : 0.5 * (1.0 + std::cos(kPi * (i - kFadeStart) / (kTaps - kFadeStart)));
        taps[static_cast<size_t>(i)] = static_cast<float>(spectrum[static_cast<size_t>(i)].real() / kFftSize * fade);
    }
    return taps;
}

std::vector<double> interpolateResponse(const std::vector<std::vector<double>>& family, const std::vector<double>& positions,
                                        double x)
{
    if (family.empty())
        return {};
    if (family.size() != positions.size() || family.size() < 2 || ! (x > positions.front()))
        return family.front();
    if (x >= positions.back())
        return family.back();
    // For ascending positions this ends with x above positions[i - 1] and at most positions[i];
    // the checks above have dealt with both ends.
    size_t i = 1;
    while (i < positions.size() - 1 && ! (x <= positions[i]))
        ++i;
    const double gap = positions[i] - positions[i - 1];
    // Coinciding positions would divide by zero; the lower one is taken instead.
    const double c = gap > 1e-12 ? (x - positions[i - 1]) / gap : 0.0;
    const auto& a = family[i - 1];
    const auto& b = family[i];
    std::vector<double> out(std::min(a.size(), b.size()));
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = a[k] + c * (b[k] - a[k]);
    return out;
}
} // namespace corvanel::rigplayer
