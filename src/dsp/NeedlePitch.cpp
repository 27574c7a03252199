/*
 * Estimates the pitch of one window of samples and turns frequencies and level histories into
 * tuner readings. detect() filters and decimates the window, removes its mean, gates on RMS level,
 * then searches a normalised autocorrelation for the period. It overwrites buffers sized by
 * prepare(), which the constructor already runs at 48 kHz, so one object can't serve two detect()
 * calls at once. The functions after it don't touch the detector and work on plain values or a
 * LevelHistory ring.
 */
#include "dsp/NeedlePitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp
{
namespace
{
// Lags go up to half of keptSamples, so 1536 is the highest index and one more entry is needed for
// lag 0.
constexpr int nsdfCapacity = 1537;
constexpr int refineCapacity = 768;
} // namespace

NeedlePitch::NeedlePitch()
{
    prepare (48000.0);
}

void NeedlePitch::prepare (double sessionRate)
{
    if (! (sessionRate > 0.0))
        return;
    rate = std::max (sessionRate, 8000.0);
    // Brings the kept rate near 12 kHz: 48000 gives 4, and 44100 also rounds to 4, for 11025 Hz.
    decimation = std::max (1, (int) std::lround (rate / 12000.0));

    // Fourth-order Butterworth at 1500 Hz as two sections.
    const double w0 = 2.0 * std::numbers::pi * 1500.0 / rate;
    lowpass[0] = rbjLowPass (w0, 1.0823922);
    lowpass[1] = rbjLowPass (w0, 2.61312592);

    decimated.resize (keptSamples);
    nsdf.resize (nsdfCapacity);
    energy.resize (keptSamples + 1);
    refine.resize (refineCapacity);
}

void NeedlePitch::setMinFrequency (double hz)
{
    minFrequency = std::clamp (std::isfinite (hz) ? hz : 20.0, 20.0, 400.0);
}

void NeedlePitch::setFloorDb (double floorDb)
{
    gateLevel = std::pow (10.0, floorDb / 20.0);
}

double NeedlePitch::nsdfAt (int lag, int n) const
{
    const float* x = decimated.data();
    double acc[4] = { 0, 0, 0, 0 };
    const int m = n - lag;
    int i = 0;
    for (; i + 4 <= m; i += 4)
        for (int j = 0; j < 4; ++j)
            acc[j] += (double) x[i + j + lag] * x[i + j];
    for (; i < m; ++i)
        acc[0] += (double) x[i + lag] * x[i];
    // energy holds running sums of squares, so the energies of the two overlapping stretches,
    // lag..n-1 and 0..n-lag-1, come from three lookups. It must have been filled for the same n
    // and the same mean-free samples. Near-silent overlap yields 0 instead of a division by almost
    // nothing.
    const double den = energy[(size_t) n] - energy[(size_t) lag] + energy[(size_t) (n - lag)];
    return den > 1e-12 ? 2.0 * (acc[0] + acc[1] + acc[2] + acc[3]) / den : 0.0;
}

namespace
{
// Offset of the vertex of the parabola through three neighbouring values, within one step.
double parabolicOffset (double left, double mid, double right)
{
    const double c = left - 2.0 * mid + right;
    if (std::abs (c) <= 1e-12)
        return 0.0;
    return std::clamp ((left - right) / (2.0 * c), -1.0, 1.0);
}
} // namespace

PitchReading NeedlePitch::detect (const float* samples, int count)
{
    if (samples == nullptr || count < decimation * 256 || decimated.empty())
        return {};

    // Decimate; the whole window is filtered afresh on every call.
    const int keptTotal = count / decimation;
    const int n = std::min (keptTotal, keptSamples);
    // Older samples still pass through the filters, which lets them settle, but aren't stored.
    // With 16384 samples and a factor of 4, 4096 are kept, the first 1024 are skipped and n is
    // 3072.
    const int firstKept = keptTotal - n;
    TunerSection sections[2] = { { lowpass[0] }, { lowpass[1] } };
    int kept = 0, phase = 0;
    for (int i = 0; i < count; ++i)
    {
        const double y = sections[1].tick (sections[0].tick (samples[i]));
        if (++phase == decimation)
        {
            phase = 0;
            if (kept >= firstKept)
                decimated[(size_t) (kept - firstKept)] = (float) y;
            ++kept;
        }
    }

    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += decimated[(size_t) i];
    const auto meanF = (float) (mean / n);
    double power = 0.0;
    energy[0] = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = decimated[(size_t) i] - meanF;
        decimated[(size_t) i] = x;
        power += (double) x * x;
        energy[(size_t) i + 1] = power;
    }
    // A NaN or infinity in the window reaches power through the sums, so this one test rejects it
    // along with windows below the gate.
    if (! std::isfinite (power) || std::sqrt (power / n) < gateLevel)
        return {};

    const double r = rate / decimation;
    const int minLag = std::max (2, (int) std::floor (r / 1600.0));
    const int maxLag = std::min (n / 2, (int) (r / minFrequency));
    if (! (minLag + 2 < maxLag))
        return {};

    nsdf[0] = 1.0f;
    for (int k = 1; k <= maxLag; ++k)
        nsdf[(size_t) k] = (float) nsdfAt (k, n);

    // The function starts at 1 for lag 0 and falls from there. Skipping to the first value at or
    // below zero keeps that initial lobe from being taken for a period.
    int k0 = 0;
    for (int k = 1; k <= maxLag; ++k)
        if (nsdf[(size_t) k] <= 0.0f)
        {
            k0 = k;
            break;
        }
    if (k0 == 0)
        return {};
    const int start = std::max (k0, minLag);

    // Reads both neighbours, so m must lie in 1..maxLag-1. On a flat top the first sample counts,
    // as the left test is strict and the right one isn't.
    auto isPeak = [this] (int m) { return nsdf[(size_t) m] > nsdf[(size_t) m - 1] && nsdf[(size_t) m] >= nsdf[(size_t) m + 1]; };
    float best = 0.0f;
    for (int m = start; m < maxLag; ++m)
        if (isPeak (m))
            best = std::max (best, nsdf[(size_t) m]);
    if (best <= 0.0f)
        return {};

    // The first peak near the tallest: a strong upper harmonic must not win over the fundamental.
    const auto threshold = (float) (0.9 * best);
    // The tallest peak itself passes the threshold, so the scan finds one. With peaks of 0.95 at
    // lag 100 and 0.97 at lag 200 the threshold is 0.873 and lag 100 wins, not the doubled period.
    int lag = start;
    for (int m = start; m < maxLag; ++m)
        if (isPeak (m) && nsdf[(size_t) m] >= threshold)
        {
            lag = m;
            break;
        }
    const double left = nsdf[(size_t) lag - 1], mid = nsdf[(size_t) lag], right = nsdf[(size_t) lag + 1];
    const double d = parabolicOffset (left, mid, right);
    const double v = std::min (1.0, mid - (left - right) * d / 4.0);
    // Too unclear to name a pitch, but the clarity is still reported.
    if (v < 0.85)
        return { 0.0f, (float) v };
    double w = lag + d;

    // Refine on the peak near a multiple of the period, where the relative error is smaller.
    const int periods = std::min (8, (int) (n / (2.0 * w)));
    if (periods > 1)
    {
        const int D = (int) std::lround (periods * w);
        const int E = std::max (2, (int) (w / 4.0));
        const int F = D - E - 1;
        const int values = 2 * E + 3;
        if (n - 1 >= D + E + 1 && F > 0 && values <= (int) refine.size())
        {
            for (int j = 0; j < values; ++j)
                refine[(size_t) j] = nsdfAt (F + j, n);
            // The search stays one entry inside the buffer at both ends, because the parabola
            // needs both neighbours.
            int g = 1;
            for (int j = 2; j <= 2 * E + 1; ++j)
                if (refine[(size_t) j] > refine[(size_t) g])
                    g = j;
            const double gl = refine[(size_t) g - 1], gm = refine[(size_t) g], gr = refine[(size_t) g + 1];
            // Without a true peak of comparable height, the single-period estimate stands.
            if (gm > gl && gm >= gr && gm > 0.75 * v)
                w = (F + g + parabolicOffset (gl, gm, gr)) / periods;
        }
    }

    return { (float) (r / w), (float) v };
}

NoteAndCents noteAndCents (float frequency, float reference)
{
    // For 450 Hz against 440, x is 69.389, which gives note 69 and +38.9 cents. Both arguments
    // must be positive; needleReading() sees to that.
    const float x = 12.0f * std::log2 (frequency / reference) + 69.0f;
    const float note = std::round (x);
    return { (std::int32_t) note, (x - note) * 100.0f };
}

NoteAndCents needleReading (float frequency, float reference)
{
    if (! (frequency > 0.0f))
        return {};
    return noteAndCents (frequency, reference > 0.0f ? reference : 440.0f);
}

int humFrequency (float frequency)
{
    if (! (frequency > 0.0f))
        return 0;
    for (const int mains : { 50, 60 })
        for (int j = 1; j <= 4; ++j)
            if (std::abs (1200.0f * std::log2 (frequency / (float) (mains * j))) <= 3.5f)
                return mains;
    return 0;
}

void LevelHistory::push (std::uint32_t timeMs, float levelDb, float frequency)
{
    // The first entry goes to index 0 and later ones follow in a ring, so indices below count are
    // filled and, once full, the oldest is overwritten.
    newest = count == 0 ? 0 : (newest + 1) % size;
    entries[newest] = { timeMs, levelDb, frequency };
    count = std::min (count + 1, size);
}

float levelRange (const LevelHistory& history, std::uint32_t fromMs, std::uint32_t nowMs)
{
    const std::uint32_t span = nowMs - fromMs;
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (int i = 0; i < std::clamp (history.count, 0, LevelHistory::size); ++i)
    {
        const auto& e = history.entries[i];
        // Unsigned subtraction keeps ages right when the millisecond counter wraps: time
        // 4294967200 seen at 100 is 196 ms old.
        if (nowMs - e.timeMs > span)
            continue;
        lo = any ? std::min (lo, e.levelDb) : e.levelDb;
        hi = any ? std::max (hi, e.levelDb) : e.levelDb;
        any = true;
    }
    return any ? hi - lo : -2000.0f;
}

double levelSlope (const LevelHistory& history, std::uint32_t spanMs, std::uint32_t nowMs)
{
    double st = 0, sy = 0, stt = 0, sty = 0;
    int n = 0;
    for (int i = 0; i < std::clamp (history.count, 0, LevelHistory::size); ++i)
    {
        const auto& e = history.entries[i];
        const std::uint32_t age = nowMs - e.timeMs;
        if (age >= spanMs)
            continue;
        // Time is measured back from now, in seconds, so an entry 250 ms old sits at -0.25 and a
        // rising level gives a positive slope.
        const double t = -(double) age / 1000.0;
        st += t;
        sy += e.levelDb;
        stt += t * t;
        sty += t * e.levelDb;
        ++n;
    }
    const double den = n * stt - st * st;
    if (n < 8 || ! (den > 0.0))
        return -1e9;
    return (n * sty - st * sy) / den;
}
} // namespace dsp
