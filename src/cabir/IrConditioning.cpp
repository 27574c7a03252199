/*
 * Reshapes an impulse response in place and measures the gain that levels it. conditionIr passes
 * one vector through trim, the two cuts and the inversion, so the cuts work on the already
 * shortened and faded samples. loudnessGain only reads its input and returns a factor, which the
 * caller has to apply.
 */
#include "cabir/IrConditioning.h"

#include "dsp/BiquadDesign.h"
#include "dsp/ComplexFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace cabir
{

bool IrSettings::sameAs(const IrSettings& o) const noexcept
{
    return trimOn == o.trimOn && juce::approximatelyEqual(lengthFraction, o.lengthFraction)
           && highPassOn == o.highPassOn && juce::approximatelyEqual(highPassHz, o.highPassHz)
           && highPassSlope == o.highPassSlope && lowPassOn == o.lowPassOn
           && juce::approximatelyEqual(lowPassHz, o.lowPassHz) && lowPassSlope == o.lowPassSlope
           && invert == o.invert;
}

int slopeForChoice(int choice) noexcept
{
    // Out-of-range choices take the nearest end: -1 gives 6, 9 gives 48.
    static constexpr int slopes[] = { 6, 12, 18, 24, 48 };
    return slopes[std::clamp(choice, 0, 4)];
}

void applySlopeFilter(bool highPass, float cutoffHz, int slope, double sampleRate, std::vector<float>& samples)
{
    // The negated comparison also catches a NaN rate; the samples then stay as they were.
    if (! std::isfinite(cutoffHz) || ! (sampleRate > 0.0))
        return;
    const dsp::CutSections cut = dsp::designCutSections(highPass, cutoffHz, sampleRate, slope);
    for (int k = 0; k < cut.count; ++k)
    {
        const dsp::BiquadCoefs& c = cut.sections[k];
        // The state starts at zero for each section, and each section filters the output of the
        // one before.
        float s1 = 0.0f, s2 = 0.0f;
        for (float& v : samples)
        {
            const double x = v;
            const double y = c.b0 * x + s1;
            s1 = float(c.b1 * x - c.a1 * y + s2);
            s2 = float(c.b2 * x - c.a2 * y);
            v = float(y);
        }
    }
}

namespace
{

void trim(std::vector<float>& samples, double sampleRate, float fraction)
{
    const long n = long(samples.size());
    // Keeps at least 64 samples, or all of a shorter IR. Of 48000 samples, fraction 0.25 keeps
    // 12000 and fraction 0 keeps 64.
    const long target = std::clamp(std::lround(double(fraction) * double(n)), std::min(n, 64L), n);
    samples.resize(size_t(target));
    if (target >= n)
        return;
    // A raised-cosine fade of 4 ms, but at most a quarter of what is left: 192 samples at 48 kHz,
    // or 16 when only 64 remain. The last factor is 0, so the cut end makes no step.
    const long fade = std::min(target / 4, std::lround(sampleRate * 0.004));
    for (long i = 0; i < fade; ++i)
        samples[size_t(target - fade + i)] *= float(0.5 + 0.5 * std::cos(juce::MathConstants<double>::pi * double(i + 1) / double(fade)));
}

} // namespace

void conditionIr(std::vector<float>& samples, double sampleRate, const IrSettings& s)
{
    if (s.trimOn)
        trim(samples, sampleRate, std::isfinite(s.lengthFraction) ? s.lengthFraction : 1.0f);
    if (s.highPassOn)
        applySlopeFilter(true, s.highPassHz, s.highPassSlope, sampleRate, samples);
    if (s.lowPassOn)
        applySlopeFilter(false, s.lowPassHz, s.lowPassSlope, sampleRate, samples);
    if (s.invert)
        for (float& v : samples)
            v = -v;
}

float loudnessGain(const std::vector<float>& ir, double rate, int mode)
{
    const bool bass = mode == bassLoudness;
    size_t L = std::min(ir.size(), size_t(std::max(0L, std::lround(rate))));
    if (! bass)
        L = std::min<size_t>(L, 1048576);
    int N = 256;
    // Pads with zeros to at least twice the length used: 48000 samples give N = 131072.
    while (size_t(N) < 2 * L && N < 2097152)
        N *= 2;

    std::vector<std::complex<float>> spectrum(static_cast<size_t>(N));
    for (size_t i = 0; i < L; ++i)
        spectrum[i] = ir[i];
    dsp::fftRadix2(spectrum.data(), N, false);

    double weighted = 0.0, weights = 0.0;
    // Bin 0 is left out, which also keeps 40 / f below from dividing by zero.
    const int last = bass ? N / 2 - 1 : N / 2;
    for (int k = 1; k <= last; ++k)
    {
        const double f = double(k) * rate / double(N);
        const double w = bass ? 1.0 / ((1.0 + std::pow(40.0 / f, 4.0)) * (1.0 + std::pow(f / 120.0, 4.0)))
                              : 1.0 / (1.0 + (f / 2000.0) * (f / 2000.0));
        weighted += w * double(std::norm(spectrum[size_t(k)]));
        weights += w;
    }
    const double M = weights > 0.0 ? weighted / weights : 0.0;
    // Negated so that NaN also ends in unity gain.
    if (! (M >= 1e-6))
        return 1.0f;
    // M is a power, hence the factor 10: M = 0.01 gives +20 dB, an amplitude factor of 10.
    const double gainDb = std::clamp(-10.0 * std::log10(M), -30.0, 30.0);
    return float(std::pow(10.0, gainDb / 20.0));
}

} // namespace cabir
