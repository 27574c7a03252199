/*
 * Feeds synthetic tones to the strobe detectors and checks lock, drift rate and oscillator phase.
 * prepare sets the rate and retune the note; process then consumes samples, while advance skips
 * them and drain takes them from a fifo. The oscillators run on the sample count alone, so their
 * expected phase can be computed from samplesConsumed, whether the input was sound, silence or
 * skipped.
 */
#include "dsp/StrobeState.h"
#include "dsp/TunerFifo.h"

#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using dsp::StrobeState;
using namespace tunertest;

std::vector<float> toneWithHarmonics (double rate, double hz, double seconds, float amplitude = 0.2f)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    for (int k = 1; k <= 5; ++k)
        if (k * hz < 0.45 * rate)
            addSine (x, rate, k * hz, amplitude / k, 0.7 * k);
    return x;
}

TEST (StrobeState, DetectorsTurnAtTheMistuning)
{
    struct Case { int note; double cents; double rate; };
    const Case cases[] = { { 45, 3.0, 48000 }, { 40, -8.0, 44100 }, { 64, 1.5, 48000 }, { 28, -4.0, 48000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " cents " << c.cents);
        StrobeState s;
        s.prepare (c.rate);
        s.setFloorDb (-60.0);
        s.retune (c.note, 440.0);
        EXPECT_EQ (s.note(), c.note);
        const double target = midiToHz (c.note);
        // Note 45 is 110 Hz, and 3 cents sharp makes it about 110.19 Hz, so the expected drift is
        // 0.19 Hz.
        const double played = midiToHz (c.note + c.cents / 100.0);
        const auto x = toneWithHarmonics (c.rate, played, 3.0);
        // 33 ms per call, 1584 samples at 48 kHz; the last call takes what is left.
        const int tick = (int) (0.033 * c.rate);
        for (size_t at = 0; at < x.size(); at += (size_t) tick)
            s.process (x.data() + at, (int) std::min<size_t> ((size_t) tick, x.size() - at));
        EXPECT_TRUE (s.gateIsOpen());
        for (int i = 0; i < StrobeState::detectorCount; ++i)
        {
            const auto& d = s.detector (i);
            ASSERT_TRUE (d.enabled);
            EXPECT_TRUE (d.locked) << i;
            // Each detector must report the drift of the fundamental, although a higher harmonic
            // is off by a multiple of it.
            EXPECT_NEAR (d.rate, played - target, 0.03 * std::abs (played - target)) << i;
            EXPECT_GE (d.strobePhase, 0.0);
            EXPECT_LT (d.strobePhase, 1.0);
        }
    }
}

TEST (StrobeState, SilenceDropsTheLockButKeepsTheOscillators)
{
    StrobeState s;
    s.prepare (48000);
    s.setFloorDb (-60.0);
    s.retune (45, 440.0);
    auto x = toneWithHarmonics (48000, 110.2, 1.5);
    s.process (x.data(), (int) x.size());
    ASSERT_TRUE (s.detector (0).locked);
    std::vector<float> quiet (4800, 0.0f);
    s.process (quiet.data(), (int) quiet.size());
    EXPECT_FALSE (s.detector (0).locked);
    EXPECT_EQ (s.detector (0).magnitude, 0.0);
    // The phase follows the 110 Hz reference, not the played 110.2 Hz, and the silent samples
    // count too.
    EXPECT_NEAR (s.detector (0).phase, std::fmod ((double) s.samplesConsumed() * 110.0 / 48000.0, 1.0), 1e-6);
}

TEST (StrobeState, AdvanceResetAndDisabledDetectors)
{
    StrobeState s;
    s.prepare (8000);
    s.retune (88, 440.0); // 1318.5 Hz: the x4 detector would be above 0.45 of the rate
    EXPECT_TRUE (s.detector (0).enabled);
    EXPECT_TRUE (s.detector (1).enabled);
    EXPECT_FALSE (s.detector (2).enabled);

    const auto x = toneWithHarmonics (8000, 1320.0, 0.5);
    s.process (x.data(), (int) x.size());
    const double before[2] = { s.detector (0).phase, s.detector (1).phase };
    ASSERT_GT (s.detector (0).magnitude, 0.0);

    // Even a skip of zero samples empties the filters and the magnitude, but the phases stay where
    // they were.
    s.advance (0);
    EXPECT_EQ (s.detector (0).phase, before[0]);
    EXPECT_EQ (s.detector (1).phase, before[1]);
    EXPECT_EQ (s.detector (0).magnitude, 0.0);
    EXPECT_EQ (s.detector (0).filterI[3], 0.0);

    // Skipped samples move each oscillator as if they had been processed.
    const std::int64_t skip = 123457;
    s.advance (skip);
    const double total = (double) x.size() + (double) skip;
    for (int i = 0; i < 2; ++i)
    {
        // The increment is in cycles per sample, so 4000 processed plus 123457 skipped samples
        // multiply to a total whose fraction is the phase.
        const double expected = std::fmod (total * s.detector (i).increment, 1.0);
        EXPECT_NEAR (s.detector (i).phase, expected, 1e-6);
        // A phase error of 1e-6 cycles grows by 2 pi to 6.3e-6 in the cosine, hence the wider
        // tolerance.
        EXPECT_NEAR (s.detector (i).oscCos, std::cos (2.0 * std::numbers::pi * expected), 1e-5);
    }
    EXPECT_EQ (s.detector (2).phase, 0.0);
    EXPECT_EQ (s.samplesConsumed(), (std::int64_t) total);

    s.reset();
    EXPECT_EQ (s.note(), -1);
    for (int i = 0; i < StrobeState::detectorCount; ++i)
    {
        EXPECT_EQ (s.detector (i).strobePhase, 0.0);
        EXPECT_EQ (s.detector (i).phase, 0.0);
        // Phase zero has cosine 1, so a reset oscillator must not be left at 0.
        EXPECT_EQ (s.detector (i).oscCos, 1.0);
    }
}

TEST (StrobeState, DrainFollowsTheFifoAndSkipsOverruns)
{
    dsp::TunerFifo fifo;
    StrobeState s;
    s.prepare (48000);
    s.retune (45, 440.0);
    const auto x = toneWithHarmonics (48000, 110.0, 1.0);
    fifo.write (x.data(), 1000); // before the first drain: not consumed
    // The first drain only takes up its place in the fifo and consumes nothing of what was there.
    s.drain (fifo);
    EXPECT_EQ (s.samplesConsumed(), 0);
    fifo.write (x.data(), 30000);
    s.drain (fifo); // 30000 > one read: the oldest are skipped, not lost in time
    EXPECT_EQ (s.samplesConsumed(), 30000);
    // 30000 * 110 / 48000 is 68.75 cycles, so the phase is 0.75 even though part of the samples
    // was skipped.
    EXPECT_NEAR (s.detector (0).phase, std::fmod (30000.0 * 110.0 / 48000.0, 1.0), 1e-6);
}
} // namespace
