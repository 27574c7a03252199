/*
 * Drives the reverb tank with seeded noise and compares its output, delay lines, gains and
 * counters with expected values; two last tests cover LinearSmoother and approximatelyEqual on
 * their own. The tests that process audio call setSampleRate first, which sizes the lines, then
 * settle, which puts the smoothers on their targets, and then processMono or processStereo.
 * Processing overwrites the buffers it is given, so an input that is needed again must be copied
 * beforehand. Several tests run two tanks side by side from equal state and expect exactly equal
 * floats, so both must see the same settings at the same sample.
 */
#include "dsp/ReverbTank.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace dsp;

namespace
{
// The same seed gives the same sequence within one build, which lets two tanks hear identical
// input. The values themselves depend on the standard library's distribution, so no test should
// count on a particular sample.
std::vector<float> noise (int n, float level, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Sums squares over the half-open range from..to, which must lie inside the vector. Casting the
// first factor makes the product a double, so long tails add up without float rounding.
double energy (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i)
        e += (double) v[i] * v[i];
    return e;
}

// Settings with no dry path, so the output is the tank alone.
ReverbTank::Settings wetOnly (float width = 1.0f, float freeze = 0.0f)
{
    // Room size and damping keep their defaults; a test that needs others changes them on the
    // returned copy.
    ReverbTank::Settings s;
    s.dryLevel = 0.0f;
    s.width = width;
    s.freezeMode = freeze;
    return s;
}

// A tank whose smoothers already sit at their targets.
void settle (ReverbTank& tank, const ReverbTank::Settings& s, double rate)
{
    // The order matters: the targets have to be those of s before the smoothers are reset onto
    // them. Otherwise the first block would still contain a ramp.
    tank.setSettings (s);
    tank.resetSmoothing (rate);
}

// Looks at the comb lines, each comb's filter memory and the allpass lines. Zero is not subnormal,
// so an emptied tank returns false; only nonzero values below about 1.18e-38 count.
bool anySubnormal (const ReverbTank& tank)
{
    for (const auto& bank : tank.combs)
        for (const auto& c : bank)
        {
            if (std::fpclassify (c.last) == FP_SUBNORMAL)
                return true;
            for (float v : c.buffer)
                if (std::fpclassify (v) == FP_SUBNORMAL)
                    return true;
        }
    for (const auto& chain : tank.allpasses)
        for (const auto& a : chain)
            for (float v : a.buffer)
                if (std::fpclassify (v) == FP_SUBNORMAL)
                    return true;
    return false;
}

// Compares by value, so -0.0 passes as zero while a NaN counts as not zero.
bool allLinesZero (const ReverbTank& tank)
{
    for (const auto& bank : tank.combs)
        for (const auto& c : bank)
        {
            if (c.last != 0.0f)
                return false;
            for (float v : c.buffer)
                if (v != 0.0f)
                    return false;
        }
    for (const auto& chain : tank.allpasses)
        for (const auto& a : chain)
            for (float v : a.buffer)
                if (v != 0.0f)
                    return false;
    return true;
}
} // namespace

TEST (ReverbTank, LinesFollowTheTuningTableAtEveryRate)
{
    // Each length is rate * tuning / 44100, rounded down. The first comb's tuning is 1116, and
    // 48000 * 1116 / 44100 = 1214.7 gives 1214. Its right-hand partner is 23 longer: 48000 * 1139
    // / 44100 = 1239.7 gives 1239.
    const int left48[] = { 1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760 };
    ReverbTank tank;
    ASSERT_TRUE (tank.setSampleRate (48000.0));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ ((int) tank.combs[0][(std::size_t) i].buffer.size(), left48[i]) << "comb " << i;
    EXPECT_EQ (tank.combs[1][0].buffer.size(), 1239u);
    EXPECT_EQ (tank.allpasses[0][0].buffer.size(), 605u);
    EXPECT_EQ (tank.allpasses[1][3].buffer.size(), 269u);

    // Integer arithmetic on the truncated rate, never shorter than one sample.
    for (double rate : { 1000.0, 1000.9, 22050.0, 44100.0, 88200.0, 96000.0, 192000.0, 768000.0 })
    {
        ASSERT_TRUE (tank.setSampleRate (rate)) << rate;
        EXPECT_TRUE (tank.isReady());
        // The rate loses its fraction before the multiplication, so 1000.9 must give the same
        // lengths as 1000.0.
        const long long r = (long long) rate;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int spread = ch == 0 ? 0 : 23;
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ ((long long) tank.combs[(std::size_t) ch][(std::size_t) i].buffer.size(),
                           r * (ReverbTank::combTunings[(std::size_t) i] + spread) / 44100)
                    << rate << " comb " << ch << "/" << i;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ ((long long) tank.allpasses[(std::size_t) ch][(std::size_t) i].buffer.size(),
                           r * (ReverbTank::allpassTunings[(std::size_t) i] + spread) / 44100)
                    << rate << " allpass " << ch << "/" << i;
        }
        if (rate == 44100.0)
        {
            // At 44100 Hz the rate cancels out, so the length is the tuning plus the spread: 1617
            // + 23.
            EXPECT_EQ (tank.combs[1][7].buffer.size(), 1640u);
        }
    }
    // 1000 * 23 / 44100 is 0.52 and would round down to an empty line; the lower bound lifts it to
    // 1.
    EXPECT_EQ (ReverbTank::lineLength (1000.0, 23), 1);
}

TEST (ReverbTank, RejectedRateLeavesTankNotReadyAndLinesUntouched)
{
    ReverbTank tank;
    EXPECT_FALSE (tank.isReady());
    ASSERT_TRUE (tank.setSampleRate (48000.0));
    // 2000 samples are more than the 1475 of comb 3 at this rate, so its line has been written
    // from end to end. A line that was cleared or resized by a rejected rate would then differ
    // from the copy.
    auto in = noise (2000, 0.5f);
    settle (tank, wetOnly(), 48000.0);
    tank.processMono (in.data(), (int) in.size());
    const auto before = tank.combs[0][3].buffer;

    // 999.0 and 768000.5 lie just outside the accepted range of 1000 to 768000. The second shows
    // that the limit applies to the rate before its fraction is dropped. No good rate is set in
    // between, so the tank has to stay not ready throughout the loop.
    for (double bad : { 999.0, 768000.5, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity() })
    {
        EXPECT_FALSE (tank.setSampleRate (bad)) << bad;
        EXPECT_FALSE (tank.isReady());
        EXPECT_EQ (tank.getSampleRate(), 48000.0);
        EXPECT_EQ (tank.combs[0][3].buffer, before);
    }
}

TEST (ReverbTank, FreezeHoldsTheTailAndShutsTheInput)
{
    const double rate = 44100.0;
    const int n = 44100;
    ReverbTank a, b;
    for (auto* t : { &a, &b })
    {
        ASSERT_TRUE (t->setSampleRate (rate));
        settle (*t, wetOnly (1.0f), rate);
    }
    // Both tanks get copies of one burst, because processing replaces the input. Equal output
    // afterwards shows that they enter the freeze from the same state.
    auto burstL = noise (n / 2, 0.5f, 3), burstR = noise (n / 2, 0.5f, 4);
    auto burstL2 = burstL, burstR2 = burstR;
    a.processStereo (burstL.data(), burstR.data(), n / 2);
    b.processStereo (burstL2.data(), burstR2.data(), n / 2);
    EXPECT_EQ (burstL, burstL2);

    a.setSettings (wetOnly (1.0f, 1.0f));
    b.setSettings (wetOnly (1.0f, 1.0f));
    // The input gain drops to zero at once instead of ramping, so not even the first frozen sample
    // lets new sound in.
    EXPECT_EQ (a.inputGain, 0.0f);

    // Four seconds frozen: one tank hears silence, the other loud noise.
    const int frozen = 4 * n;
    std::vector<float> silentL ((std::size_t) frozen), silentR ((std::size_t) frozen);
    auto loudL = noise (frozen, 1.0f, 5), loudR = noise (frozen, 1.0f, 6);
    a.processStereo (silentL.data(), silentR.data(), frozen);
    b.processStereo (loudL.data(), loudR.data(), frozen);
    // Exact equality is possible because the dry level is zero as well: the loud input has no way
    // to the output, neither through the lines nor past them.
    EXPECT_EQ (silentL, loudL);
    EXPECT_EQ (silentR, loudR);

    // No damping, feedback 1: the level after four seconds is still that of the first second.
    const double first = energy (silentL, (std::size_t) n / 10, (std::size_t) n);
    // Both windows leave out the first 4410 samples of their second, which keeps the start of the
    // freeze, where the smoothers still move, out of the measurement. Each spans 39690 samples, so
    // the two sums compare directly.
    const double last = energy (silentL, (std::size_t) (frozen - n + n / 10), (std::size_t) frozen);
    ASSERT_GT (first, 0.0);
    EXPECT_NEAR (last / first, 1.0, 0.1);
    // next() advances the smoother, so these reads come after all processing.
    EXPECT_EQ (a.damping.next(), 0.0f);
    EXPECT_EQ (a.feedback.next(), 1.0f);
}

TEST (ReverbTank, WidthSetsTheCrossMix)
{
    const double rate = 48000.0;
    const int n = 4800;
    const auto in = noise (n, 0.5f, 7);

    // Width 1: a channel hears only its own bank; the left bank is the mono tank.
    {
        ReverbTank mono, stereo;
        for (auto* t : { &mono, &stereo })
        {
            ASSERT_TRUE (t->setSampleRate (rate));
            settle (*t, wetOnly (1.0f), rate);
        }
        // With no cross gain, nothing of the right bank reaches the left output.
        EXPECT_EQ (stereo.wetGain2.target, 0.0f);
        auto m = in, l = in;
        // The tank is fed the sum of both inputs. A silent right channel makes that sum equal to
        // the mono input, so the left bank receives the same samples in both tanks.
        std::vector<float> r ((std::size_t) n, 0.0f);
        mono.processMono (m.data(), n);
        stereo.processStereo (l.data(), r.data(), n);
        EXPECT_EQ (m, l);
        // The banks have different line lengths, so equal outputs here would mean that the right
        // channel carries the left bank.
        EXPECT_NE (l, r);
    }
    // Width 0: both outputs carry the same mix of the two banks.
    {
        ReverbTank tank;
        ASSERT_TRUE (tank.setSampleRate (rate));
        settle (tank, wetOnly (0.0f), rate);
        auto l = in;
        auto r = noise (n, 0.5f, 8);
        tank.processStereo (l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (l[(std::size_t) i], r[(std::size_t) i], 1e-6f) << i;
        // Guards against a pass on silence, since two zero outputs would also match.
        EXPECT_GT (energy (l, 0, (std::size_t) n), 0.0);
    }
}

TEST (ReverbTank, SettingsMapOntoSmootherTargets)
{
    ReverbTank tank;
    // No sample rate is set here: targets can be mapped before the lines have been sized.
    ReverbTank::Settings s;
    s.roomSize = 0.25f;
    s.damping = 0.5f;
    s.wetLevel = 0.2f;
    s.dryLevel = 0.3f;
    s.width = 0.5f;
    tank.setSettings (s);
    EXPECT_FLOAT_EQ (tank.dryGain.target, 0.6f);
    // The two wet gains add up to 0.6, three times the wet level, and width 0.5 splits them three
    // to one. Width 1 would leave the second at 0, and width 0 would make both equal.
    EXPECT_FLOAT_EQ (tank.wetGain1.target, 0.45f);
    EXPECT_FLOAT_EQ (tank.wetGain2.target, 0.15f);
    EXPECT_FLOAT_EQ (tank.damping.target, 0.2f);
    EXPECT_FLOAT_EQ (tank.feedback.target, 0.77f);
    EXPECT_EQ (tank.inputGain, 0.015f);
    // The ramp length is present before any rate is known; 441 steps last 10 ms at 44100 Hz.
    EXPECT_EQ (tank.dryGain.rampSteps, 441);
}

TEST (ReverbTank, LoudThenSilentTailNeverHoldsDenormalsAndEndsInExactZero)
{
    const double rate = 48000.0;
    ReverbTank tank;
    ASSERT_TRUE (tank.setSampleRate (rate));
    ReverbTank::Settings s = wetOnly();
    s.roomSize = 1.0f; // the longest tail
    s.damping = 0.0f;
    settle (tank, s, rate);

    auto l = noise (9600, 1.0f, 9), r = noise (9600, 1.0f, 10);
    tank.processStereo (l.data(), r.data(), 9600);

    std::vector<float> zl (4800), zr (4800);
    bool sawSubnormal = false;
    // Stops as soon as the lines are empty. 1500 blocks of 4800 samples are the 150 s limit at 48
    // kHz.
    for (int block = 0; block < 1500 && ! allLinesZero (tank); ++block) // up to 150 s
    {
        // The previous block left its tail in these buffers, so they are cleared to keep the tank
        // from hearing its own output as input.
        std::fill (zl.begin(), zl.end(), 0.0f);
        std::fill (zr.begin(), zr.end(), 0.0f);
        // Only the processing call sits inside the guard; filling the buffers and scanning the
        // lines stay outside it.
        QV_EXPECT_REALTIME_SAFE (tank.processStereo (zl.data(), zr.data(), 4800));
        // The lines are scanned at block ends, and no longer once a subnormal has been found.
        sawSubnormal = sawSubnormal || anySubnormal (tank);
    }
    EXPECT_FALSE (sawSubnormal);
    // The loop also ends when the blocks run out, so reaching zero has to be checked separately.
    EXPECT_TRUE (allLinesZero (tank));
}

// The tank runs whole stretches at a time; a tank stepped sample by sample through the lines'
// own tick() must give the same bits, whatever the block sizes, the rate (short lines at low
// rates) and moving settings.
TEST (ReverbTank, BlocksMatchSampleBySampleTicksBitForBit)
{
    struct Case
    {
        double rate;
        bool stereo;
    };
    const Case cases[] = { { 48000.0, true }, { 48000.0, false }, { 1000.0, true }, { 1000.0, false }, { 96000.0, true } };
    // The sizes are used in turn. At 1000 Hz the shortest allpass is 5 samples long (1000 * 225 /
    // 44100 = 5.1), so a block of 1000 wraps it 200 times, while a block of 1 never covers a whole
    // line.
    const int blockSizes[] = { 64, 1, 37, 1000, 256, 5 };
    for (const auto& c : cases)
    {
        ReverbTank tank, reference;
        for (auto* t : { &tank, &reference })
        {
            ASSERT_TRUE (t->setSampleRate (c.rate));
            settle (*t, ReverbTank::Settings {}, c.rate);
        }
        auto left = noise (12000, 0.5f, 11), right = noise (12000, 0.5f, 12);
        auto refLeft = left, refRight = right;
        int pos = 0;
        for (int block = 0; pos < (int) left.size(); ++block)
        {
            // Hits blocks 3, 10, 17 and so on up to 45 of the 52 blocks. Freeze goes on at 10 and
            // 31 and off again at 17 and 38, so both directions are covered. Both tanks change at
            // the same block edge and start their ramps on the same sample.
            if (block % 7 == 3)
            {
                ReverbTank::Settings s;
                s.roomSize = 0.1f * (float) (block % 10);
                s.damping = 0.9f - 0.1f * (float) (block % 9);
                s.width = block % 2 ? 0.2f : 1.0f;
                s.freezeMode = block % 21 == 10 ? 1.0f : 0.0f;
                tank.setSettings (s);
                reference.setSettings (s);
            }
            // Shortens the last block: 11006 samples are done before block 51, which leaves 994 of
            // its 1000.
            const int n = std::min (blockSizes[block % 6], (int) left.size() - pos);
            if (c.stereo)
                QV_EXPECT_REALTIME_SAFE (tank.processStereo (left.data() + pos, right.data() + pos, n));
            else
                QV_EXPECT_REALTIME_SAFE (tank.processMono (left.data() + pos, n));
            for (int i = pos; i < pos + n; ++i)
            {
                auto& r = reference;
                // Each smoother in use steps once per sample. A second or a skipped call would
                // shift its ramp against the tank's and break the equality.
                const float d = r.damping.next(), f = r.feedback.next();
                const float l = refLeft[(std::size_t) i], rr = refRight[(std::size_t) i];
                const float x = (c.stereo ? l + rr : l) * r.inputGain;
                float accL = 0.0f, accR = 0.0f;
                // Combs run in parallel on the same input and are summed; the allpasses below run
                // in series on that sum. Float addition depends on its order, so the sum must
                // start at zero and go from the first comb to the last.
                for (auto& comb : r.combs[0])
                    accL += comb.tick (x, d, f);
                for (auto& a : r.allpasses[0])
                    accL = a.tick (accL);
                if (c.stereo)
                {
                    for (auto& comb : r.combs[1])
                        accR += comb.tick (x, d, f);
                    for (auto& a : r.allpasses[1])
                        accR = a.tick (accR);
                }
                const float dry = r.dryGain.next(), w1 = r.wetGain1.next();
                if (c.stereo)
                {
                    // Steps in stereo only, as the mono path has no second bank to mix in.
                    const float w2 = r.wetGain2.next();
                    refLeft[(std::size_t) i] = w1 * accL + w2 * accR + dry * l;
                    refRight[(std::size_t) i] = w1 * accR + w2 * accL + dry * rr;
                }
                else
                {
                    refLeft[(std::size_t) i] = dry * l + w1 * accL;
                }
            }
            pos += n;
        }
        // Compares bits, not values, so 0.0 against -0.0 is a mismatch, which == would let pass.
        EXPECT_EQ (std::memcmp (left.data(), refLeft.data(), sizeof (float) * left.size()), 0) << c.rate << " " << c.stereo;
        EXPECT_EQ (std::memcmp (right.data(), refRight.data(), sizeof (float) * right.size()), 0) << c.rate;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < ReverbTank::numCombs; ++k)
            {
                // Equal output alone could hide a line that differs further on, so contents,
                // position and filter memory of each comb are compared too.
                const auto& a = tank.combs[(std::size_t) ch][(std::size_t) k];
                const auto& b = reference.combs[(std::size_t) ch][(std::size_t) k];
                EXPECT_TRUE (a.buffer == b.buffer && a.index == b.index && a.last == b.last) << ch << "/" << k;
            }
    }
}

TEST (LinearSmoother, NewTargetRestartsAFullRampFromThePresentValue)
{
    LinearSmoother s;
    s.reset (480);
    s.setTarget (1.0f);
    for (int i = 0; i < 240; ++i)
        s.next();
    // 240 of 480 steps towards 1 lead to about 0.5, up to accumulated rounding.
    const float midway = s.current;
    EXPECT_NEAR (midway, 0.5f, 1e-5f);

    // The new ramp has the full 480 steps although only half the distance remains, so its step is
    // about -0.5 / 480 = -0.00104.
    s.setTarget (0.0f);
    EXPECT_EQ (s.countdown, 480);
    EXPECT_FLOAT_EQ (s.step, -midway / 480.0f);
    for (int i = 0; i < 479; ++i)
        s.next();
    EXPECT_GT (s.current, 0.0f);
    // The final step must land exactly on the target; adding up 480 rounded steps would not
    // promise that.
    EXPECT_EQ (s.next(), 0.0f);
    EXPECT_EQ (s.countdown, 0);

    // Re-sending the target is no change and starts no ramp.
    s.setTarget (0.0f);
    EXPECT_EQ (s.countdown, 0);

    // Without ramp steps the value jumps.
    LinearSmoother jump;
    jump.setTarget (3.0f);
    EXPECT_EQ (jump.current, 3.0f);
    EXPECT_EQ (jump.next(), 3.0f);
}

TEST (ApproximatelyEqual, FollowsTheRelativeAndDenormalRules)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For float, min() is the smallest positive normal value, about 1.18e-38, not the most
    // negative one.
    const float tiny = std::numeric_limits<float>::min();
    struct Case { float a, b; bool equal; };
    // The tolerance grows with the values. Near 1 one float step is 1.2e-7 and passes, while
    // 3.0e-7 fails. Near 1000 a step is 6.1e-5 and passes, while 1000.0002 is three steps away and
    // fails. Next to zero a relative tolerance would shrink to nothing, so a difference of one
    // smallest normal value is still accepted. Infinity must equal itself even though inf - inf is
    // NaN.
    const Case cases[] = {
        { 1.0f, 1.0f, true },
        { 1.0f, std::nextafter (1.0f, 2.0f), true },
        { 1.0f, 1.0f + 3.0e-7f, false },
        { 1000.0f, std::nextafter (1000.0f, 2000.0f), true },
        { 1000.0f, 1000.0002f, false },
        { 0.0f, tiny, true },
        { 0.0f, 2.5f * tiny, false },
        { -0.0f, 0.0f, true },
        { inf, inf, true },
        { inf, -inf, false },
        { inf, 1.0e38f, false },
        { nan, nan, false },
        { nan, 1.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (approximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
}
