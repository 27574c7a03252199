#include "dsp/DriveStage.h"

#include "AudioThreadGuard.h"
#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace dsp;
using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

DriveStage preparedStage (float gain = 5.0f, float tone = 5.0f, float volume = 0.0f, double fs = rate)
{
    DriveStage d;
    EXPECT_TRUE (d.prepare (fs));
    d.setTargets (gain, tone, volume);
    return d;
}

// Feeds the signal in host blocks of changing size, as the processor does.
void run (DriveStage& d, std::vector<float>& x, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> len (1, 300);
    for (int pos = 0; pos < (int) x.size();)
    {
        const int n = std::min (len (rng), (int) x.size() - pos);
        d.processBlock (x.data() + pos, n);
        pos += n;
    }
}

std::vector<float> square (int n, int halfPeriod, float level)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = (i / halfPeriod) % 2 ? -level : level;
    return v;
}

// Root of v / R + Id(v) = I by bisection, the reference for the Newton solver.
double clipperRoot (double R, double I)
{
    double lo = -5.0, hi = 5.0;
    for (int k = 0; k < 200; ++k)
    {
        const double v = 0.5 * (lo + hi);
        const double f = v / R + 2.52e-9 * 2.0 * std::sinh (v / 0.0452892) - I;
        (f > 0.0 ? hi : lo) = v;
    }
    return 0.5 * (lo + hi);
}
} // namespace

TEST (DriveStage, OversamplingFactorFollowsTheRate)
{
    static_assert (DriveStage::delaySamples == 63);
    struct Case
    {
        double fs;
        int configured, factor;
        bool ready;
    };
    const Case cases[] = {
        { 44100.0, 0, 8, true }, { 48000.0, 0, 8, true }, { 96000.0, 0, 4, true }, { 192000.0, 0, 2, true },
        { 48000.0, 3, 3, true }, { 48000.0, 1, 1, false }, { 48000.0, 9, 9, false },
    };
    for (const auto& c : cases)
    {
        DriveStage d;
        EXPECT_EQ (d.prepare (c.fs, c.configured), c.ready) << c.fs << " " << c.configured;
        EXPECT_EQ (d.isReady(), c.ready);
        EXPECT_EQ (d.getFactor(), c.factor);
        EXPECT_EQ (d.latency(), c.ready ? DriveStage::delaySamples : 0);
    }
}

TEST (DriveStage, ImpulseComesOutAfterTheReportedLatency)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float tone : { 0.0f, 5.0f, 10.0f })
        {
            auto d = preparedStage (0.0f, tone, 0.0f, fs);
            std::vector<float> x (400, 0.0f);
            x[10] = 1e-4f; // small enough for the diodes to stay linear
            run (d, x);
            // The tone network's one-poles stretch the response after its arrival (its peak
            // comes a sample or two late); the arrival is where it first reaches a quarter of
            // its peak: half of the oversampler's pulse has been let through there.
            float top = 0.0f;
            for (float v : x)
                top = std::max (top, std::fabs (v));
            int arrival = 0;
            while (std::fabs (x[(std::size_t) arrival]) < 0.25f * top)
                ++arrival;
            EXPECT_EQ (arrival - 10, d.latency()) << fs << " tone " << tone;
        }
}

TEST (DriveStage, SilenceStaysSilentAndLoudInputDecaysCleanly)
{
    auto d = preparedStage (10.0f, 10.0f, 12.0f);
    std::vector<float> z (4800, 0.0f);
    run (d, z);
    for (float v : z)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (d.getClipperSolution(), 0.0);

    auto loud = square (48000, 55, 1.0f);
    run (d, loud);
    std::vector<float> after (96000, 0.0f);
    QV_EXPECT_REALTIME_SAFE (run (d, after));
    for (float v : after)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_LT (std::fabs (after.back()), 1e-6f);
    EXPECT_LT (std::fabs (d.getClipperSolution()), 1e-6);
}

TEST (DriveStage, OutputNeverExceedsTheCeilingAndCountsEachLimitedSample)
{
    struct Case
    {
        const char* name;
        std::vector<float> input;
        float gain, tone, volume;
    };
    std::vector<Case> cases;
    cases.push_back ({ "full-scale sine", sine (220.0, rate, 24000, 1.0f), 5.0f, 5.0f, 0.0f });
    cases.push_back ({ "full-scale square, max settings", square (24000, 109, 1.0f), 10.0f, 10.0f, 12.0f });
    cases.push_back ({ "quiet sine, min settings", sine (330.0, rate, 24000, 0.05f), 0.0f, 0.0f, -12.0f });
    cases.push_back ({ "far over full scale", square (24000, 300, 1e30f), 7.0f, 3.0f, 6.0f });
    for (auto& c : cases)
    {
        auto d = preparedStage (c.gain, c.tone, c.volume);
        run (d, c.input);
        int atCeiling = 0;
        for (float v : c.input)
        {
            ASSERT_TRUE (std::isfinite (v)) << c.name;
            ASSERT_LE (std::fabs (v), DriveStage::ceiling) << c.name;
            atCeiling += std::fabs (v) == DriveStage::ceiling;
        }
        EXPECT_EQ (d.getClipCount(), atCeiling) << c.name;
    }
}

TEST (DriveStage, ClipperConvergesFromAnyPreviousSolution)
{
    // Currents from silence to far beyond a full-scale square through the largest gain,
    // starting from solutions of the other polarity (the jumps of a square wave).
    for (double R : { 51000.0, 551000.0, 1.0 })
        for (double I : { 0.0, 1e-9, -3e-7, 2e-5, -2.1e-4, 3e-3, -1.0 })
            for (double previous : { 0.0, -0.6, 0.6, 4.0 })
            {
                // The solution of the first sample, then of the next with the same current.
                const double v1 = DriveStage::solveClipper (R, I, previous, false);
                const double v2 = DriveStage::solveClipper (R, I, v1, false);
                const double root = clipperRoot (R, I);
                ASSERT_TRUE (std::isfinite (v1));
                EXPECT_NEAR (v1, root, 2e-3) << R << " " << I << " " << previous;
                EXPECT_NEAR (v2, root, 1e-6) << R << " " << I << " " << previous;
                EXPECT_LE (std::fabs (v1), std::fabs (R * I) + 1e-12); // never past the open-circuit voltage
            }
    EXPECT_EQ (DriveStage::solveClipper (100000.0, 0.0, 0.0, false), 0.0);
    EXPECT_GT (DriveStage::solveClipper (100000.0, 1e-4, 0.0, true), -DriveStage::solveClipper (100000.0, -1e-4, 0.0, true));
}

TEST (DriveStage, RunSolverFindsEachSamplesRoot)
{
    std::vector<double> Rs, Is;
    for (double R : { 51000.0, 551000.0, 1.0, 200000.0 })
        for (double I : { 0.0, 1e-9, -3e-7, 2e-5, -2.1e-4, 3e-3, -1.0, 4.2e-7, -4.3e-7 })
        {
            Rs.push_back (R);
            Is.push_back (I);
        }
    Rs.pop_back(); // a count that is no multiple of four
    std::vector<double> v (Rs.size());
    DriveStage::solveClippers (Rs.data(), Is.data(), v.data(), (int) v.size(), false);
    for (size_t k = 0; k < v.size(); ++k)
    {
        EXPECT_NEAR (v[k], clipperRoot (Rs[k], Is[k]), 1e-6) << Rs[k] << " " << Is[k];
        EXPECT_LE (std::fabs (v[k]), std::fabs (Rs[k] * Is[k]) + 1e-12);
    }
    // The asymmetric pair: each lane as the scalar solver has it once settled.
    DriveStage::solveClippers (Rs.data(), Is.data(), v.data(), (int) v.size(), true);
    for (size_t k = 0; k < v.size(); ++k)
    {
        const double settled = DriveStage::solveClipper (Rs[k], Is[k], DriveStage::solveClipper (Rs[k], Is[k], 0.0, true), true);
        EXPECT_NEAR (v[k], settled, 1e-6) << Rs[k] << " " << Is[k];
    }
}

TEST (DriveStage, KnobsAndLevelMapOntoTheCircuit)
{
    // Out-of-range level acts as its bound; NaN knobs act as 5 and NaN level as 0 dB.
    const std::pair<std::array<float, 3>, std::array<float, 3>> same[] = {
        { { 5.0f, 5.0f, 20.0f }, { 5.0f, 5.0f, 12.0f } },
        { { NAN, NAN, NAN }, { 5.0f, 5.0f, 0.0f } },
        { { 3.0f, 8.0f, -40.0f }, { 3.0f, 8.0f, -12.0f } },
    };
    for (const auto& [a, b] : same)
    {
        auto da = preparedStage (a[0], a[1], a[2]), db = preparedStage (b[0], b[1], b[2]);
        auto xa = sine (440.0, rate, 4800, 0.3f), xb = xa;
        run (da, xa);
        run (db, xb);
        EXPECT_EQ (xa, xb);
    }

    const auto& m = DriveStage::model();
    for (float g : { 0.0f, 5.0f, 10.0f })
    {
        auto d = preparedStage (g, 5.0f, 3.0f);
        const double expectedR = (std::pow (10.0, (m.lowDb + g / 10.0 * (m.highDb - m.lowDb)) / 20.0) - 1.0) * 4700.0;
        EXPECT_NEAR (d.getGainResistance(), expectedR, 1e-6 * expectedR);
        EXPECT_NEAR (d.getOutputGain(), std::pow (10.0, (m.makeupDb[(std::size_t) g] + 3.0) / 20.0), 1e-12);
    }
    // The circuit: gain 1 + 51 k / 4.7 k .. 1 + 551 k / 4.7 k.
    EXPECT_NEAR (preparedStage (0.0f).getGainResistance(), 51000.0, 1000.0);
    EXPECT_NEAR (preparedStage (10.0f).getGainResistance(), 551000.0, 10000.0);

    // Knob changes slew and redesign between runs; more gain clips harder.
    auto d = preparedStage (0.0f, 5.0f, 0.0f);
    std::vector<float> x = sine (440.0, rate, 480, 0.05f);
    run (d, x);
    d.setTargets (10.0f, 5.0f, 0.0f);
    run (d, x);
    EXPECT_EQ (d.getKnob (0), 10.0f);
    EXPECT_NEAR (d.getGainResistance(), preparedStage (10.0f).getGainResistance(), 1e-6);
}

TEST (DriveStage, NonFiniteInputCountsAsSilence)
{
    auto d = preparedStage();
    std::vector<float> x (960, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < x.size(); i += 3)
        x[i] = std::numeric_limits<float>::infinity();
    run (d, x);
    for (float v : x)
        ASSERT_EQ (v, 0.0f);
}

// A model change fades the output to silence over one run, restarts the stage on the new
// constants and fades it back in over the next, without allocating; the stage then plays the
// new model as if it had been playing it all along.
TEST (DriveStage, AModelChangeFadesThroughSilence)
{
    const auto x = sine (220.0, rate, 64 * 200, 0.3f);
    auto steady = preparedStage (7.0f);
    steady.selectModel (2); // before the first block: taken at once, no fade
    auto switched = preparedStage (7.0f);
    std::vector<float> a = x, b = x;
    const int at = 64 * 100;
    float* ys = a.data();
    float* yb = b.data();
    for (int pos = 0; pos < (int) x.size(); pos += 64)
    {
        steady.processBlock (ys + pos, 64);
        if (pos == at)
            switched.selectModel (2);
        if (pos >= at && pos < at + 128)
        {
            QV_EXPECT_REALTIME_SAFE (switched.processBlock (yb + pos, 64));
        }
        else
        {
            switched.processBlock (yb + pos, 64);
        }
        if (pos == at)
            EXPECT_EQ (switched.getFadeState(), 1) << "fading out while the old model plays";
    }
    EXPECT_EQ (steady.getModel(), 2);
    EXPECT_EQ (switched.getModel(), 2);
    EXPECT_EQ (switched.getFadeState(), 0);
    EXPECT_EQ (switched.getFadeLevel(), 1.0f);

    // The fade-out run ends in silence; the fade-in run starts from it.
    EXPECT_EQ (b[(std::size_t) at + 63], 0.0f);
    EXPECT_LT (std::fabs (b[(std::size_t) at + 64]), 0.9f / 64.0f);
    // Before the change the old model played untouched; well after it, the new one as if it
    // had been playing all along (the restart heard the last inputs).
    float before = 0.0f, after = 0.0f, level = 0.0f;
    auto plain = preparedStage (7.0f);
    std::vector<float> c = x;
    for (int pos = 0; pos < (int) x.size(); pos += 64)
        plain.processBlock (c.data() + pos, 64);
    for (int i = 0; i < at; ++i)
        before = std::max (before, std::fabs (b[(std::size_t) i] - c[(std::size_t) i]));
    for (int i = at + 128 + 64; i < at + 128 + 640; ++i)
    {
        after = std::max (after, std::fabs (b[(std::size_t) i] - a[(std::size_t) i]));
        level = std::max (level, std::fabs (a[(std::size_t) i]));
    }
    // The fade-in run is close to the new model faded in, not a stage starting from silence
    // (whose oversampler would first play back its own empty history).
    float fadeIn = 0.0f;
    for (int k = 0; k < 64; ++k)
    {
        const auto i = (std::size_t) (at + 64 + k);
        fadeIn = std::max (fadeIn, std::fabs (b[i] - a[i] * (float) (k + 1) / 64.0f));
    }
    EXPECT_EQ (before, 0.0f);
    EXPECT_LT (after, 0.05f * level);
    EXPECT_LT (fadeIn, 0.4f * level);
}

// Four circuits, each its own voice; slots outside them are slot 0.
TEST (DriveStage, FourModelsEachSoundTheirOwn)
{
    EXPECT_EQ (&DriveStage::model (DriveStage::modelCount), &DriveStage::model (0));
    EXPECT_EQ (&DriveStage::model (-1), &DriveStage::model (0));
    std::vector<std::vector<float>> outputs;
    for (int slot = 0; slot < DriveStage::modelCount; ++slot)
    {
        auto d = preparedStage (6.0f, 4.0f);
        d.selectModel (slot);
        auto y = sine (330.0, rate, 4800, 0.4f);
        run (d, y);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v) && std::fabs (v) <= DriveStage::ceiling);
        for (const auto& other : outputs)
            EXPECT_NE (y, other) << "slot " << slot;
        outputs.push_back (std::move (y));
    }
}
