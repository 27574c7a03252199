#include "processor/FilterHelpers.h"

#include <algorithm>
#include <cmath>

namespace dunmere
{
bool statesFinite (const SvfFilter& filter) noexcept
{
    for (int c = 0; c < filter.channels; ++c)
        if (! std::isfinite (filter.ic1[c]) || ! std::isfinite (filter.ic2[c]))
            return false;
    return true;
}

void CrossoverFilter::init (double sampleRate, int channels) noexcept
{
    for (auto& f : filters)
        f.init (sampleRate, channels);
}

void CrossoverFilter::setFrequency (float f) noexcept
{
    frequency = f;
    constexpr double q = 0.7071067811865476;
    filters[0].design (SvfFilter::lowPass, f, q, 0.0);
    filters[1].design (SvfFilter::lowPass, f, q, 0.0);
    filters[2].design (SvfFilter::highPass, f, q, 0.0);
    filters[3].design (SvfFilter::highPass, f, q, 0.0);
}

PhaserSettings PhaserSettings::fromParameters (const PhaserParameters& raw) noexcept
{
    auto finiteOr = [] (float v, double fallback) { return std::isfinite (v) ? (double) v : fallback; };
    PhaserSettings s;
    s.mix = std::clamp (finiteOr (raw.mix, 0.0), 0.0, 1.0);
    s.depth = std::clamp (finiteOr (raw.depth, 0.0), 0.0, 1.0);
    s.feedback = std::clamp (finiteOr (raw.feedback, 0.0), 0.0, 0.5);
    s.sixStages = raw.stages == 6 ? 1.0 : 0.0;
    s.rateHz = std::clamp (finiteOr (raw.rate, 0.05), 0.0, 8.0);
    return s;
}

void PhaserStage::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    smoothing = std::exp (-1.0 / (sampleRate * 0.02));
    rateSmoothing = std::exp (-1.0 / (sampleRate * 0.05));
}

void PhaserStage::reset (const PhaserParameters& raw) noexcept
{
    for (auto& channel : state)
        channel.fill (0.0);
    activeChannels = 0;
    phase = 0.0;
    settings = PhaserSettings::fromParameters (raw);
}

namespace
{
double feedbackFor (double mix, double feedback) noexcept
{
    return mix > 0.5 ? std::min (1.0 / (2.0 * mix + 1.0), feedback) : feedback;
}

void smoothTowards (double& current, double target, double factor) noexcept
{
    current = target + (current - target) * factor;
    if (std::fabs (current - target) <= 1.0e-9)
        current = target;
}
} // namespace

double PhaserStage::feedbackInUse() const noexcept { return feedbackFor (settings.mix, settings.feedback); }

bool PhaserStage::process (float* const* channels, int channelCount, int sampleCount, const PhaserParameters& raw) noexcept
{
    if (channelCount > 2 || sampleCount < 0 || channels == nullptr)
        return false;
    for (int c = 0; c < channelCount; ++c)
        if (channels[c] == nullptr)
            return false;
    if (sampleCount == 0)
        return true;
    channelCount = std::max (0, channelCount);

    for (int c = 0; c < 2; ++c)
        if ((c >= activeChannels && c < channelCount) || (c >= channelCount && c < activeChannels))
            state[(size_t) c].fill (0.0);
    activeChannels = channelCount;

    const auto target = PhaserSettings::fromParameters (raw);
    constexpr double twoPi = 6.283185307179586;
    constexpr double pi = 3.141592653589793;
    const double sweep = std::log2 (12.5) / 2.0;
    const double cutoffLimit = 0.45 * sampleRate;

    for (int i = 0; i < sampleCount; ++i)
    {
        smoothTowards (settings.mix, target.mix, smoothing);
        smoothTowards (settings.depth, target.depth, smoothing);
        smoothTowards (settings.feedback, target.feedback, smoothing);
        smoothTowards (settings.sixStages, target.sixStages, smoothing);
        smoothTowards (settings.rateHz, target.rateHz, rateSmoothing);

        const double fb = feedbackFor (settings.mix, settings.feedback);
        const double b = settings.sixStages;
        const double depth = std::clamp (settings.depth, 0.0, 1.0);

        for (int j = 0; j < channelCount; ++j)
        {
            double p = phase + (j == 1 ? 0.25 : 0.0);
            p -= std::floor (p);
            const double lfo = std::clamp (std::sin (twoPi * p), -1.0, 1.0);
            const double cutoff = std::min (707.1067811865476 * std::exp2 (lfo * depth * sweep), cutoffLimit);
            const double G = std::tan (pi * cutoff / sampleRate);
            const double H = G / (1.0 + G);
            const double P = 2.0 * H - 1.0, Q = 2.0 * (1.0 - H);

            auto& s = state[(size_t) j];
            double S = 0.0, S4 = 0.0;
            for (int k = 0; k < 6; ++k)
            {
                S = P * S + Q * s[(size_t) k];
                if (k == 3)
                    S4 = S;
            }
            const double P2 = P * P, P4 = P2 * P2, P6 = P4 * P2;
            const double x = channels[j][i];
            const double u = ((b * S + (1.0 - b) * S4) * fb + x) / (1.0 - (b * P6 + (1.0 - b) * P4) * fb);

            double in = u, y4 = 0.0;
            for (int k = 0; k < 6; ++k)
            {
                const double v = (in - s[(size_t) k]) * H;
                const double lp = s[(size_t) k] + v;
                s[(size_t) k] = lp + v;
                in = 2.0 * lp - in;
                if (k == 3)
                    y4 = in;
            }
            const double y = x + settings.mix * ((1.0 + fb) * ((1.0 - b) * y4 + b * in) - x);
            channels[j][i] = (float) y;
        }
        phase += settings.rateHz / sampleRate;
        phase -= std::floor (phase);
    }

    for (int c = 0; c < activeChannels; ++c)
        for (auto& v : state[(size_t) c])
            if (! std::isfinite (v) || std::fabs (v) < 1.0e-15)
                v = 0.0;
    return true;
}

void AnalyserStream::reset() noexcept
{
    written = lastSnapshotAt = 0;
    lastOrder = -1;
    snapshotReady.store (0);
}

void AnalyserStream::push (const float* data, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        ring[(size_t) (written++ & (ringSize - 1))] = data[i];
}

void AnalyserStream::pushSilence (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        ring[(size_t) (written++ & (ringSize - 1))] = 0.0f;
}

void AnalyserStream::takeSnapshot (int order, int hop) noexcept
{
    order = std::clamp (order, 0, 14);
    const std::uint64_t length = std::uint64_t (1) << order;
    if (written < length)
        return;
    if (order == lastOrder && written - lastSnapshotAt < (std::uint64_t) std::max (hop, 1))
        return;
    if (snapshotReady.load (std::memory_order_acquire) != 0)
        return;
    const auto start = (size_t) ((written - length) & (ringSize - 1));
    const auto first = std::min ((size_t) length, (size_t) ringSize - start);
    std::copy_n (ring.begin() + (std::ptrdiff_t) start, first, snapshot.begin());
    std::copy_n (ring.begin(), (size_t) length - first, snapshot.begin() + (std::ptrdiff_t) first);
    snapshotLength = (std::int32_t) length;
    snapshotOrder = order;
    snapshotNewSamples = (std::int32_t) std::min<std::uint64_t> (written - lastSnapshotAt, ringSize);
    lastSnapshotAt = written;
    lastOrder = order;
    snapshotReady.store (1, std::memory_order_release);
}

void fill63 (std::array<std::uint32_t, 63>& table, std::uint32_t value) noexcept { table.fill (value); }
} // namespace dunmere
