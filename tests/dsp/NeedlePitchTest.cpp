#include "dsp/NeedlePitch.h"

#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dsp;
using namespace tunertest;

constexpr int window = 32768;

double centsBetween (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

NeedlePitch detectorAt (double rate, double minHz = 25.0)
{
    NeedlePitch d;
    d.prepare (rate);
    d.setMinFrequency (minHz);
    d.setFloorDb (-60.0);
    return d;
}

// A window that starts `offsetSeconds` after the pluck, as the needle sees it while the note rings.
std::vector<float> pluckWindow (double rate, const Pluck& p, double offsetSeconds = 0.3, float noise = 1e-3f)
{
    std::vector<float> w (window, 0.0f);
    addPluck (w, rate, p, -(long) (offsetSeconds * rate));
    addNoise (w, noise);
    return w;
}

TEST (NeedlePitch, FindsNoteAndCentsAcrossGuitarAndBassRange)
{
    struct Case { double note; double detuneCents; double inharmonicity; double rate; };
    const Case cases[] = {
        { 23, 0.0, 2e-4, 48000 },   // low B of a five-string bass
        { 23, -18.0, 2e-4, 44100 },
        { 28, 7.5, 1.5e-4, 48000 }, // bass E
        { 33, -3.2, 1.5e-4, 96000 },
        { 40, 12.0, 1e-4, 48000 },  // guitar low E
        { 45, -25.0, 1e-4, 44100 },
        { 50, 4.0, 8e-5, 48000 },
        { 55, 0.0, 5e-5, 48000 },
        { 59, -9.0, 5e-5, 88200 },
        { 64, 2.5, 3e-5, 48000 },   // high E open
        { 76, -6.0, 3e-5, 48000 },  // twelfth fret
        { 86, 15.0, 3e-5, 48000 },  // high frets
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " detune " << c.detuneCents << " rate " << c.rate);
        auto d = detectorAt (c.rate);
        Pluck p;
        p.f0 = midiToHz (c.note + c.detuneCents / 100.0);
        p.inharmonicity = c.inharmonicity;
        const auto w = pluckWindow (c.rate, p);
        const auto r = d.detect (w.data(), (int) w.size());
        ASSERT_GT (r.frequency, 0.0f);
        EXPECT_GE (r.clarity, 0.85f);
        const auto reading = needleReading (r.frequency, 440.0f);
        EXPECT_EQ (reading.note, (int) c.note);
        // Stiff-string partials pull the period a little sharp of the first partial.
        const double firstPartial = p.f0 * std::sqrt (1.0 + p.inharmonicity);
        EXPECT_NEAR (centsBetween (r.frequency, firstPartial), 0.0, 1.5);
        EXPECT_NEAR (reading.cents, c.detuneCents + centsBetween (firstPartial, p.f0), 1.5);
    }
}

TEST (NeedlePitch, StrongSecondHarmonicStillGivesTheFundamental)
{
    auto d = detectorAt (48000);
    Pluck p;
    p.f0 = 82.40689;
    p.secondHarmonicGain = 6.0; // partial 2 three times louder than partial 1
    p.inharmonicity = 0.0;
    const auto w = pluckWindow (48000, p);
    const auto r = d.detect (w.data(), (int) w.size());
    EXPECT_NEAR (centsBetween (r.frequency, p.f0), 0.0, 1.0);
}

TEST (NeedlePitch, ReportsNothingWithoutAClearPitch)
{
    auto d = detectorAt (48000);

    std::vector<float> silence (window, 0.0f);
    addNoise (silence, 1e-5f); // far below the -60 dB gate
    auto r = d.detect (silence.data(), window);
    EXPECT_EQ (r.frequency, 0.0f);
    EXPECT_EQ (r.clarity, 0.0f);

    std::vector<float> noise (window, 0.0f);
    addNoise (noise, 0.3f);
    EXPECT_EQ (d.detect (noise.data(), window).frequency, 0.0f);

    // A fast slide over octaves: a peak is examined but it is not clear enough.
    std::vector<float> clash (window, 0.0f);
    double phase = 0.0;
    for (int i = 0; i < window; ++i)
    {
        phase += 2.0 * std::numbers::pi * (100.0 * std::pow (2.0, 4.0 * i / window)) / 48000.0;
        clash[(size_t) i] = (float) (0.3 * std::sin (phase) + 0.1 * std::sin (2.0 * phase));
    }
    r = d.detect (clash.data(), window);
    EXPECT_EQ (r.frequency, 0.0f);
    EXPECT_GT (r.clarity, 0.0f);
    EXPECT_LT (r.clarity, 0.85f);

    // Too few samples for the decimated analysis, and no samples at all.
    Pluck p;
    const auto w = pluckWindow (48000, p);
    EXPECT_EQ (d.detect (w.data(), d.decimationFactor() * 256 - 1).frequency, 0.0f);
    EXPECT_EQ (d.detect (nullptr, window).frequency, 0.0f);
}

TEST (NeedlePitch, PrepareFollowsTheSessionRate)
{
    struct Case { double rate; int decimation; double expectedRate; };
    const Case cases[] = { { 44100, 4, 44100 }, { 48000, 4, 48000 }, { 96000, 8, 96000 }, { 4000, 1, 8000 } };
    for (const auto& c : cases)
    {
        NeedlePitch d;
        d.prepare (c.rate);
        d.prepare (-1.0); // ignored
        EXPECT_EQ (d.decimationFactor(), c.decimation) << c.rate;
        EXPECT_EQ (d.sampleRate(), c.expectedRate);
    }
    NeedlePitch d;
    d.setMinFrequency (5.0);
    EXPECT_EQ (d.minimumFrequency(), 20.0);
    d.setMinFrequency (1000.0);
    EXPECT_EQ (d.minimumFrequency(), 400.0);
}

TEST (TunerNotes, NoteAndCents)
{
    auto a = noteAndCents (440.0f, 440.0f);
    EXPECT_EQ (a.note, 69);
    EXPECT_FLOAT_EQ (a.cents, 0.0f);
    a = noteAndCents (466.16f, 440.0f);
    EXPECT_EQ (a.note, 70);
    EXPECT_NEAR (a.cents, 0.0f, 0.05f);
    a = noteAndCents (82.40689f * std::pow (2.0f, 0.1f / 12.0f), 440.0f);
    EXPECT_EQ (a.note, 40);
    EXPECT_NEAR (a.cents, 10.0f, 0.01f);
    // A quarter-tone above: the upper note, 50 cents flat.
    a = noteAndCents (220.0f * 1.0293022f, 220.0f);
    EXPECT_EQ (a.note, 70);
    EXPECT_NEAR (a.cents, -50.0f, 0.01f);

    EXPECT_EQ (needleReading (0.0f, 440.0f).note, 0);
    EXPECT_EQ (needleReading (-3.0f, 440.0f).cents, 0.0f);
    EXPECT_EQ (needleReading (432.0f, 0.0f).note, 69); // no reference: 440
}

TEST (TunerNotes, HumFrequency)
{
    struct Case { float hz; int mains; };
    const Case cases[] = { { 120.1f, 60 }, { 100.0f, 50 }, { 110.0f, 0 }, { 50.1f, 50 }, { 50.2f, 0 },
                           { 240.0f, 60 }, { 300.0f, 0 }, { 200.0f, 50 }, { 0.0f, 0 }, { -50.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (humFrequency (c.hz), c.mains) << c.hz;
}

TEST (TunerNotes, LevelHistoryRangeAndSlope)
{
    LevelHistory h;
    EXPECT_EQ (levelRange (h, 0, 1000), -2000.0f);

    // Level falling 6 dB per second, one entry every 50 ms, clock about to wrap.
    const std::uint32_t t0 = 0xffffffffu - 400u;
    for (int i = 0; i < 20; ++i)
        h.push (t0 + (std::uint32_t) (50 * i), -20.0f - 0.3f * (float) i, 110.0f);
    const std::uint32_t now = t0 + 50u * 19u;
    EXPECT_NEAR (levelSlope (h, 2000, now), -6.0, 1e-6);
    EXPECT_NEAR (levelRange (h, now - 200, now), 0.3f * 4.0f, 1e-4); // five newest entries
    EXPECT_EQ (levelRange (h, now, now), 0.0f);                        // the newest alone

    EXPECT_EQ (levelSlope (h, 7 * 50, now), -1e9); // seven entries are too few
    EXPECT_NEAR (levelSlope (h, 8 * 50, now), -6.0, 1e-3);

    // Older entries fall out of the ring.
    for (int i = 0; i < 300; ++i)
        h.push (now + (std::uint32_t) i, 0.0f, 0.0f);
    EXPECT_EQ (h.count, LevelHistory::size);
    EXPECT_EQ (levelRange (h, 0, now + 299), 0.0f);
}
} // namespace
