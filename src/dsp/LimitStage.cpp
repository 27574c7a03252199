/*
 * Limits peaks at a raised sample rate, with an optional soft-knee clipper in front and an
 * optional second, slower release. Each chunk is upsampled, its peak over the channels feeds a
 * sliding maximum, the maximum gives a gain in dB, and that gain multiplies the signal after a
 * look-ahead delay before downsampling. The window spans the delay, so the gain is already down
 * when a peak comes out. prepare() sizes the buffers and must succeed before process() does
 * anything; gains, windows and delay lines carry over between blocks until reset(). A separate
 * plain delay aligns other signals by a set length.
 */
#include "dsp/LimitStage.h"

#include "dsp/FastMath.h"
#include "dsp/SeriesKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dsp
{
namespace
{
double finiteOr (double v, double fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

// 10^(dB / 20) for the float gain: 2^round(x) from bits times the Taylor series of e^(f ln 2)
// to degree 10 (|f| <= 1/2, relative error near 1e-13), for the dB range a gain can reach.
float gainOfDb (double db) noexcept
{
    // The clamp keeps n within about 166 of 0, so n + 1023 is a normal exponent. For -20 dB, x is
    // -3.3219, n is -3 and the remainder -0.3219, so 0.8 * 2^-3 gives 0.1.
    const double x = std::clamp (db, -1000.0, 1000.0) * 0.16609640474436813; // log2(10) / 20
    const double n = std::floor (x + 0.5);
    const double y = (x - n) * 0.6931471805599453;
    const double p = fastmath::series::expSeries<10> (y);
    const double scale = std::bit_cast<double> ((std::uint64_t) ((std::int64_t) n + 1023) << 52);
    return (float) (p * scale);
}

typedef double Double4 __attribute__ ((vector_size (32)));
typedef std::int64_t Int4 __attribute__ ((vector_size (32)));

// gainOfDb lane by lane, four at a time, with the very same operations.
void gainsOfDb (float* dbInGainsOut, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Double4 db;
        for (int k = 0; k < 4; ++k)
            db[k] = (double) dbInGainsOut[i + k];
        Double4 x = db < -1000.0 ? Double4 {} - 1000.0 : (1000.0 < db ? Double4 {} + 1000.0 : db);
        x = x * 0.16609640474436813;
        Double4 rounded;
        Int4 whole;
        for (int k = 0; k < 4; ++k)
        {
            rounded[k] = std::floor (x[k] + 0.5);
            whole[k] = (std::int64_t) rounded[k];
        }
        const Double4 y = (x - rounded) * 0.6931471805599453;
        const Double4 p = fastmath::series::expSeries<10> (y);
        const Int4 scaleBits = (whole + 1023) << 52;
        Double4 scale;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        const Double4 g = p * scale;
        // An exact 0 dB gives exactly 1, as the cached conversion in processChunk() does. db still
        // holds the unclamped input here, because the array is overwritten in place.
        for (int k = 0; k < 4; ++k)
            dbInGainsOut[i + k] = db[k] == 0.0 ? 1.0f : (float) g[k];
    }
    for (; i < n; ++i)
        dbInGainsOut[i] = dbInGainsOut[i] == 0.0f ? 1.0f : gainOfDb ((double) dbInGainsOut[i]);
}

float linearToDb (float x) noexcept
{
    // The floor puts silence at -240 dB, so the ceiling comparison stays finite.
    return (float) (20.0 * fastmath::log10 (std::max ((double) x, 1e-12)));
}
} // namespace

void PeakWindow::size (int n)
{
    capacity = std::max (1, n);
    length = capacity;
    values.assign ((std::size_t) capacity, 0.0f);
    stamps.assign ((std::size_t) capacity, 0);
    recent.assign ((std::size_t) capacity, 0.0f);
    clear();
}

void PeakWindow::clear() noexcept
{
    head = tail = count = 0;
    now = 0;
    std::fill (recent.begin(), recent.end(), 0.0f);
    recentPos = 0;
    allNonNegative = true;
    stale = false;
    staleMax = 0.0f;
}

// The queue as the pushes of the last 'length' values would have left it.
void PeakWindow::rebuild() noexcept
{
    stale = false;
    // Fewer values than the window holds may have been pushed: with length 5 after 3 pushes, 3 are
    // replayed. Rewinding now by that number gives the values the stamps of their first pushes, so
    // they expire at the same time as before.
    const std::int64_t kept = std::min<std::int64_t> (now, std::min (length, capacity));
    const std::int64_t end = now;
    head = tail = count = 0;
    now = end - kept;
    for (std::int64_t k = kept; k > 0; --k)
    {
        int at = recentPos - (int) k;
        if (at < 0)
            at += capacity;
        append (recent[(std::size_t) at]);
    }
}

// Takes a fast block method when the values are 0 or more, and the queue otherwise. scratch must
// hold 3 * (length - 1 + n) floats, and maxOut must not overlap v, which is read again after
// maxOut is filled.
void PeakWindow::pushAll (const float* v, int n, float* maxOut, float* scratch) noexcept
{
    if (n <= 0)
        return;
    bool nonNegative = allNonNegative && length >= 1 && length <= capacity;
    // The test is also false for a NaN, which sends the whole call to the queue.
    for (int i = 0; i < n && nonNegative; ++i)
        nonNegative = v[i] >= 0.0f;
    if (! nonNegative)
    {
        if (stale)
            rebuild();
        pushQueued (v, n, maxOut);
        return;
    }
    // z: the last w - 1 values, then the new ones; the maximum of z[i .. i + w - 1] is that of
    // the suffix of i's block of w and of the prefix of the next block up to i + w - 1. The
    // values are 0 or more, so zeros stand in for values never pushed.
    const int w = length, total = w - 1 + n;
    float* z = scratch;
    float* suffix = scratch + total;
    float* prefix = scratch + 2 * total;
    for (int k = 0; k < w - 1; ++k)
    {
        int at = recentPos - (w - 1) + k;
        if (at < 0)
            at += capacity;
        z[k] = recent[(std::size_t) at];
    }
    std::copy_n (v, n, z + w - 1);
    for (int start = 0; start < total; start += w)
    {
        const int end = std::min (total, start + w);
        float m = z[start];
        for (int j = start; j < end; ++j)
            prefix[j] = m = std::max (m, z[j]);
        m = z[end - 1];
        for (int j = end - 1; j >= start; --j)
            suffix[j] = m = std::max (m, z[j]);
    }
    // With w = 3, past values 5 1 and new values 2 4 0, z is 5 1 2 4 0, suffix is 5 2 2 4 0 and
    // prefix is 5 5 5 4 4, so the maxima come out as 5, 4, 4.
    for (int i = 0; i < n; ++i)
        maxOut[i] = std::max (suffix[i], prefix[i + w - 1]);
    for (int i = 0; i < n; ++i)
    {
        recent[(std::size_t) recentPos] = v[i];
        recentPos = recentPos + 1 == capacity ? 0 : recentPos + 1;
    }
    now += n;
    // The queue has not seen these values. The next queued push rebuilds it from recent, and
    // staleMax keeps the newest maximum meanwhile.
    stale = true;
    staleMax = maxOut[n - 1];
}

// Keeps a ring of candidates that fall in value from head to tail, so the head is the window's
// maximum. Each value enters and leaves at most once, which keeps the average cost per sample
// constant. The queue must not be stale when this runs.
void PeakWindow::pushQueued (const float* v, int n, float* maxOut) noexcept
{
    float* vals = values.data();
    std::int64_t* st = stamps.data();
    int h = head, t = tail, c = count;
    std::int64_t at = now;
    const int cap = capacity;
    const std::int64_t len = length;
    for (int i = 0; i < n; ++i)
    {
        const float x = v[i];
        // With a length of 3 at stamp 5, entries stamped 2 or earlier leave and 3 and 4 stay
        // beside the new one.
        while (c > 0 && st[h] <= at - len)
        {
            h = h + 1 == cap ? 0 : h + 1;
            --c;
        }
        while (c > 0)
        {
            const int last = t == 0 ? cap - 1 : t - 1;
            // Smaller and equal older values go, since the new one outlasts them and is at least
            // as large.
            if (x < vals[last])
                break;
            t = last;
            --c;
        }
        vals[t] = x;
        st[t] = at;
        t = t + 1 == cap ? 0 : t + 1;
        ++c;
        ++at;
        maxOut[i] = vals[h];
        remember (x);
    }
    head = h;
    tail = t;
    count = c;
    now = at;
}


bool LimitStage::prepare (double fs, int maxBlockSize, int numChannels, const LimitConfig& config)
{
    // Cleared first, so a failed set-up leaves process() refusing to run.
    prepared = false;
    if (! std::isfinite (fs) || fs <= 0.0 || fs > 3000000.0 || config.tapsPerPhase < 4 || config.tapsPerPhase > 1024
        || ! std::isfinite (config.lookAheadMs) || config.lookAheadMs < 0.0 || numChannels < 1
        || numChannels > maxChannels || config.factor > 16 || maxBlockSize < 1)
        return false;
    // A factor below 2 still runs at 2. The 20 ms maximum look-ahead is 960 samples at 48000 Hz;
    // rates so low that it is a single sample are rejected.
    const int L = std::max (2, config.factor);
    const int maxLook = (int) std::ceil (0.02 * fs);
    if (maxLook <= 1)
        return false;
    if (! oversampler.prepare (L, numChannels, config.tapsPerPhase))
        return false;

    sampleRate = fs;
    channels = numChannels;
    tapsPerPhase = config.tapsPerPhase;
    factor = L;
    // Longer host blocks are not refused; process() cuts them into chunks of maxBlock.
    maxBlock = std::min (maxBlockSize, maxBlockLimit);

    work.assign ((std::size_t) channels, std::vector<float> ((std::size_t) L * (std::size_t) maxBlock, 0.0f));
    peaks.assign ((std::size_t) L * (std::size_t) maxBlock, 0.0f);
    gains.assign ((std::size_t) L * (std::size_t) maxBlock, 1.0f);
    workPtr.fill (nullptr);
    for (int c = 0; c < channels; ++c)
        workPtr[(std::size_t) c] = work[(std::size_t) c].data();
    lookAhead.lines.clear();
    lookAhead.resize (channels, L * maxLook);

    // One more than the longest delay, so that the window covers the sample leaving the delay line
    // as well as those still inside it.
    peakWindow.size (L * maxLook + 1);
    windowScratch.assign (3 * ((std::size_t) peakWindow.getCapacity() + (std::size_t) L * (std::size_t) maxBlock), 0.0f);
    holdLength = samplesForMs (70.0, fs, L);
    holdWindow.size (holdLength);
    reductionWindow.size (samplesForMs (20.0, fs, L));

    // At least 2 samples even for 0 ms. For 5 ms at 48000 Hz and a factor of 4 this is 240
    // samples, a raised delay of 960 and a window of 961.
    lookAheadSamples = std::min (maxLook, std::max (2, (int) std::lround (std::clamp (config.lookAheadMs, 0.0, 20.0) * 0.001 * fs)));
    for (auto& line : lookAhead.lines)
        line.delay = std::min (line.capacity, L * lookAheadSamples);
    peakWindow.setLength (std::min (peakWindow.getCapacity(), L * lookAheadSamples + 1));

    {
        Oversampler::Sizes sizes;
        Oversampler::sizes (L, channels, tapsPerPhase, sizes);
        const int upTaps = (tapsPerPhase + 3) & ~3;
        // The number of zero input samples after which restChunk() may skip the work: the taps of
        // both filters, counted at the input rate, plus the look-ahead and one spare sample.
        restLength = upTaps + lookAheadSamples + (int) ((sizes.prototype + L - 1) / L) + 1;
    }
    // A time constant of 2 ms, counted in raised samples.
    ceilingGlideCoef = std::exp (-1.0 / ((double) L * fs * 0.002));
    ceilingJump = true;
    // Needs factor and sampleRate set above, since the release coefficients depend on them.
    // ceilingJump makes the ceiling take effect without a glide.
    setSettings (settings);
    reset();
    prepared = true;
    return true;
}

void LimitStage::setReleaseTime (double ms, float& coef, double& effectiveMs) const noexcept
{
    const double L = factor;
    const double x = ms * 0.001 * sampleRate * L;
    // Never shorter than 8 input samples. At 48000 Hz with a factor of 4, 100 ms is 19200 raised
    // samples and a coefficient near 0.999948.
    coef = (float) std::exp (-1.0 / std::max (8.0 * L, x));
    // A very long release rounds to 1 in float, which would hold the reduction forever; the next
    // smaller float still lets it decay.
    if (! (coef < 1.0f))
        coef = std::nextafter (1.0f, 0.0f);
    effectiveMs = coef == 0.0f ? 0.0 : (-1.0 / std::log ((double) coef)) / (L * sampleRate * 0.001);
}

void LimitStage::setSettings (const LimitSettings& in) noexcept
{
    const LimitSettings defaults;
    // Works on a copy, because prepare() passes the settings member itself.
    LimitSettings s = in;
    s.ceilingDb = std::clamp (finiteOr (s.ceilingDb, defaults.ceilingDb), -200.0, 60.0);
    s.releaseMs = finiteOr (s.releaseMs, defaults.releaseMs);
    s.slowReleaseMs = finiteOr (s.slowReleaseMs, defaults.slowReleaseMs);
    s.clipOffsetDb = std::clamp (finiteOr (s.clipOffsetDb, defaults.clipOffsetDb), 0.0, 12.0);
    s.kneeDb = std::clamp (finiteOr (s.kneeDb, defaults.kneeDb), 0.0, 1.0);
    settings = s;

    targetCeilingDb = s.ceilingDb;
    if (ceilingJump || targetCeilingDb >= currentCeilingDb)
        currentCeilingDb = targetCeilingDb; // a raised ceiling jumps, a lowered one glides

    setReleaseTime (s.releaseMs, releaseCoef, releaseMsEffective);
    setReleaseTime (s.slowReleaseMs, slowReleaseCoef, slowReleaseMsEffective);

    // Switching the slow release on starts it from no reduction with empty windows, so old history
    // cannot pull the gain down.
    if (s.dualRelease && ! dualRelease)
    {
        holdWindow.clear();
        reductionWindow.clear();
        holdCount = 0;
        slowGainDb = 0.0f;
    }
    else if (! s.dualRelease && dualRelease)
        fastGainDb = std::min (fastGainDb, slowGainDb);
    // When the slow release is switched off, the fast gain has taken over the deeper of the two,
    // so the level does not jump up.
    dualRelease = s.dualRelease;

    clipEnabled = s.clipEnabled;
    clipOffsetDb = s.clipOffsetDb;
    kneeDb = s.kneeDb;
    targetClipCeilingDb = clipOffsetDb + targetCeilingDb;
    applyCeiling (currentCeilingDb);
}

void LimitStage::applyCeiling (double dB) noexcept
{
    clipCeilingDb = dB + clipOffsetDb;
    // none
    clipCeilingLin = (float) std::pow (10.0, clipCeilingDb / 20.0);
    // For a ceiling of 0 dB and a knee of 1 dB the half-width is about 0.109. A knee of 0 gives
    // width 0 and scale 0, which selects the hard clip and avoids a division by zero.
    kneeWidth = (float) ((1.0 - std::pow (10.0, -kneeDb / 20.0)) * clipCeilingLin);
    kneeScale = kneeWidth > 0.0f ? 0.25f / kneeWidth : 0.0f;
}

// Clears the signal history but keeps the settings. The cached dB and gain conversions may stay,
// as each depends on nothing but its own input.
void LimitStage::reset() noexcept
{
    oversampler.reset();
    for (auto& w : work)
        std::fill (w.begin(), w.end(), 0.0f);
    for (auto& line : lookAhead.lines)
        line.clear();
    peakWindow.clear();
    reductionWindow.clear();
    holdWindow.clear();
    holdCount = 0;
    fastGainDb = slowGainDb = 0.0f;
    stats = {};
    blockPeak = 0.0f;
    lastChannels = 0;
    // Everything is zero now, so silence right after a reset can rest without waiting for
    // restLength.
    silentRun = silentRunCap;
    workSilent = true;
    if (targetCeilingDb != currentCeilingDb)
    {
        currentCeilingDb = targetCeilingDb;
        applyCeiling (currentCeilingDb);
    }
    ceilingJump = true;
}

void LimitStage::glideCeiling() noexcept
{
    if (! (targetCeilingDb < currentCeilingDb))
        return;
    const double d = (currentCeilingDb - targetCeilingDb) * ceilingGlideCoef;
    // Snapping below 1e-9 dB ends the glide; until then processChunk() cannot take its plain path
    // and restChunk() cannot rest.
    currentCeilingDb = d < 1e-9 ? targetCeilingDb : targetCeilingDb + d;
    // The clip values are left behind while the clipper is off; setSettings() recomputes them when
    // it is switched on.
    if (clipEnabled)
        applyCeiling (currentCeilingDb);
}

bool LimitStage::process (float* const* data, int numChannels, int numSamples) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    if (numChannels > 0)
    {
        if (data == nullptr)
            return false;
        for (int c = 0; c < numChannels; ++c)
            if (data[c] == nullptr)
                return false;
    }

    // A block without channels only moves the ceiling glide: it is no change of channel
    // count, so the signal state (and a reset's ceiling jump) is left alone.
    if (numChannels > 0)
    {
        // History from another channel layout would not match, so it is dropped. lastChannels is
        // set afterwards because reset() zeroes it.
        if (lastChannels != 0 && lastChannels != numChannels)
            reset();
        lastChannels = numChannels;
    }
    // From the first block on, a lowered ceiling glides; before that, setSettings() applies it at
    // once.
    ceilingJump = false;

    if (numChannels == 0)
    {
        const std::int64_t steps = (std::int64_t) factor * numSamples;
        for (std::int64_t i = 0; i < steps && targetCeilingDb < currentCeilingDb; ++i)
            glideCeiling();
        if (clipEnabled)
            applyCeiling (currentCeilingDb);
        return true;
    }

    std::array<float*, maxChannels> chunk {};
    resting = true;
    for (int pos = 0; pos < numSamples; pos += maxBlock)
    {
        const int n = std::min (maxBlock, numSamples - pos);
        for (int c = 0; c < numChannels; ++c)
            chunk[(std::size_t) c] = data[c] + pos;
        if (! restChunk (chunk.data(), numChannels, n))
        {
            resting = false;
            processChunk (chunk.data(), numChannels, n);
        }
    }
    return true;
}

bool LimitStage::restChunk (float* const* data, int numChannels, int n) noexcept
{
    // Only exact +0 counts: every sum the filters form from it is +0 again, so the output
    // equals the input bit for bit.
    std::uint32_t any = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = data[c];
        for (int i = 0; i < n; ++i)
            any |= std::bit_cast<std::uint32_t> (x[i]);
    }
    if (any != 0)
    {
        silentRun = 0;
        return false;
    }
    // silentRun still excludes this chunk, so the required run of zeros lies wholly before it. Any
    // reduction or glide in progress keeps the stage running, because those states must go on
    // moving.
    const bool rest = restWhenSilent && silentRun >= restLength && fastGainDb == 0.0f && slowGainDb == 0.0f
                      && ! dualRelease && ! (targetCeilingDb < currentCeilingDb);
    silentRun = std::min (silentRunCap, silentRun + n);
    if (! rest)
        return false;
    // What running would leave behind: zero raised samples, the clipper's counters moved on.
    if (! workSilent)
    {
        for (auto& w : work)
            std::fill (w.begin(), w.end(), 0.0f);
        workSilent = true;
    }
    if (clipEnabled)
    {
        stats.examinedSamples += (std::int64_t) n * factor;
        stats.currentRun = 0;
    }
    return true;
}

void LimitStage::processChunk (float* const* data, int numChannels, int n) noexcept
{
    workSilent = false;
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = data[c];
        for (int i = 0; i < n; ++i)
        {
            // Infinite or NaN: the exponent is all ones.
            if ((std::bit_cast<std::uint32_t> (x[i]) & 0x7f800000u) == 0x7f800000u)
                x[i] = 0.0f;
            x[i] = std::clamp (x[i], -1000000.0f, 1000000.0f);
        }
    }

    // none
    oversampler.upsample (data, numChannels, n, workPtr.data());

    const int raised = n * factor;
    // The peak over the channels of every raised sample, ahead of the gain's recursion.
    float* peakOf = peaks.data();
    for (int j = 0; j < raised; ++j)
        peakOf[j] = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* w = workPtr[(std::size_t) c];
        // One peak for all channels gives them one gain, which preserves the balance between them.
        for (int j = 0; j < raised; ++j)
            peakOf[j] = std::max (peakOf[j], std::fabs (w[j]));
    }
    float* gainOf = gains.data();
    if (! clipEnabled && ! dualRelease && ! (targetCeilingDb < currentCeilingDb))
    {
        // The plain limiter with its ceiling at rest: the same steps as below, the window's
        // maxima first, the gain's recursion then in registers.
        float* windowMax = gainOf;
        peakWindow.pushAll (peakOf, raised, windowMax, windowScratch.data());
        float peakMax = blockPeak;
        for (int j = 0; j < raised; ++j)
            peakMax = std::max (peakMax, peakOf[j]);
        blockPeak = peakMax;
        const float ceiling = (float) currentCeilingDb, coef = releaseCoef;
        float fast = fastGainDb, seenMax = lastWindowMax, seenMaxDb = lastWindowMaxDb;
        bool reducing = false;
        for (int j = 0; j < raised; ++j)
        {
            const float m = windowMax[j];
            if (m != seenMax)
            {
                seenMax = m;
                seenMaxDb = linearToDb (m);
            }
            // A ceiling of -1 dB and a window maximum of +2 dB need -3 dB; a maximum below the
            // ceiling needs 0.
            const float need = std::min (0.0f, ceiling - seenMaxDb);
            // The reduction deepens at once and releases by shrinking in dB: -3 dB with a
            // coefficient of 0.999 becomes -2.997 when nothing more is needed.
            fast = std::min (coef * fast, need);
            // This overwrites windowMax[j], which shares the buffer, so the maximum has to be read
            // first.
            gainOf[j] = fast;
            reducing = reducing || fast != 0.0f;
        }
        // The gains of the applied dB values, as the cached conversion gives them.
        if (reducing)
            gainsOfDb (gainOf, raised);
        else
            std::fill_n (gainOf, raised, 1.0f);
        fastGainDb = fast;
        lastWindowMax = seenMax;
        lastWindowMaxDb = seenMaxDb;
        if (raised > 0)
        {
            lastAppliedDb = fast;
            lastGain = gainOf[raised - 1];
        }
    }
    else
    {
        for (int j = 0; j < raised; ++j)
        {
            // Runs before the sample is used, so both the clipper and the limiter see the same
            // ceiling.
            glideCeiling();

            float peak = peakOf[j];
            blockPeak = std::max (blockPeak, peak);

            if (clipEnabled)
            {
                ++stats.examinedSamples;
                const float cl = clipCeilingLin, w = kneeWidth;
                float g;
                if (! (w > 0.0f))
                    g = std::min (peak, cl);
                else if (peak <= cl - w)
                    g = peak;
                else if (peak < cl + w)
                {
                    // The parabola meets both neighbours: with cl = 1 and w = 0.1, a peak of 0.9
                    // stays 0.9, 1.0 becomes 0.975 and 1.1 becomes 1.0.
                    const float over = peak - (cl - w);
                    g = std::min (peak - over * over * kneeScale, cl);
                }
                else
                    g = cl;
                if (peak > g)
                {
                    // Scaling the whole frame by one factor lowers the loudest channel to g and
                    // keeps the channels in proportion.
                    const float scale = g / peak;
                    for (int c = 0; c < numChannels; ++c)
                        workPtr[(std::size_t) c][j] *= scale;
                    ++stats.clippedSamples;
                    ++stats.clippedSamples2;
                    // Consecutive clipped samples form one event, so three in a row count as one
                    // event with a run of 3.
                    if (stats.currentRun == 0)
                        ++stats.clipEvents;
                    ++stats.currentRun;
                    stats.longestRun = std::max (stats.longestRun, stats.currentRun);
                    const double r = g == cl ? 20.0 * fastmath::log10 (std::max ((double) peak, 1e-12)) - clipCeilingDb
                                             : 20.0 * fastmath::log10 (std::max ((double) peak, 1e-12))
                                                   - 20.0 * fastmath::log10 (std::max ((double) g, 1e-12));
                    stats.maxReductionDb = std::max (stats.maxReductionDb, (float) r);
                    // Bins are 0.1 dB wide: 0.25 dB lands in bin 2, and larger reductions than the
                    // table covers land in the last bin.
                    ++stats.histogram[(std::size_t) std::min (histogramBins - 1, std::max (0, (int) (r / 0.1)))];
                    // The limiter then reacts to the clipped level, not to the original peak.
                    peak = g;
                }
                else
                    stats.currentRun = 0;
            }

            peakWindow.push (peak);
            // The window's maximum and the applied gain hold still for long stretches: their
            // conversions are reused while they do.
            const float windowMax = peakWindow.max();
            if (windowMax != lastWindowMax)
            {
                lastWindowMax = windowMax;
                lastWindowMaxDb = linearToDb (windowMax);
            }
            const float need = std::min (0.0f, (float) currentCeilingDb - lastWindowMaxDb);
            fastGainDb = std::min (releaseCoef * fastGainDb, need);

            float applied = fastGainDb;
            if (dualRelease)
            {
                // The first window gives the deepest reduction of the last 20 ms, the second the
                // shallowest of those over 70 ms. A short peak therefore leaves a 0 in the hold
                // window and does not move the slow gain, while a reduction of 4 dB kept up
                // throughout yields -4.
                reductionWindow.push (-need);
                holdWindow.push (-reductionWindow.max());
                float holdTarget = holdWindow.max();
                if (holdCount < holdLength)
                    ++holdCount;
                // Until the hold window is full it cannot show a lasting reduction, so the slow
                // stage gets no target.
                if (holdCount < holdLength)
                    holdTarget = 0.0f;
                slowGainDb = std::min (slowGainDb * slowReleaseCoef, holdTarget);
                // The deeper reduction wins, so the slow release never weakens what the fast one
                // demands.
                applied = std::min (slowGainDb, fastGainDb);
            }

            if (applied != lastAppliedDb)
            {
                lastAppliedDb = applied;
                lastGain = applied == 0.0f ? 1.0f : gainOfDb ((double) applied);
            }
            gainOf[j] = lastGain;
        }
    }
    // The look-ahead delay and the gain, channel by channel.
    for (int c = 0; c < numChannels; ++c)
    {
        float* w = workPtr[(std::size_t) c];
        // The gains come from undelayed peaks, so the signal is delayed first and multiplied
        // afterwards.
        lookAhead.lines[(std::size_t) c].processBlock (w, w, raised);
        for (int j = 0; j < raised; ++j)
            w[j] *= gainOf[j];
    }


    oversampler.downsample (workPtr.data(), numChannels, n, data);

    // The release only approaches 0 dB. Flushing tiny values makes it exactly 0, which restChunk()
    // requires before it can rest.
    const auto clean = [] (float g) { return std::isfinite (g) && std::fabs (g) >= 1e-15f ? g : 0.0f; };
    fastGainDb = clean (fastGainDb);
    slowGainDb = clean (slowGainDb);
}

void LimitAlignDelay::prepare (int newLength, int numChannels)
{
    length = std::max (0, newLength);
    // A ring has at least one sample even for length 0, when process() copies straight through.
    rings.assign ((std::size_t) std::max (0, numChannels), std::vector<float> ((std::size_t) std::max (1, length), 0.0f));
    position = 0;
}

void LimitAlignDelay::process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples) noexcept
{
    if (inputs == nullptr || numChannels < 0 || numSamples <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = inputs[c];
        float* out = outputs != nullptr ? outputs[c] : nullptr;
        if (in == nullptr)
            continue;
        // Channels beyond the prepared ones pass undelayed.
        if (c >= (int) rings.size() || length <= 0)
        {
            if (out != nullptr && out != in)
                std::memcpy (out, in, sizeof (float) * (std::size_t) numSamples);
            continue;
        }
        float* ring = rings[(std::size_t) c].data();
        // The channels share one position, so each starts from it and it advances once, after the
        // loop.
        int p = position;
        for (int i = 0; i < numSamples; ++i)
        {
            // Reading the input before writing the output allows in and out to be the same buffer.
            // Without an output the ring is still fed.
            const float x = in[i];
            if (out != nullptr)
                out[i] = ring[p];
            ring[p] = x;
            if (++p == length)
                p = 0;
        }
    }
    // With length 4 and position 3, six samples lead to 9 % 4 = 1; the 64-bit sum cannot overflow.
    if (length > 0)
        position = (int) ((position + (std::int64_t) numSamples) % length);
}
} // namespace dsp
