/*
 * Turns one set of tone settings into thirteen filter sections and runs audio blocks through the
 * ones that are on, in place. update() fills the shared section tables, on flags and per-channel
 * coefficient copies; process() reads those flags and copies and carries the filter states from
 * block to block. Two channels go section by section, both channels together, while a single
 * channel goes through interleaved groups of up to four sections. Nothing here locks, so update(),
 * reset() and process() must not overlap.
 */
#include "dsp/PreampEq.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
PreampEq::PreampEq() noexcept
{
    // Designs from the default settings at 48000 Hz, so process() has valid coefficients even
    // before prepare().
    update (settings, true);
}

void PreampEq::prepare (double rate, int numChannels) noexcept
{
    // NaN and infinity also fall back to 48000.
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    channels = std::clamp (numChannels, 1, maxChannels);
    update (settings, true);
}

void PreampEq::update (const PreampEqSettings& s, bool resetState) noexcept
{
    // Keeps corner frequencies just under half the rate: 23520 Hz at 48000.
    const double fmax = 0.49 * sampleRate;
    // std::clamp would hand a NaN straight back, so NaN is caught first and becomes 10 Hz.
    const auto hz = [fmax] (double f) { return std::isnan (f) ? 10.0 : std::clamp (f, 10.0, fmax); };

    const auto cut = [&] (int first, bool highPass, bool on, double f, int slope) {
        const CutSections cs = designCutSections (highPass, hz (f), sampleRate, slope);
        for (int i = 0; i < 4; ++i)
        {
            // A cut owns four slots whatever its slope; those past cs.count get default
            // coefficients and stay off. The design is stored even when the cut is switched off.
            const bool used = i < cs.count;
            design[(std::size_t) (first + i)] = used ? cs.sections[i] : BiquadCoefs {};
            sectionOn[(std::size_t) (first + i)] = on && used;
        }
    };
    cut (firstHighPass, true, s.hpfOn, s.hpfHz, s.hpfSlope);
    cut (firstLowPass, false, s.lpfOn, s.lpfHz, s.lpfSlope);

    // The shelves take frequency as a fraction of Nyquist and a linear gain: 100 Hz at 48000 gives
    // 0.00417, and 6 dB gives about 1.995. The peak design below takes Hz and dB instead.
    design[lowShelf] = matchedLowShelf (2.0 * hz (s.lowShelfHz) / sampleRate, std::pow (10.0, s.lowShelfDb / 20.0));
    sectionOn[lowShelf] = s.lowShelfDb != 0.0;
    const double peakHz[3] = { s.peak1Hz, s.peak2Hz, s.peak3Hz };
    const double peakQ[3] = { s.peak1Q, s.peak2Q, s.peak3Q };
    const double peakDb[3] = { s.peak1Db, s.peak2Db, s.peak3Db };
    for (int b = 0; b < 3; ++b)
    {
        design[(std::size_t) (firstPeak + b)] = matchedPeakDb (hz (peakHz[b]), sampleRate, peakQ[b], peakDb[b]);
        // Only the third band has a switch; the first two are on whenever their gain is not zero.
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
    // The constructor and prepare() pass this very member as s, so here it may be assigned to
    // itself.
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
    // The indices are not checked; any which other than 0 reads s2.
    const auto& ch = run[(std::size_t) section][(std::size_t) channel];
    return which == 0 ? ch.s1 : ch.s2;
}

namespace
{
template <typename Section>
void finishSection (Section& ch, float s1, float s2) noexcept
{
    // One bad state clears both, so a NaN cannot circulate into the next block. Samples already
    // written in this block are left as they are.
    if (! std::isfinite (s1) || ! std::isfinite (s2))
        s1 = s2 = 0.0f;
    // Flushes decaying tails before they reach denormal range, where arithmetic can be very slow.
    ch.s1 = std::fabs (s1) < 1e-15f ? 0.0f : s1;
    ch.s2 = std::fabs (s2) < 1e-15f ? 0.0f : s2;
}

// A sections of one channel in a wavefront: at step t section k takes sample t - k, which
// section k - 1 finished a step before. Each section does the very operations of its own
// pass over the block, but the A recursions hide each other's latency.
template <int A, typename Section>
void cascade (Section* const* sec, float* x, int count) noexcept
{
    BiquadCoefs q[A];
    float s1[A], s2[A];
    for (int k = 0; k < A; ++k)
    {
        q[k] = sec[k]->c;
        s1[k] = sec[k]->s1;
        s2[k] = sec[k]->s2;
    }
    const auto step = [&] (int k, int i) {
        const double in = x[i];
        const double y = q[k].b0 * in + s1[k];
        // Needs the old s2, so it must run before the next line replaces it. Both use y in double,
        // before it is rounded for output.
        s1[k] = (float) (q[k].b1 * in - q[k].a1 * y + s2[k]);
        s2[k] = (float) (q[k].b2 * in - q[k].a2 * y);
        x[i] = (float) y;
    };
    int t = 0;
    // Ramp-in, with bounds checks because some sections have no sample yet. With A = 4 and count =
    // 100 it covers t = 0..2, the middle loop 3..99 and the last loop 100..102. A block shorter
    // than A - 1 is handled here entirely: count = 2 runs t = 0..4.
    for (; t < count + A - 1 && (t < A - 1 || t >= count); ++t)
        for (int k = 0; k < A; ++k)
            if (t - k >= 0 && t - k < count)
                step (k, t - k);
    for (; t < count; ++t)
        for (int k = 0; k < A; ++k)
            step (k, t - k);
    for (; t < count + A - 1; ++t)
        for (int k = 0; k < A; ++k)
            if (t - k >= 0 && t - k < count)
                step (k, t - k);
    for (int k = 0; k < A; ++k)
        finishSection (*sec[k], s1[k], s2[k]);
}
} // namespace

bool PreampEq::process (float* const* data, int numChannels, int numSamples) noexcept
{
    if (data == nullptr || numChannels < 0 || numSamples < 0)
        return false;
    // Channels beyond n are left untouched. All pointers in use are checked before filtering, so a
    // false return means no sample has changed.
    const int n = std::min (channels, numChannels);
    for (int c = 0; c < n; ++c)
        if (data[c] == nullptr)
            return false;

    if (n == 2)
    {
        for (int k = 0; k < numSections; ++k)
        {
            if (! sectionOn[(std::size_t) k])
                continue;
            auto& section = run[(std::size_t) k];
            // Both channels in one pass: two independent recursions hide each other's latency.
            const BiquadCoefs p = section[0].c, q = section[1].c;
            float l1 = section[0].s1, l2 = section[0].s2, r1 = section[1].s1, r2 = section[1].s2;
            float* xl = data[0];
            float* xr = data[1];
            for (int i = 0; i < numSamples; ++i)
            {
                // The same arithmetic as step in cascade(); change both together, or mono and
                // stereo will sound different.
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
            finishSection (section[0], l1, l2);
            finishSection (section[1], r1, r2);
        }
        return true;
    }
    // One channel at a time: the sections that are on, up to four in one wavefront.
    for (int c = 0; c < n; ++c)
    {
        std::array<ChannelSection*, numSections> on {};
        int count = 0;
        // Collected in ascending index order, which keeps the sections in the same order as the
        // stereo path.
        for (int k = 0; k < numSections; ++k)
            if (sectionOn[(std::size_t) k])
                on[(std::size_t) count++] = &run[(std::size_t) k][(std::size_t) c];
        float* x = data[c];
        // Each group finishes the whole block before the next one starts: six sections run as
        // four, then two. With none on, the samples pass unchanged.
        for (int first = 0; first < count; first += 4)
        {
            ChannelSection* const* group = on.data() + first;
            switch (std::min (4, count - first))
            {
                case 1: cascade<1> (group, x, numSamples); break;
                case 2: cascade<2> (group, x, numSamples); break;
                case 3: cascade<3> (group, x, numSamples); break;
                default: cascade<4> (group, x, numSamples); break;
            }
        }
    }
    return true;
}
} // namespace dsp
