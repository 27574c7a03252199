#include "dsp/PreampEq.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
PreampEq::PreampEq() noexcept
{
    update (settings, true);
}

void PreampEq::prepare (double rate, int numChannels) noexcept
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    channels = std::clamp (numChannels, 1, maxChannels);
    update (settings, true);
}

void PreampEq::update (const PreampEqSettings& s, bool resetState) noexcept
{
    const double fmax = 0.49 * sampleRate;
    const auto hz = [fmax] (double f) { return std::isnan (f) ? 10.0 : std::clamp (f, 10.0, fmax); };

    const auto cut = [&] (int first, bool highPass, bool on, double f, int slope) {
        const CutSections cs = designCutSections (highPass, hz (f), sampleRate, slope);
        for (int i = 0; i < 4; ++i)
        {
            const bool used = i < cs.count;
            design[(std::size_t) (first + i)] = used ? cs.sections[i] : BiquadCoefs {};
            sectionOn[(std::size_t) (first + i)] = on && used;
        }
    };
    cut (firstHighPass, true, s.hpfOn, s.hpfHz, s.hpfSlope);
    cut (firstLowPass, false, s.lpfOn, s.lpfHz, s.lpfSlope);

    design[lowShelf] = matchedLowShelf (2.0 * hz (s.lowShelfHz) / sampleRate, std::pow (10.0, s.lowShelfDb / 20.0));
    sectionOn[lowShelf] = s.lowShelfDb != 0.0;
    const double peakHz[3] = { s.peak1Hz, s.peak2Hz, s.peak3Hz };
    const double peakQ[3] = { s.peak1Q, s.peak2Q, s.peak3Q };
    const double peakDb[3] = { s.peak1Db, s.peak2Db, s.peak3Db };
    for (int b = 0; b < 3; ++b)
    {
        design[(std::size_t) (firstPeak + b)] = matchedPeakDb (hz (peakHz[b]), sampleRate, peakQ[b], peakDb[b]);
        sectionOn[(std::size_t) (firstPeak + b)] = peakDb[b] != 0.0 && (b < 2 || s.peak3On);
    }
    design[highShelf] = matchedHighShelf (2.0 * hz (s.highShelfHz) / sampleRate, std::pow (10.0, s.highShelfDb / 20.0));
    sectionOn[highShelf] = s.highShelfDb != 0.0;

    // A gain that does not design to finite coefficients leaves its section out rather than
    // poisoning the signal.
    for (int k = 0; k < numSections; ++k)
    {
        const auto& d = design[(std::size_t) k];
        if (! (std::isfinite (d.b0) && std::isfinite (d.b1) && std::isfinite (d.b2) && std::isfinite (d.a1)
               && std::isfinite (d.a2)))
        {
            design[(std::size_t) k] = BiquadCoefs {};
            sectionOn[(std::size_t) k] = false;
        }
        for (auto& ch : run[(std::size_t) k])
        {
            ch.c = design[(std::size_t) k];
            if (resetState)
                ch.s1 = ch.s2 = 0.0f;
        }
    }
    settings = s;
}

void PreampEq::reset() noexcept
{
    for (auto& section : run)
        for (auto& ch : section)
            ch.s1 = ch.s2 = 0.0f;
}

float PreampEq::state (int section, int channel, int which) const noexcept
{
    const auto& ch = run[(std::size_t) section][(std::size_t) channel];
    return which == 0 ? ch.s1 : ch.s2;
}

bool PreampEq::process (float* const* data, int numChannels, int numSamples) noexcept
{
    if (data == nullptr || numChannels < 0 || numSamples < 0)
        return false;
    const int n = std::min (channels, numChannels);
    for (int c = 0; c < n; ++c)
        if (data[c] == nullptr)
            return false;

    const auto finish = [] (ChannelSection& ch, float s1, float s2) {
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            s1 = s2 = 0.0f;
        ch.s1 = std::fabs (s1) < 1e-15f ? 0.0f : s1;
        ch.s2 = std::fabs (s2) < 1e-15f ? 0.0f : s2;
    };
    for (int k = 0; k < numSections; ++k)
    {
        if (! sectionOn[(std::size_t) k])
            continue;
        auto& section = run[(std::size_t) k];
        if (n == 2)
        {
            // Both channels in one pass: two independent recursions hide each other's latency.
            const BiquadCoefs p = section[0].c, q = section[1].c;
            float l1 = section[0].s1, l2 = section[0].s2, r1 = section[1].s1, r2 = section[1].s2;
            float* xl = data[0];
            float* xr = data[1];
            for (int i = 0; i < numSamples; ++i)
            {
                const double inL = xl[i], inR = xr[i];
                const double yl = p.b0 * inL + l1;
                const double yr = q.b0 * inR + r1;
                l1 = (float) (p.b1 * inL - p.a1 * yl + l2);
                r1 = (float) (q.b1 * inR - q.a1 * yr + r2);
                l2 = (float) (p.b2 * inL - p.a2 * yl);
                r2 = (float) (q.b2 * inR - q.a2 * yr);
                xl[i] = (float) yl;
                xr[i] = (float) yr;
            }
            finish (section[0], l1, l2);
            finish (section[1], r1, r2);
            continue;
        }
        for (int c = 0; c < n; ++c)
        {
            auto& ch = section[(std::size_t) c];
            const BiquadCoefs q = ch.c;
            float s1 = ch.s1, s2 = ch.s2;
            float* x = data[c];
            for (int i = 0; i < numSamples; ++i)
            {
                const double in = x[i];
                const double y = q.b0 * in + s1;
                s1 = (float) (q.b1 * in - q.a1 * y + s2);
                s2 = (float) (q.b2 * in - q.a2 * y);
                x[i] = (float) y;
            }
            finish (ch, s1, s2);
        }
    }
    return true;
}
} // namespace dsp
