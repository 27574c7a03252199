/*
 * Blends a clean copy of the dry input into the main signal, below a crossover frequency or, from
 * 20000 upwards, over the full band. For a block, writeDry stores the input in rings, setLane
 * picks the delay of each of two lanes, processLanes turns the delayed input into one clean signal
 * per channel in out, and mixInto adds that to the caller's buffers. Each step reads what the one
 * before left, so the order and the block length must match. Smoothed values are kept as the end
 * point of the last ramp, so the next block continues from there.
 */
#include "rigplayer/CleanBlend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanel::rigplayer
{
namespace
{
// Gives the value a ramp from current to target has after n samples. The ramp object is thrown
// away, so the caller must store the result to go on from it.
float smoothTo(float current, float target, int n, double rate)
{
    SmoothedGain g { current, target };
    return g.nextFor(n, rate);
}

void zero(std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); }
} // namespace

void CleanBlend::prepare(double rate, int newMaxBlock, int /*channels*/)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    maxBlock = std::max(1, newMaxBlock);
    // The longest lane delay, 2048 samples at 48 kHz and scaled with the rate so that it covers
    // the same time.
    ringLength = static_cast<int>(std::ceil(sampleRate * 2048.0 / 48000.0));
    // A power of two lets the mask wrap positions. The ring must hold the longest delay plus a
    // whole block: with blocks of 512 at 48 kHz that is 2561, so the size is 4096 and the mask
    // 4095.
    int size = 1;
    while (size < maxBlock + ringLength + 1)
        size <<= 1;
    mask = size - 1;
    for (auto& r : ring)
        r.assign(static_cast<size_t>(size), 0.0f);
    for (auto& l : lane)
        l.assign(static_cast<size_t>(maxBlock), 0.0f);
    for (auto& o : out)
        o.assign(static_cast<size_t>(maxBlock), 0.0f);
    scratch.assign(static_cast<size_t>(maxBlock), 0.0f);
    crossfadeLength = std::max(1, static_cast<int>(sampleRate * 0.01));
    reset();
}

void CleanBlend::reset() noexcept
{
    for (auto& r : ring)
        zero(r);
    for (auto& l : lane)
        zero(l);
    for (auto& o : out)
        zero(o);
    std::memset(apState, 0, sizeof(apState));
    for (auto& s : low)
        std::memset(s.ic, 0, sizeof(s.ic));
    for (auto& s : high)
        std::memset(s.ic, 0, sizeof(s.ic));
    for (auto& d : laneDelays)
        d.clear();
    for (auto& r : ringDelay)
        r = RingDelay {};
    writePos = 0;
    counter = 0;
}

// Clears the signal memory of one channel while the others keep sounding. The write position, lane
// delays and ramps are shared by the channels and stay as they are.
void CleanBlend::resetChannel(int c) noexcept
{
    if (! active || c < 0 || c >= maxChannels)
        return;
    zero(ring[c]);
    zero(out[c]);
    for (auto& laneState : apState)
        std::memset(laneState[c], 0, sizeof(laneState[c]));
    for (auto* set : { low, high })
        for (int s = 0; s < 2; ++s)
            set[s].ic[c][0] = set[s].ic[c][1] = 0.0f;
    for (auto& d : laneDelays)
        d.clearChannel(c);
}

// Begins silent: the wet share is 0 and the cutoff 1 Hz, from where mixInto fades in. forceParams
// makes the next processLanes take its gains and allpass coefficients at once instead of ramping
// from old ones.
void CleanBlend::start() noexcept
{
    active = true;
    wetShare = 0.0f;
    mainWeight = 1.0f;
    forceParams = true;
    cutoff = 1.0f;
    setCutoff(1.0f);
    reset();
    started = true;
}

// Designs both filter pairs as state variable sections with Butterworth damping. Two equal
// sections in series on each side form a fourth-order crossover whose low and high parts add up to
// a flat magnitude.
void CleanBlend::setCutoff(float hz) noexcept
{
    const double fc = std::clamp(static_cast<double>(hz), 1.0, 0.49 * sampleRate);
    const double g = std::tan(3.14159265358979323846 * fc / sampleRate);
    const double k = std::sqrt(2.0);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    for (int s = 0; s < 2; ++s)
    {
        low[s].a1 = high[s].a1 = a1;
        low[s].a2 = high[s].a2 = a2;
        low[s].a3 = high[s].a3 = a3;
        low[s].m0 = 0.0, low[s].m1 = 0.0, low[s].m2 = 1.0;
        high[s].m0 = 1.0, high[s].m1 = -k, high[s].m2 = -1.0;
    }
    // Keeps the requested value, not the clamped one, because mixInto compares it with its own
    // cutoff; otherwise a clamped request would be designed again for each piece.
    designedCutoff = hz;
}

void CleanBlend::writeDry(const float* const* dry, int numChannels, int n) noexcept
{
    if (mask == 0)
        return;
    // Absent channels are written as zeros, since the write position moves for all channels
    // together and old samples would otherwise be read later.
    for (int c = 0; c < maxChannels; ++c)
    {
        float* r = ring[c].data();
        const float* x = c < numChannels ? dry[c] : nullptr;
        for (int i = 0; i < n; ++i)
            r[(writePos + i) & mask] = x != nullptr ? x[i] : 0.0f;
    }
    writePos = (writePos + n) & mask;
}

// An audible lane that keeps its slot fades to a new delay; a lane that is silent or has changed
// slot jumps to it, and its gain and allpass values jump too.
void CleanBlend::setLane(int k, int slotId, int delay, bool audible) noexcept
{
    RingDelay& d = ringDelay[k];
    delay = std::clamp(delay, 0, ringLength);
    d.target = delay;
    if (slotId == d.lastSlot && audible)
    {
        // A fade in progress is not restarted. At 48 kHz it lasts 480 samples, so a change that
        // comes at position 256 waits until a later call finds the fade finished.
        if (d.position >= crossfadeLength && delay != d.current)
        {
            d.previous = d.current;
            d.current = delay;
            d.position = 0;
        }
    }
    else
    {
        laneForce[k] = true;
        d.current = d.previous = d.target;
        d.position = crossfadeLength;
    }
    d.lastSlot = slotId;
}

void CleanBlend::clearAllpass(int k) noexcept { std::memset(apState[k], 0, sizeof(apState[k])); }

void CleanBlend::processLanes(int numChannels, int n, const LaneMix& mix, const bool invert[2],
                              const float allpass[2][2]) noexcept
{
    n = std::min(n, maxBlock);
    if (n <= 0 || mask == 0)
        return;
    float gainStart[2], gainEnd[2], apStart[2][2], apEnd[2][2];
    for (int k = 0; k < 2; ++k)
    {
        const bool jump = forceParams || laneForce[k];
        // Polarity is part of the gain, so an inversion ramps through zero rather than flipping
        // the sign within one sample.
        const float gainTarget = level * (invert[k] ? -1.0f : 1.0f);
        gainStart[k] = jump ? gainTarget : laneGain[k];
        gainEnd[k] = jump ? gainTarget : smoothTo(laneGain[k], gainTarget, n, sampleRate);
        for (int j = 0; j < 2; ++j)
        {
            apStart[k][j] = jump ? allpass[k][j] : laneAllpass[k][j];
            apEnd[k][j] = jump ? allpass[k][j] : smoothTo(laneAllpass[k][j], allpass[k][j], n, sampleRate);
        }
        laneForce[k] = false;
    }

    const bool run[2] = { mix.runA, mix.runB };
    for (int c = 0; c < maxChannels; ++c)
    {
        if (c >= numChannels)
        {
            zero(out[c]);
            continue;
        }
        const float* r = ring[c].data();
        for (int k = 0; k < 2; ++k)
        {
            float* x = lane[k].data();
            if (! run[k])
            {
                std::fill(x, x + n, 0.0f);
                continue;
            }
            const RingDelay& d = ringDelay[k];
            for (int m = 0; m < n; ++m)
            {
                // writeDry has already moved the write position past this block, hence the minus
                // n. Negative positions wrap through the mask: write position 0, n 64, m 0 and
                // delay 100 give -164, which is index 3932 in a ring of 4096.
                const float now = r[(writePos - n + m - d.current) & mask];
                if (d.position + m < crossfadeLength)
                {
                    const float before = r[(writePos - n + m - d.previous) & mask];
                    x[m] = before + (now - before) * static_cast<float>(d.position + m + 1) / static_cast<float>(crossfadeLength);
                }
                else
                    x[m] = now;
            }
            laneDelays[k].process(c, x, n, scratch.data());
            for (int j = 0; j < 2; ++j)
            {
                float& x1 = apState[k][c][j][0];
                float& y1 = apState[k][c][j][1];
                // With a coefficient of 1 and equal states the allpass returns its input, so the
                // loop is skipped. Setting both states to the last sample lets a later ramp away
                // from 1 start without a jump.
                if (apStart[k][j] == 1.0f && apEnd[k][j] == 1.0f)
                {
                    x1 = y1 = x[n - 1];
                    continue;
                }
                const float step = (apEnd[k][j] - apStart[k][j]) / static_cast<float>(n);
                for (int m = 0; m < n; ++m)
                {
                    const float a = apStart[k][j] + step * static_cast<float>(m + 1);
                    const float in = x[m];
                    const float y = a * (in - y1) + x1;
                    x1 = in;
                    y1 = y;
                    x[m] = y;
                }
                if (notFinite(x1) || notFinite(y1))
                    x1 = y1 = 0.0f;
            }
            const float step = (gainEnd[k] - gainStart[k]) / static_cast<float>(n);
            for (int m = 0; m < n; ++m)
                x[m] *= gainStart[k] + step * static_cast<float>(m + 1);
        }
        combineLanes(out[c].data(), lane[0].data(), lane[1].data(), n, mix);
    }

    // Stored only after the channel loop, so that all channels use the same ramp start, fade
    // position and delay position.
    for (int k = 0; k < 2; ++k)
    {
        laneGain[k] = gainEnd[k];
        laneAllpass[k][0] = apEnd[k][0];
        laneAllpass[k][1] = apEnd[k][1];
        RingDelay& d = ringDelay[k];
        d.position = std::min(d.position + n, crossfadeLength);
        if (run[k])
            laneDelays[k].advance(n);
    }
    forceParams = false;
}

// Non-finite filter states are reset on each call, as they would otherwise feed back forever. With
// tiny set, values below 1e-15 also become zero, which keeps decaying states out of the slow
// denormal range.
void CleanBlend::cleanStates(bool tiny) noexcept
{
    for (Svf* set : { low, high })
        for (int s = 0; s < 2; ++s)
            for (auto& ch : set[s].ic)
            {
                if (notFinite(ch[0]) || notFinite(ch[1]))
                    ch[0] = ch[1] = 0.0f;
                if (tiny)
                    for (float& v : ch)
                        if (std::fabs(v) < 1e-15f)
                            v = 0.0f;
            }
}

void CleanBlend::mixInto(float* const* channels, int numChannels, int n) noexcept
{
    n = std::min(n, maxBlock);
    const int chans = std::min(numChannels, maxChannels);
    const float wanted = amount.load(std::memory_order_relaxed);
    const float crossover = crossoverHz.load(std::memory_order_relaxed);
    int done = 0;
    while (done < n)
    {
        // Pieces end where the counter reaches 64, and the counter carries over between calls. A
        // call of 100 samples runs 64 and 36, and the next one starts with at most 28.
        const int piece = std::min(n - done, 64 - counter);
        float wetTarget, cutoffTarget;
        // The order hides the crossover's phase shift. At 1 Hz the filtered sum is almost the main
        // signal, so the wet share fades in there and the cutoff rises only from a share of 0.95.
        // On the way out the cutoff falls to 1.5 Hz or less before the share starts to drop.
        if (wanted > 0.0f)
        {
            wetTarget = 1.0f;
            cutoffTarget = wetShare >= 0.95f && ! fullBand ? crossover : 1.0f;
        }
        else
        {
            cutoffTarget = 1.0f;
            wetTarget = cutoff <= 1.5f ? 0.0f : wetShare;
        }
        const float wetEnd = smoothTo(wetShare, wetTarget, piece, sampleRate);
        const float cleanEnd = smoothTo(cleanWeight, std::max(wanted, 0.0f), piece, sampleRate);
        const float mainEnd = smoothTo(mainWeight, 1.0f - std::max(wanted, 0.0f), piece, sampleRate);
        cutoff = smoothTo(cutoff, cutoffTarget, piece, sampleRate);
        if (cutoff != designedCutoff)
            setCutoff(cutoff);
        // Full band bypasses the filters, so their states go stale; clearing them at each change
        // keeps old signal out of the output.
        const bool nowFull = crossover >= 20000.0f;
        if (nowFull != fullBand)
        {
            fullBand = nowFull;
            for (Svf* set : { low, high })
                for (int s = 0; s < 2; ++s)
                    std::memset(set[s].ic, 0, sizeof(set[s].ic));
        }
        const bool allWet = wetShare == 1.0f && wetEnd == 1.0f;
        const float inv = 1.0f / static_cast<float>(piece);
        for (int c = 0; c < chans; ++c)
        {
            float* x = channels[c] + done;
            const float* clean = out[c].data() + done;
            for (int i = 0; i < piece; ++i)
            {
                const float t = static_cast<float>(i + 1) * inv;
                const float cw = cleanWeight + (cleanEnd - cleanWeight) * t;
                const float mw = mainWeight + (mainEnd - mainWeight) * t;
                const float main = x[i];
                // The weights head for a sum of 1: an amount of 0.25 leads to 0.25 clean and 0.75
                // main.
                float e = cw * clean[i] + mw * main;
                if (! fullBand)
                {
                    const auto run = [c](Svf& f, float in) {
                        const double ic1 = f.ic[c][0], ic2 = f.ic[c][1];
                        const double u3 = in - ic2;
                        const double u1 = f.a1 * ic1 + f.a2 * u3;
                        const double u2 = ic2 + f.a2 * ic1 + f.a3 * u3;
                        f.ic[c][0] = static_cast<float>(2.0 * u1 - ic1);
                        f.ic[c][1] = static_cast<float>(2.0 * u2 - ic2);
                        return static_cast<float>(f.m0 * in + f.m1 * u1 + f.m2 * u2);
                    };
                    // The low pair filters the blend and the high pair the untouched main signal,
                    // so above the crossover no clean signal is added.
                    e = run(low[1], run(low[0], e)) + run(high[1], run(high[0], main));
                }
                x[i] = allWet ? e : main + (e - main) * (wetShare + (wetEnd - wetShare) * t);
            }
        }
        wetShare = wetEnd;
        cleanWeight = cleanEnd;
        mainWeight = mainEnd;
        done += piece;
        counter += piece;
        if (counter >= 64)
        {
            counter = 0;
            cleanStates(true);
        }
    }
    cleanStates(false);
    // Once the fade-out has settled, the values snap to their exact rest state and the blend
    // switches itself off; start is needed to run it again.
    if (wanted <= 0.0f && std::fabs(wetShare) < 1e-9f && std::fabs(cleanWeight) < 1e-9f && std::fabs(mainWeight - 1.0f) < 1e-9f)
    {
        wetShare = 0.0f;
        cleanWeight = 0.0f;
        mainWeight = 1.0f;
        active = false;
        started = false;
    }
}
} // namespace corvanel::rigplayer
