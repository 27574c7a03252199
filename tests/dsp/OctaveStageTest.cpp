/*
 * Checks an effect that adds voices one and two octaves below a tracked note. The tests subtract
 * the input from the processed signal, which leaves the added voice, and measure it at single
 * frequencies or by its peak. Others cover the stage's states: refused before a successful
 * prepare, asleep while its levels are zero, and gated when the note is too quiet. Since a stage
 * keeps its tracking and ramps between calls, tests that make several calls depend on their order.
 */
#include "dsp/OctaveStage.h"

#include "AudioThreadGuard.h"
#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

using dsp::OctaveParameters;
using dsp::OctaveStage;

namespace
{
constexpr double fs = 48000.0;

// Hann-windowed single-bin magnitude of x[begin, end) at hz.
double binMagnitude (const std::vector<float>& x, size_t begin, size_t end, double hz)
{
    std::complex<double> acc;
    const double n = (double) (end - begin);
    for (size_t i = begin; i < end; ++i)
    {
        // Time counts from begin, so the window always opens at zero; the shift in phase this
        // causes does not affect the magnitude.
        const double t = (double) (i - begin);
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * t / n);
        acc += w * (double) x[i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * t / fs);
    }
    // The Hann window averages one half and a sine splits between positive and negative frequency,
    // so a steady sine of amplitude A reads A / 4: 0.3 gives 0.075.
    return std::abs (acc) / n;
}

// Runs the mono stage over x in blocks of 256 and returns what it added.
std::vector<float> addedSignal (OctaveStage& stage, const std::vector<float>& x)
{
    std::vector<float> y = x;
    for (size_t pos = 0; pos < y.size(); pos += 256)
    {
        float* ch[] = { y.data() + pos };
        // EXPECT rather than ASSERT, as this function returns a value. The last block may be
        // shorter than 256.
        EXPECT_TRUE (stage.process (ch, 1, (int) std::min<size_t> (256, y.size() - pos)));
    }
    // The difference is the added voice only because the stage passes the input on undelayed and
    // at unit gain.
    for (size_t i = 0; i < y.size(); ++i)
        y[i] -= x[i];
    return y;
}

OctaveParameters wideTone()
{
    OctaveParameters p;
    p.toneHz = 2000.0f;
    p.highPassHz = 10.0f;
    return p;
}
} // namespace

// Plucked notes across a bass's and a guitar's range: the added voice sits at half the
// fundamental, the tracker follows the period, and after the note the voice dies away.
TEST (OctaveStage, SubOctaveTracksPluckedNotesAndDecaysInSilence)
{
    for (const double f0 : { 41.2, 55.0, 82.4, 110.0, 196.0, 329.6, 440.0 })
    {
        SCOPED_TRACE (f0);
        OctaveStage stage;
        stage.setParameters (wideTone());
        ASSERT_TRUE (stage.prepare (fs, 256, 1));

        std::vector<float> x ((size_t) (1.5 * fs), 0.0f);
        tunertest::Pluck pluck;
        pluck.f0 = f0;
        // With exact multiples as partials the input has nothing at half the fundamental, so
        // whatever appears there was added by the stage.
        pluck.inharmonicity = 0.0;
        pluck.decay = 1.0;
        pluck.partials = 12;
        tunertest::addPluck (x, fs, pluck);
        x.resize ((size_t) (3.0 * fs), 0.0f); // then silence

        const auto added = addedSignal (stage, x);
        EXPECT_FALSE (stage.isTracking());

        // One second of the note, leaving out the first 0.3 s in which the tracker locks on and
        // ending before the note is cut at 1.5 s.
        const size_t a = (size_t) (0.3 * fs), b = (size_t) (1.3 * fs);
        const double sub = binMagnitude (added, a, b, 0.5 * f0);
        const double fundamentalInInput = binMagnitude (x, a, b, f0);
        EXPECT_GT (sub, 0.1 * fundamentalInInput);
        EXPECT_LT (binMagnitude (x, a, b, 0.5 * f0), 1e-3 * sub); // the input had none there
        EXPECT_GT (sub, 5.0 * binMagnitude (added, a, b, f0));
        EXPECT_GT (sub, 5.0 * binMagnitude (added, a, b, 0.25 * f0));
        // Read after 1.5 s of silence, so the last estimate has to outlive the tracking. For 110
        // Hz it is 436.4 samples, give or take 13.
        EXPECT_NEAR (stage.getPeriodEstimate(), fs / f0, 0.03 * fs / f0);

        // Peaks for three stretches: the note up to 1.5 s, the half second after it, and the rest
        // up to 3 s.
        double noteMax = 0.0, tailMax = 0.0, lateMax = 0.0;
        for (size_t i = 0; i < added.size(); ++i)
        {
            const double v = std::abs (added[i]);
            // Tested first because std::max keeps its first argument when the second is NaN, so a
            // bad sample would vanish from the peaks.
            ASSERT_TRUE (std::isfinite (v));
            if (i < (size_t) (1.5 * fs))
                noteMax = std::max (noteMax, v);
            else if (i < (size_t) (2.0 * fs))
                tailMax = std::max (tailMax, v);
            else
                lateMax = std::max (lateMax, v);
        }
        EXPECT_LE (tailMax, noteMax);  // no burst when the note ends
        EXPECT_LT (lateMax, 1e-6);      // and nothing left after half a second
    }
}

// With the first voice off, a 160 Hz input should give 40 Hz and hardly any 80 Hz. A reading above
// 0.05 means an amplitude above 0.2, from an input of 0.3.
TEST (OctaveStage, TwoOctaveVoiceSitsAtAQuarter)
{
    OctaveStage stage;
    auto p = wideTone();
    p.level1 = 0.0f;
    p.level2 = 1.0f;
    stage.setParameters (p);
    ASSERT_TRUE (stage.prepare (fs, 256, 1));
    std::vector<float> x ((size_t) (1.5 * fs), 0.0f);
    tunertest::addSine (x, fs, 160.0, 0.3);
    const auto added = addedSignal (stage, x);
    const size_t a = (size_t) (0.3 * fs), b = x.size();
    EXPECT_GT (binMagnitude (added, a, b, 40.0), 5.0 * binMagnitude (added, a, b, 80.0));
    EXPECT_GT (binMagnitude (added, a, b, 40.0), 0.05);
}

// A 15 Hz sine has a period of 3200 samples, longer than the tracker accepts. The first 0.3 s are
// left out so that the start-up does not count.
TEST (OctaveStage, NoteBelowRangeTimesOutAndStaysSilent)
{
    OctaveStage stage;
    stage.setParameters (wideTone());
    ASSERT_TRUE (stage.prepare (fs, 256, 1));
    std::vector<float> x ((size_t) fs, 0.0f);
    tunertest::addSine (x, fs, 15.0, 0.3);
    const auto added = addedSignal (stage, x);
    double peak = 0.0;
    for (size_t i = (size_t) (0.3 * fs); i < added.size(); ++i)
        peak = std::max (peak, (double) std::abs (added[i]));
    EXPECT_LT (peak, 0.02);
}

// At zero level the output must equal the input exactly, not just closely, and the stage reports
// that it sleeps straight after prepare.
TEST (OctaveStage, ZeroLevelsPassInputUnchangedAndSleep)
{
    OctaveStage stage;
    OctaveParameters p;
    p.level1 = 0.0f;
    stage.setParameters (p);
    ASSERT_TRUE (stage.prepare (fs, 256, 2));
    EXPECT_TRUE (stage.isSleeping());
    std::vector<float> l (4096), r (4096);
    tunertest::addSine (l, fs, 110.0, 0.5);
    tunertest::addSine (r, fs, 110.0, 0.4);
    const auto l0 = l, r0 = r;
    float* ch[] = { l.data(), r.data() };
    EXPECT_TRUE (stage.process (ch, 2, 4096));
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    EXPECT_TRUE (stage.isSleeping());

    // Turning the level up wakes it; ramping back down puts it to sleep again.
    p.level1 = 1.0f;
    stage.setParameters (p);
    EXPECT_TRUE (stage.process (ch, 2, 4096));
    EXPECT_FALSE (stage.isSleeping());
    p.level1 = 0.0f;
    stage.setParameters (p);
    // Sleep may begin only after the level has ramped down, so this also shows that the ramp ends
    // within 4096 samples, about 85 ms.
    EXPECT_TRUE (stage.process (ch, 2, 4096));
    EXPECT_TRUE (stage.isSleeping());
}

TEST (OctaveStage, RefusesBadArguments)
{
    OctaveStage stage;
    float buf[16] {};
    float* ch[] = { buf, buf, buf };
    EXPECT_FALSE (stage.process (ch, 1, 16)); // unprepared
    // Each row breaks one argument and keeps the others valid; the first two rates lie one hertz
    // outside 8000 and 768000.
    for (const auto& [rate, block, channels] : { std::tuple { 7999.0, 256, 1 }, { 768001.0, 256, 1 }, { 48000.0, 0, 1 },
                                                  { 48000.0, 256, 0 }, { 48000.0, 256, 3 },
                                                  { std::numeric_limits<double>::quiet_NaN(), 256, 1 } })
        EXPECT_FALSE (stage.prepare (rate, block, channels));
    // The failed attempts must not leave the stage half prepared.
    EXPECT_FALSE (stage.process (ch, 1, 16));
    ASSERT_TRUE (stage.prepare (fs, 256, 2));
    EXPECT_FALSE (stage.process (ch, 3, 16));
    EXPECT_FALSE (stage.process (ch, -1, 16));
    EXPECT_FALSE (stage.process (ch, 1, -1));
    EXPECT_FALSE (stage.process (nullptr, 1, 16));
    // A null pointer is accepted when there are no channels to read, and a length of zero is a
    // valid block that does nothing.
    EXPECT_TRUE (stage.process (nullptr, 0, 16));
    EXPECT_TRUE (stage.process (ch, 1, 0));
}

TEST (OctaveStage, NonFiniteInputCountsAsSilence)
{
    OctaveStage stage;
    ASSERT_TRUE (stage.prepare (fs, 256, 1));
    std::vector<float> x (4800, 0.0f);
    tunertest::addSine (x, fs, 110.0, 0.3);
    // One bad sample falls in the first block of 256 and one in the eighth, so damage to the
    // tracker or filters would show in the blocks that follow.
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[2000] = std::numeric_limits<float>::infinity();
    const auto added = addedSignal (stage, x);
    // At the two bad positions the subtraction itself gives a non-finite result, so they are
    // skipped; the remaining samples must be finite.
    for (size_t i = 0; i < added.size(); ++i)
        ASSERT_TRUE (! std::isfinite (x[i]) || std::isfinite (added[i])) << i;
}

// The curve is not linear: an amount of 0.5 gives 0.375 of the maximum, 1.25 * 0.375 = 0.46875.
// Amounts are held to 0 to 1, a maximum of 3 is cut to 2, and a negative or NaN maximum counts as
// zero.
TEST (OctaveStage, LevelMapping)
{
    struct Case
    {
        float amount, maxLevel1, maxLevel2, level1, level2;
    };
    for (const auto& c : { Case { 0.5f, 1.25f, 0.0f, 0.46875f, 0.0f }, Case { 1.0f, 1.25f, 0.0f, 1.25f, 0.0f },
                           Case { 0.0f, 1.25f, 1.0f, 0.0f, 0.0f }, Case { 2.0f, 3.0f, 1.0f, 2.0f, 1.0f },
                           Case { -1.0f, 1.25f, 1.0f, 0.0f, 0.0f },
                           Case { 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f } })
    {
        OctaveParameters r;
        r.maxLevel1 = c.maxLevel1;
        r.maxLevel2 = c.maxLevel2;
        const auto out = OctaveStage::octaveLevels (c.amount, r);
        EXPECT_FLOAT_EQ (out.level1, c.level1) << c.amount;
        EXPECT_FLOAT_EQ (out.level2, c.level2) << c.amount;
        // The call also writes the levels into the parameters passed to it.
        EXPECT_EQ (r.level1, out.level1);
    }
    OctaveParameters r;
    r.level1 = 0.7f;
    // An amount that is not a number leaves the existing level alone.
    EXPECT_EQ (OctaveStage::octaveLevels (std::numeric_limits<float>::quiet_NaN(), r).level1, 0.7f);
}

TEST (OctaveStage, NonFiniteParametersAreIgnored)
{
    OctaveStage stage;
    OctaveParameters p;
    p.level1 = std::numeric_limits<float>::infinity();
    p.level2 = 5.0f;
    stage.setParameters (p);
    // The infinite level is dropped, so the target reads 1.25 as in a stage that was given no
    // level. A finite 5.0 is cut to the limit of 2 instead.
    EXPECT_EQ (stage.getLevel1Target(), 1.25f);
    EXPECT_EQ (stage.getLevel2Target(), 2.0f);
}

TEST (OctaveStage, ProcessIsRealtimeSafe)
{
    OctaveStage stage;
    ASSERT_TRUE (stage.prepare (fs, 512, 2));
    std::vector<float> l (512), r (512);
    tunertest::addSine (l, fs, 82.0, 0.3);
    r = l;
    float* ch[] = { l.data(), r.data() };
    // Every fifth block is mono, so the change of channel count in both directions runs under the
    // guard too.
    for (int b = 0; b < 20; ++b)
        QV_EXPECT_REALTIME_SAFE (stage.process (ch, b % 5 == 4 ? 1 : 2, 512));
    QV_EXPECT_REALTIME_SAFE (stage.process (nullptr, 0, 512));
}

// The tracking threshold (-50 dB): a note above it tracks, one under it closes the gate and
// the voices fall silent.
TEST (OctaveStage, ThresholdGatesTracking)
{
    // One stage serves all steps, so the gate has to close after a louder note and open again
    // after a quiet one.
    OctaveStage stage;
    stage.setParameters (wideTone());
    ASSERT_TRUE (stage.prepare (fs, 256, 1));
    struct Step
    {
        double amplitude;
        bool tracking;
    };
    // In decibels the amplitudes are about -10, -60, -40 and -66, on alternate sides of the -50 dB
    // threshold.
    for (const auto& step : { Step { 0.3, true }, Step { 0.001, false }, Step { 0.01, true }, Step { 0.0005, false } })
    {
        SCOPED_TRACE (step.amplitude);
        std::vector<float> x ((size_t) (0.6 * fs), 0.0f);
        tunertest::addSine (x, fs, 110.0, step.amplitude);
        const auto added = addedSignal (stage, x);
        EXPECT_EQ (stage.isTracking(), step.tracking);
        double lastPeak = 0.0;
        // Looks at the last 0.2 s only, when the gate has settled and the voice of the previous
        // step has died away.
        for (size_t i = (size_t) (0.4 * fs); i < added.size(); ++i)
            lastPeak = std::max (lastPeak, (double) std::abs (added[i]));
        if (step.tracking)
            EXPECT_GT (lastPeak, 0.2 * step.amplitude);
        else
            EXPECT_LT (lastPeak, 1e-6);
    }
}
