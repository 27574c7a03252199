#include "rigplayer/ToneSections.h"

#include "Probe.h"

#include <gtest/gtest.h>

#include <complex>

using namespace corvanel::rigplayer;

namespace
{
double responseDb(const Biquad& b, double hz, double rate = 48000.0)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * 3.14159265358979323846 * hz / rate);
    const auto h = (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
    return 20.0 * std::log10(std::abs(h));
}

BandSet setOf(std::initializer_list<Biquad> bands)
{
    BandSet s;
    for (const auto& b : bands)
        s.bands[s.count++] = b;
    return s;
}
} // namespace

TEST(ToneSections, DesignFollowsTheCookbookWithItsLimits)
{
    // Frequency and Q are clamped before the design.
    EXPECT_EQ(designBiquad(1, 5.0, 6.0, 1.0, 48000.0, 0.5), designBiquad(1, 10.0, 6.0, 1.0, 48000.0, 0.5));
    EXPECT_EQ(designBiquad(1, 1000.0, 6.0, 100.0, 48000.0, 0.5), designBiquad(1, 1000.0, 6.0, 20.0, 48000.0, 0.5));
    EXPECT_EQ(designBiquad(1, 1000.0, 6.0, 1.0, 0.0, 0.5), designBiquad(1, 1000.0, 6.0, 1.0, 48000.0, 0.5));
    EXPECT_EQ(designBiquad(7, 1000.0, 6.0, 1.0, 48000.0, 0.5), designBiquad(1, 1000.0, 6.0, 1.0, 48000.0, 0.5));

    struct Case
    {
        int type;
        double lowDb, midDb, highDb; // at 20 Hz, at the corner, at 20 kHz
    };
    const Case cases[] = {
        { 0, 6.0, 3.0, 0.0 },  // low shelf
        { 1, 0.0, 6.0, 0.0 },  // bell
        { 2, 0.0, 3.0, 6.0 },  // high shelf
        { 3, -3.0, 0.0, 3.0 }, // tilt: the high shelf lowered by half its gain
    };
    for (const auto& c : cases)
    {
        const Biquad b = designBiquad(c.type, 1000.0, 6.0, 0.707, 48000.0, 0.5);
        EXPECT_NEAR(responseDb(b, 20.0), c.lowDb, 0.2) << c.type;
        EXPECT_NEAR(responseDb(b, 1000.0), c.midDb, 0.2) << c.type;
        EXPECT_NEAR(responseDb(b, 20000.0), c.highDb, 0.5) << c.type;
    }
}

TEST(ToneSections, MailboxHandsOverTheLatestSetAndDropsWhenFull)
{
    BandMailbox box;
    BandSet got;
    EXPECT_FALSE(box.take(got));
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(box.publish(setOf({ designBiquad(1, 100.0 * n, 3.0, 1.0, 48000.0, 0.5) })));
    ASSERT_TRUE(box.take(got));
    EXPECT_EQ(got.bands[0], designBiquad(1, 300.0, 3.0, 1.0, 48000.0, 0.5));
    EXPECT_FALSE(box.take(got));
    // Slots freed by the reader and by newer sets are reused forever.
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(box.publish(setOf({})));
    ASSERT_TRUE(box.take(got));
    EXPECT_EQ(got.count, 0);
}

TEST(ToneSections, BandsShapeTheResponseAndRampInAndOutWithoutAJump)
{
    BandRunner runner;
    runner.prepare(48000.0);
    const auto process = [&](float* x, int n) { runner.process(&x, 1, n); };
    EXPECT_NEAR(sineGain(process, 1000.0), 1.0, 1e-3);
    runner.takeOver(setOf({ designBiquad(1, 1000.0, 12.0, 1.0, 48000.0, 0.5), designBiquad(2, 8000.0, -6.0, 0.7, 48000.0, 0.5) }));
    EXPECT_NEAR(toDb(sineGain(process, 1000.0)), 12.0, 0.3);
    EXPECT_NEAR(toDb(sineGain(process, 100.0)), 0.0, 0.5);
    EXPECT_NEAR(toDb(sineGain(process, 16000.0)), -6.0, 0.5);

    // Changing the bell to a cut and then removing every band: a steady 1 kHz tone changes level
    // smoothly, never by more than a small step from one sample to the next.
    for (const BandSet& next : { setOf({ designBiquad(1, 1000.0, -12.0, 1.0, 48000.0, 0.5) }), setOf({}) })
    {
        std::vector<float> out;
        std::vector<float> buf(128);
        long pos = 0;
        for (int b = 0; b < 60; ++b)
        {
            if (b == 20)
                runner.takeOver(next);
            for (int i = 0; i < 128; ++i, ++pos)
                buf[static_cast<size_t>(i)] = static_cast<float>(0.25 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * pos / 48000.0));
            float* p = buf.data();
            runner.process(&p, 1, 128);
            out.insert(out.end(), buf.begin(), buf.end());
        }
        // A 1 kHz sine of amplitude 1 (the boosted level) moves by at most 0.131 per sample.
        double worst = 0.0;
        for (size_t i = 1; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(out[i] - out[i - 1])));
        EXPECT_LT(worst, 0.14);
    }
    EXPECT_TRUE(runner.isFlat()) << "removed bands stop once they have ramped out";
    EXPECT_NEAR(sineGain(process, 1000.0), 1.0, 1e-3);
}

TEST(ToneSections, NonFiniteStatesAreCleared)
{
    BandRunner runner;
    runner.prepare(48000.0);
    runner.takeOver(setOf({ designBiquad(1, 1000.0, 6.0, 1.0, 48000.0, 0.5) }));
    std::vector<float> buf(64, std::numeric_limits<float>::quiet_NaN());
    float* p = buf.data();
    runner.process(&p, 1, 64);
    std::fill(buf.begin(), buf.end(), 0.5f);
    runner.process(&p, 1, 64);
    for (float v : buf)
        ASSERT_TRUE(std::isfinite(v));
}
