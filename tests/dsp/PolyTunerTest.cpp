/*
 * Feeds synthetic plucks, hum and noise to a polyphonic tuner and checks the record it publishes.
 * Rig moves audio through the FIFO to the tuner in 33 ms ticks, and the tuner carries its history
 * from one play call to the next, so successive calls form one stream. A result needs a guard time
 * and a window of at least a second after the last onset, so the signals have to run for seconds.
 * The last two tests only configure or prepare a tuner and read it back.
 */
#include "dsp/PolyTuner.h"
#include "dsp/TunerFifo.h"

#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace dsp;
using namespace tunertest;

// Drives the engine the way the processor's timer does: one FIFO drain and analysis per 33 ms.
struct Rig
{
    double rate;
    std::unique_ptr<TunerFifo> fifo = std::make_unique<TunerFifo>();
    PolyTuner tuner;
    int publications = 0;
    double maxTickWork = 0.0;
    // budgetStops counts ticks that left an analysis unfinished with the budget spent; shortTicks
    // counts those that stopped before that point.
    int budgetStops = 0, shortTicks = 0;

    explicit Rig (const char* tuningId, double r = 48000) : rate (r)
    {
        // findTuning returns null for an unknown id, so the id must be in the table.
        tuner.configure (*findTuning (tuningId), 440.0);
    }

    void play (const std::vector<float>& x)
    {
        const int tick = (int) std::lround (0.033 * rate);
        for (size_t at = 0; at < x.size(); at += (size_t) tick)
        {
            const int n = (int) std::min<size_t> ((size_t) tick, x.size() - at);
            fifo->write (x.data() + at, n);
            // A new window end time marks a new publication, and work() is a running total, so its
            // difference is the cost of this one tick.
            const auto before = tuner.published().windowEndSeconds;
            const double workBefore = tuner.work();
            tuner.update (*fifo, rate, -60.0);
            const bool published = tuner.published().windowEndSeconds != before;
            publications += published ? 1 : 0;
            // A tick that leaves the analysis unfinished must have used up its budget.
            if (tuner.analysisRunning() && ! published)
                (tuner.work() - workBefore >= PolyTuner::tickBudget ? budgetStops : shortTicks) += 1;
        }
    }
};

std::vector<float> quiet (double rate, double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    // Noise at 2e-4, about -74 dB, stays under the -60 dB level that Rig passes to update, but is
    // not digital silence.
    addNoise (x, 2e-4f, 99);
    return x;
}

// The engine reads the first partial, which the string's stiffness puts above f0.
double expectedCents (double detune, double inharmonicity)
{
    // Partial n of a stiff string lies at n * f0 * sqrt (1 + B * n * n), so the first is 600 *
    // log2 (1 + B) cents high: 0.17 cents for B = 2e-4.
    return detune + 600.0 * std::log2 (1.0 + inharmonicity);
}

struct StringPlay { int string; double detune; };

void strum (std::vector<float>& x, double rate, const Tuning& t, const std::vector<StringPlay>& strings, double at, double B,
            double amplitude = 0.15)
{
    // Adds to whatever x holds, so strums can be laid over hum or over each other. Strings start
    // 12 ms apart, each with its own phase; i is raised only in its last use, after the phase has
    // read it.
    int i = 0;
    for (const auto& s : strings)
    {
        Pluck p;
        p.f0 = midiToHz (t.notes[s.string] + s.detune / 100.0);
        p.inharmonicity = B;
        p.amplitude = amplitude;
        p.phaseSeed = 0.1 + 0.37 * i;
        addPluck (x, rate, p, (long) ((at + 0.012 * i++) * rate));
    }
}

TEST (PolyTuner, SinglePluckedStringIsMeasured)
{
    struct Case { const char* tuning; int string; double detune; double B; double rate; };
    const Case cases[] = {
        { "guitar", 1, 0.0, 1e-4, 48000 },
        { "guitar", 0, -12.0, 1e-4, 44100 },
        { "guitar", 5, 6.0, 3e-5, 48000 },
        { "bass-5", 0, 0.0, 2e-4, 48000 }, // low B
        { "bass-4", 0, 9.0, 2e-4, 96000 },
        { "guitar-drop-d", 0, -30.0, 1e-4, 48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tuning << " string " << c.string << " detune " << c.detune);
        Rig rig (c.tuning, c.rate);
        auto x = quiet (c.rate, 3.0);
        strum (x, c.rate, *findTuning (c.tuning), { { c.string, c.detune } }, 0.5, c.B);
        rig.play (x);
        ASSERT_GT (rig.publications, 0);
        const auto& r = rig.tuner.published();
        const auto& s = r.strings[c.string];
        EXPECT_EQ (s.state, PolyStringRecord::measured);
        EXPECT_NEAR (s.cents, expectedCents (c.detune, c.B), 0.1);
        EXPECT_LT (s.uncertainty, 0.5f);
        EXPECT_GT (s.level, -60.0f);
        EXPECT_NEAR (s.frequency, rig.tuner.target (c.string) * std::pow (2.0, s.cents / 1200.0), 1e-3);
        EXPECT_TRUE (r.exactlyOneAccepted);
        // States are ordered, so a value below measured means not accepted. A low string's
        // overtones can meet a higher string's target, as the fourth partial of E2 does with E4,
        // and must not pass for that string.
        for (int o = 0; o < r.stringCount; ++o)
        {
            if (o != c.string)
            {
                EXPECT_LT (r.strings[o].state, PolyStringRecord::measured) << "string " << o;
            }
        }
    }
}

TEST (PolyTuner, StrummedChordGivesEveryString)
{
    struct Case { const char* tuning; std::vector<StringPlay> strings; double B; };
    const Case cases[] = {
        // Out of tune enough that the upper strings stand clear of the low strings' partials.
        { "guitar", { { 0, 8 }, { 1, -6 }, { 2, 3 }, { 3, -10 }, { 4, -14 }, { 5, 24 } }, 1e-4 },
        { "bass-5", { { 0, -5 }, { 1, 4 }, { 2, 0 }, { 3, -7 }, { 4, 11 } }, 2e-4 },
        { "guitar", { { 0, 2 }, { 1, -3 }, { 2, 5 }, { 3, 0 } }, 1e-4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tuning << " with " << c.strings.size() << " strings");
        Rig rig (c.tuning);
        auto x = quiet (rig.rate, 3.2);
        strum (x, rig.rate, *findTuning (c.tuning), c.strings, 0.5, c.B);
        rig.play (x);
        const auto& r = rig.tuner.published();
        for (const auto& s : c.strings)
        {
            EXPECT_EQ (r.strings[s.string].state, PolyStringRecord::measured) << "string " << s.string;
            EXPECT_NEAR (r.strings[s.string].cents, expectedCents (s.detune, c.B), 0.2) << "string " << s.string;
        }
        EXPECT_FALSE (r.exactlyOneAccepted);
        // The work was spread over ticks, each stopping only once its budget was spent.
        EXPECT_GT (rig.budgetStops, 0);
        EXPECT_EQ (rig.shortTicks, 0);
    }
}

TEST (PolyTuner, CoincidingPartialsAreLeftOutOfBothEstimates)
{
    // E1's fourth partial and A1's third fall together.
    Rig rig ("bass-4");
    auto x = quiet (rig.rate, 3.2);
    // 4 * 41.2 = 164.8 Hz and 3 * 55 = 165 Hz are far closer than the roughly 1 Hz that a
    // one-second window can separate, so the pitch has to come from the other partials.
    strum (x, rig.rate, *findTuning ("bass-4"), { { 0, 0 }, { 1, 0 } }, 0.5, 2e-4);
    rig.play (x);
    const auto& r = rig.tuner.published();
    for (const auto& [string, detune] : { std::pair { 0, 0.0 }, std::pair { 1, 0.0 } })
    {
        EXPECT_EQ (r.strings[string].state, PolyStringRecord::measured) << string;
        EXPECT_EQ (r.strings[string].flags[PolyStringRecord::sharedPartials], 1) << string;
        EXPECT_NEAR (r.strings[string].cents, expectedCents (detune, 2e-4), 0.2) << string;
    }
}

TEST (PolyTuner, MainsHumIsProfiledAndNeverReadAsAString)
{
    struct Case { double mains; std::vector<int> harmonics; const char* tuning; };
    // The third case has no fundamental, so 60.03 Hz must be worked out from 120.06 and 240.12 Hz
    // alone.
    const Case cases[] = {
        { 50.0, { 1, 3, 5 }, "guitar" },
        { 60.0, { 1, 2, 3, 4 }, "bass-4" },
        { 60.0, { 2, 4 }, "guitar" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.mains << " Hz on " << c.tuning);
        Rig rig (c.tuning);
        auto x = quiet (rig.rate, 4.0);
        for (const int k : c.harmonics)
            addSine (x, rig.rate, k * c.mains * 1.0005, 0.01 / k, 0.3 * k);
        rig.play (x);
        EXPECT_NEAR (rig.tuner.humFundamental(), c.mains * 1.0005, 0.05);
        std::uint32_t bits = 0;
        // Bit k stands for harmonic k: harmonics 1, 3 and 5 give 2 + 8 + 32 = 42. The exact match
        // below also rules out extra ones.
        for (const int k : c.harmonics)
            bits |= 1u << k;
        EXPECT_EQ (rig.tuner.humHarmonicBits(), bits);
        for (int s = 0; s < 6; ++s)
            EXPECT_LT (rig.tuner.published().strings[s].state, PolyStringRecord::measured) << s;
    }
}

TEST (PolyTuner, HumUnderAPluckedStringDoesNotDisturbIt)
{
    Rig rig ("bass-4");
    auto x = quiet (rig.rate, 4.0);
    for (const int k : { 1, 2, 3 })
        addSine (x, rig.rate, 60.0 * k, 0.004 / k, 0.5 * k);
    // The hum sounds alone for 1.5 s before the pluck, which leaves time to profile it, and its 60
    // Hz is only about 5 Hz above the string.
    strum (x, rig.rate, *findTuning ("bass-4"), { { 1, 5.0 } }, 1.5, 2e-4); // A1 at 55 Hz
    rig.play (x);
    EXPECT_NEAR (rig.tuner.humFundamental(), 60.0, 0.05);
    const auto& s = rig.tuner.published().strings[1];
    EXPECT_EQ (s.state, PolyStringRecord::measured);
    EXPECT_NEAR (s.cents, expectedCents (5.0, 2e-4), 0.2);
}

TEST (PolyTuner, OnsetsAndAnalysisTiming)
{
    Rig rig ("guitar");
    auto x = quiet (rig.rate, 1.0);
    rig.play (x);
    // Start-up may count onsets of its own, so later counts are taken relative to this one.
    const int startupOnsets = rig.tuner.onsets();

    // A pick and a harder one 100 ms later: one onset, moved to the second pick.
    x = quiet (rig.rate, 1.2);
    strum (x, rig.rate, *findTuning ("guitar"), { { 1, 0.0 } }, 0.0, 1e-4, 0.02);
    strum (x, rig.rate, *findTuning ("guitar"), { { 2, 0.0 } }, 0.1, 1e-4, 0.3);
    rig.publications = 0;
    rig.play (x);
    EXPECT_EQ (rig.tuner.onsets(), startupOnsets + 1);
    // The stream is about 2.2 s long here; going back 1.2 s to the start of this buffer and adding
    // 0.1 s puts the second pick near 1.1 s.
    const double secondPick = (double) rig.tuner.decimatedCount() / rig.tuner.decimatedRate() - 1.2 + 0.1;
    EXPECT_NEAR ((double) rig.tuner.lastOnsetAt() / rig.tuner.decimatedRate(), secondPick, 0.05);
    // 1.1 s after the second pick is less than the 0.25 s guard plus a 1 s window.
    EXPECT_EQ (rig.publications, 0);

    x = quiet (rig.rate, 0.3);
    rig.play (x);
    EXPECT_GT (rig.publications, 0);
    const auto& r = rig.tuner.published();
    EXPECT_EQ (r.onsetCount, rig.tuner.onsets());
    EXPECT_GE (r.windowMs, 1000.0f);
    // The window is capped at 4096 decimated samples, which is 1707 ms at 2400 Hz; the extra 1 ms
    // allows for rounding.
    EXPECT_LE (r.windowMs, 4096.0f * 1000.0f / (float) rig.tuner.decimatedRate() + 1.0f);

    // Lost samples count as an onset and cancel the analysis.
    const int before = rig.tuner.onsets();
    const auto lastOnset = rig.tuner.lastOnsetAt();
    std::vector<float> lost (40000, 0.0f);
    // Written in one go, past Rig's ticks, so that the FIFO overflows; play would drain it every
    // 1584 samples.
    rig.fifo->write (lost.data(), (int) lost.size());
    rig.tuner.update (*rig.fifo, rig.rate, -60.0);
    EXPECT_EQ (rig.tuner.onsets(), before); // moves the onset, is no pick
    EXPECT_GT (rig.tuner.lastOnsetAt(), lastOnset);
    EXPECT_TRUE (rig.tuner.onsetWasSeen());
}

TEST (PolyTuner, SilenceAndNoiseGiveNoString)
{
    {
        Rig rig ("guitar");
        std::vector<float> x ((size_t) (3.0 * rig.rate), 0.0f);
        addNoise (x, 1e-5f); // well below -60 dB: every analysis fails its level gate
        rig.play (x);
        EXPECT_EQ (rig.publications, 0);
        for (const auto& s : rig.tuner.published().strings)
        {
            EXPECT_EQ (s.state, PolyStringRecord::none);
            EXPECT_EQ (s.level, -200.0f);
        }
    }
    for (const char* tuning : { "guitar", "bass-6" })
    {
        Rig rig (tuning);
        std::vector<float> x ((size_t) (3.0 * rig.rate), 0.0f);
        // At 0.05, about -26 dB, the noise is well above the level gate, so it has to be rejected
        // by the analysis itself.
        addNoise (x, 0.05f, 4242);
        rig.play (x);
        for (const auto& s : rig.tuner.published().strings)
            EXPECT_LT (s.state, PolyStringRecord::measured) << tuning;
    }
}

TEST (PolyTuner, TuningTableAndRecords)
{
    EXPECT_EQ (tuningCount(), 9);
    EXPECT_EQ (findTuning ("nope"), nullptr);
    const auto* bass5 = findTuning ("bass-5");
    ASSERT_NE (bass5, nullptr);
    EXPECT_STREQ (bass5->label, "Bass 5 strings");

    PolyTuner t;
    t.configure (*bass5, 0.0); // no reference: 440
    const auto& r = t.published();
    EXPECT_EQ (r.stringCount, 5);
    EXPECT_NEAR (r.strings[0].target, 30.8677f, 1e-3f);
    EXPECT_NEAR (r.strings[4].target, 97.9989f, 1e-3f);
    EXPECT_EQ (r.strings[5].state, PolyStringRecord::none);
    EXPECT_EQ (r.strings[5].target, 0.0f);
    EXPECT_EQ (r.strings[5].level, -200.0f);

    t.configure (*findTuning ("guitar-half-down"), 432.0);
    EXPECT_EQ (t.published().stringCount, 6);
    // Note 63 is six semitones under A4, so the target is 432 / sqrt (2) = 305.5 Hz.
    EXPECT_NEAR (t.published().strings[5].target, 432.0 * std::pow (2.0, (63 - 69) / 12.0), 1e-3);

    // Out-of-range string counts read as 1 and 6.
    Tuning odd { "x", "x", 9, { 40, 45, 50, 55, 59, 64, 69 } };
    t.configure (odd, 440.0);
    EXPECT_EQ (t.published().stringCount, 6);
    odd.strings = 0;
    t.configure (odd, 440.0);
    EXPECT_EQ (t.published().stringCount, 1);
}

TEST (PolyTuner, PrepareFollowsTheRate)
{
    struct Case { double rate; double decimatedRate; };
    // The first three are whole divisions: 48000 / 20, 44100 / 18 and 96000 / 40. The last value
    // equals 8000 / 3 and is no whole fraction of 4000, so a very low rate is not simply divided
    // down.
    const Case cases[] = { { 48000, 2400 }, { 44100, 2450 }, { 96000, 2400 }, { 4000, 2666.6666666666665 } };
    for (const auto& c : cases)
    {
        PolyTuner t;
        t.prepare (c.rate);
        EXPECT_DOUBLE_EQ (t.decimatedRate(), c.decimatedRate) << c.rate;
        // Both limits come into play: 0.36 * 2400 = 864 Hz is the smaller at 48 kHz, while at 44.1
        // kHz 882 Hz gives way to the note limit of about 880.9 Hz. No tuning was configured, so
        // note 64 comes from the default.
        EXPECT_NEAR (t.analysisTopHz(), std::min (0.36 * c.decimatedRate, 1.15 * 2.0 * std::pow (2.0, 0.18333333333333332) * midiToHz (64) + 20.0), 1e-9);
    }
}
} // namespace
