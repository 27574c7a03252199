/*
 * Designs second-order filter sections, passes sets of them between two threads and runs them as a
 * cascade over audio blocks. BandMailbox carries the newest set across; BandRunner::takeOver
 * stores it as the goal, and process notices the difference and ramps the coefficients there.
 * Bands missing from a new set are steered to a flat section and dropped once they arrive. Filter
 * state lives in float between pieces and in double inside them, and a sample counter that runs on
 * across calls paces its clean-up.
 */
#include "rigplayer/ToneSections.h"

#include "rigplayer/BlockParts.h"

#include <algorithm>
#include <cmath>

namespace corvanel::rigplayer
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Estimates how many samples the section rings until it has fallen to a thousandth, from the
// radius r of its largest pole. Real poles give (sqrt(d) + |a1|) / 2, a complex pair sqrt(a2). For
// r = 0.99 the result is about 687 samples.
double decayLength(const Biquad& b, int hi)
{
    const double d = b.a1 * b.a1 - 4.0 * b.a2;
    const double r = d >= 0.0 ? (std::sqrt(d) + std::fabs(b.a1)) * 0.5 : std::sqrt(std::fabs(b.a2));
    // Written as a negation so that a NaN radius also ends here; a flat section has r = 0 and does
    // not ring.
    if (! (r > 0.0))
        return 0.0;
    // At a radius of 1 or more the ringing does not die away, so the longest allowed ramp is used.
    if (r < 1.0)
        return std::log(0.001) / std::log(r);
    return hi;
}
} // namespace

Biquad designBiquad(int type, double hz, double gainDb, double q, double sampleRate, double pivot) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Staying below half the sample rate keeps sin(w0), and with it alpha, above zero.
    hz = std::clamp(hz, 10.0, 0.49 * fs);
    q = std::clamp(q, 0.05, 20.0);
    // A is the square root of the linear gain, because the numerator and the denominator each
    // carry a part of it. At 0 dB A is 1, numerator and denominator match, and the signal passes
    // unchanged.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * hz / fs;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double sa = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
    case 0:
        b0 = A * ((A + 1) - (A - 1) * cw + sa);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - sa);
        a0 = (A + 1) + (A - 1) * cw + sa;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - sa;
        break;
    case 2:
    case 3:
        b0 = A * ((A + 1) + (A - 1) * cw + sa);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - sa);
        a0 = (A + 1) - (A - 1) * cw + sa;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - sa;
        break;
    default:
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
        break;
    }
    Biquad out { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    if (type == 3)
    {
        // Scaling the numerator moves the whole curve: with 6 dB of gain and a pivot of 0.5, the
        // lows end at -3 dB and the highs at +3 dB.
        const double lower = std::pow(10.0, -std::clamp(pivot, 0.0, 1.0) * gainDb / 20.0);
        out.b0 *= lower;
        out.b1 *= lower;
        out.b2 *= lower;
    }
    return out;
}

// Expects a single publishing thread. A set that was never taken is replaced by the newer one, and
// its slot becomes free again.
bool BandMailbox::publish(const BandSet& set) noexcept
{
    for (int s = 0; s < 4; ++s)
    {
        if (slots[s].busy.load(std::memory_order_acquire))
            continue;
        slots[s].set = set;
        // busy must be up before the index is exchanged. Raised afterwards, it could overwrite the
        // reader's release and leave the slot occupied for good. The exchange publishes the set's
        // contents, so a relaxed store is enough here.
        slots[s].busy.store(true, std::memory_order_relaxed);
        const int old = latestSlot.exchange(s, std::memory_order_acq_rel);
        if (old >= 0)
            slots[old].busy.store(false, std::memory_order_release);
        return true;
    }
    return false;
}

bool BandMailbox::take(BandSet& into) noexcept
{
    // Swapping in -1 claims the slot, so the publisher cannot get it back as its old one. busy is
    // dropped only after the copy, which keeps the publisher from writing into a set being read.
    const int s = latestSlot.exchange(-1, std::memory_order_acq_rel);
    if (s < 0)
        return false;
    into = slots[s].set;
    slots[s].busy.store(false, std::memory_order_release);
    return true;
}

void BandRunner::prepare(double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    clearState();
}

// Clears the filter memory and the flush pacing; coefficients and ramps under way are left alone.
void BandRunner::clearState() noexcept
{
    for (auto& b : bands)
        for (auto& ch : b.state)
            ch[0] = ch[1] = 0.0f;
    counter = 0;
}

void BandRunner::takeOver(const BandSet& set) noexcept
{
    const int count = std::clamp(set.count, 0, kMaxBands);
    for (int i = 0; i < count; ++i)
    {
        active.bands[i] = set.bands[i];
        // A band beyond the running ones has no earlier sound to ramp from, so it starts at its
        // target with empty state. Going from 3 to 5 bands starts bands 3 and 4 this way, while 0
        // to 2 ramp in process.
        if (i >= running)
        {
            Band& b = bands[i];
            b.target = b.previous = b.current = set.bands[i];
            b.position = b.length = 0;
            for (auto& ch : b.state)
                ch[0] = ch[1] = 0.0f;
        }
    }
    // Bands the new set lacks aim for a flat section and stop once they get there.
    for (int i = count; i < kMaxBands; ++i)
        active.bands[i] = Biquad {};
    active.count = count;
    // Never lowered here, because bands that are leaving must still be processed until their ramp
    // ends.
    running = std::max(running, count);
}

// The slower decaying of the two sections sets the length, within 64 to 2048 samples at 48 kHz and
// the same times at other rates.
int BandRunner::rampLength(const Biquad& from, const Biquad& to) const noexcept
{
    const int lo = std::max(1, static_cast<int>(sampleRate / 750.0));
    const int hi = std::max(lo, static_cast<int>(sampleRate * 2048.0 / 48000.0));
    const double t = std::max(decayLength(from, hi), decayLength(to, hi));
    return static_cast<int>(std::clamp(t, static_cast<double>(lo), static_cast<double>(hi)));
}

void BandRunner::flush(bool tiny) noexcept
{
    for (int i = 0; i < running; ++i)
        for (auto& ch : bands[i].state)
        {
            // One bad value would feed itself back through the recursion for ever, so both values
            // of that channel restart from zero.
            if (notFinite(ch[0]) || notFinite(ch[1]))
                ch[0] = ch[1] = 0.0f;
            // Values this small are inaudible; zeroing them stops a decaying tail from sinking
            // into slow denormal numbers.
            if (tiny)
                for (float& v : ch)
                    if (std::fabs(v) < 1e-15f)
                        v = 0.0f;
        }
}

// Valid only while no band is ramping, since it reads the target coefficients alone. Samples stay
// in double from band to band and are rounded to float once, after the last.
void BandRunner::steadyPiece(float* const* channels, int chans, int offset, int piece) noexcept
{
    // Sample by sample through the whole cascade: the recursions of neighbouring bands overlap.
    double q[kMaxBands][5];
    double st[kMaxBands][maxChannels][2];
    for (int i = 0; i < running; ++i)
    {
        const Biquad& b = bands[i].target;
        q[i][0] = b.b0, q[i][1] = b.b1, q[i][2] = b.b2, q[i][3] = b.a1, q[i][4] = b.a2;
        // Loads both channels even for mono, because the loop below always computes two; the store
        // at the end writes back just the channels in use.
        for (int c = 0; c < maxChannels; ++c)
            st[i][c][0] = bands[i].state[c][0], st[i][c][1] = bands[i].state[c][1];
    }
    float* x0 = channels[0] + offset;
    float* x1 = chans > 1 ? channels[1] + offset : nullptr;
    for (int k = 0; k < piece; ++k)
    {
        double v0 = x0[k], v1 = x1 != nullptr ? x1[k] : 0.0;
        for (int i = 0; i < running; ++i)
        {
            const double* c = q[i];
            double* s0 = st[i][0];
            double* s1 = st[i][1];
            const double in0 = v0, in1 = v1;
            const double y0 = c[0] * in0 + s0[0];
            const double y1 = c[0] * in1 + s1[0];
            // The first state value needs the old second one, so it has to be updated before that
            // is overwritten.
            s0[0] = c[1] * in0 - c[3] * y0 + s0[1];
            s1[0] = c[1] * in1 - c[3] * y1 + s1[1];
            s0[1] = c[2] * in0 - c[4] * y0;
            s1[1] = c[2] * in1 - c[4] * y1;
            v0 = y0;
            v1 = y1;
        }
        x0[k] = static_cast<float>(v0);
        if (x1 != nullptr)
            x1[k] = static_cast<float>(v1);
    }
    for (int i = 0; i < running; ++i)
        for (int c = 0; c < chans; ++c)
            bands[i].state[c][0] = static_cast<float>(st[i][c][0]), bands[i].state[c][1] = static_cast<float>(st[i][c][1]);
}

void BandRunner::process(float* const* channels, int numChannels, int n) noexcept
{
    if (running == 0 || n <= 0)
        return;
    const int chans = std::min(numChannels, maxChannels);
    for (int i = 0; i < running; ++i)
    {
        Band& b = bands[i];
        if (! (active.bands[i] == b.target))
        {
            // Starting from current rather than the old target lets a change in the middle of a
            // ramp continue without a jump.
            b.previous = b.current;
            b.target = active.bands[i];
            b.position = 0;
            b.length = rampLength(b.previous, b.target);
        }
    }

    int done = 0;
    while (done < n)
    {
        // Pieces end on the 64-sample grid, which runs on across calls: with counter at 40 and n =
        // 100 they are 24, 64 and 12 long.
        const int piece = std::min(n - done, 64 - counter);
        bool ramping = false;
        for (int i = 0; i < running; ++i)
            ramping = ramping || bands[i].position < bands[i].length;
        if (! ramping)
        {
            steadyPiece(channels, chans, done, piece);
            done += piece;
            counter += piece;
            if (counter >= 64)
            {
                counter = 0;
                flush(true);
            }
            continue;
        }
        for (int i = 0; i < running; ++i)
        {
            Band& b = bands[i];
            const bool ramping = b.position < b.length;
            // Both channels in one loop: two independent recursions keep the core busy.
            double s[maxChannels][2] = { { b.state[0][0], b.state[0][1] }, { b.state[1][0], b.state[1][1] } };
            float* x0 = channels[0] + done;
            float* x1 = chans > 1 ? channels[1] + done : nullptr;
            const auto run = [&](const Biquad& q, int k) {
                x0[k] = q.step(x0[k], s[0]);
                if (x1 != nullptr)
                    x1[k] = q.step(x1[k], s[1]);
            };
            if (ramping)
            {
                const double inv = 1.0 / b.length;
                for (int k = 0; k < piece; ++k)
                {
                    // The first sample is already one step along, and the cap holds the target
                    // when the ramp ends inside the piece.
                    const double t = std::min(1.0, (b.position + k + 1) * inv);
                    const Biquad q { b.previous.b0 + (b.target.b0 - b.previous.b0) * t, b.previous.b1 + (b.target.b1 - b.previous.b1) * t,
                                     b.previous.b2 + (b.target.b2 - b.previous.b2) * t, b.previous.a1 + (b.target.a1 - b.previous.a1) * t,
                                     b.previous.a2 + (b.target.a2 - b.previous.a2) * t };
                    run(q, k);
                }
            }
            else
            {
                const Biquad q = b.target;
                for (int k = 0; k < piece; ++k)
                    run(q, k);
            }
            for (int c = 0; c < chans; ++c)
            {
                b.state[c][0] = static_cast<float>(s[c][0]);
                b.state[c][1] = static_cast<float>(s[c][1]);
            }
            if (ramping)
            {
                b.position = std::min(b.position + piece, b.length);
                const double t = static_cast<double>(b.position) / b.length;
                const auto lerp = [t](double a, double z) { return a + (z - a) * t; };
                b.current = { lerp(b.previous.b0, b.target.b0), lerp(b.previous.b1, b.target.b1),
                              lerp(b.previous.b2, b.target.b2), lerp(b.previous.a1, b.target.a1),
                              lerp(b.previous.a2, b.target.a2) };
                // The interpolation may miss the target by a rounding error, so the exact
                // coefficients are copied.
                if (b.position >= b.length)
                    b.current = b.target;
            }
        }
        done += piece;
        counter += piece;
        if (counter >= 64)
        {
            counter = 0;
            flush(true);
        }
    }
    flush(false);

    // Drop bands at the end that have ramped out to flat.
    while (running > active.count)
    {
        Band& b = bands[running - 1];
        if (b.position < b.length || ! (b.target == Biquad {}))
            break;
        for (auto& ch : b.state)
            ch[0] = ch[1] = 0.0f;
        --running;
    }
}
} // namespace corvanel::rigplayer
