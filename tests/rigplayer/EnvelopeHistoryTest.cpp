/*
 * Pushes scaled sine blocks through an envelope history and checks its levels, its display gain
 * and its ring of columns. Every 240 samples complete one column, so the tests count time in
 * columns. The gain settles towards the ratio of input to output level, within limits, and holds
 * still during silence.
 */
#include "rigplayer/EnvelopeHistory.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using dunmere::core::EnvelopeHistory;

namespace
{
void feed(EnvelopeHistory& h, float inAmp, float outAmp, int columns)
{
    std::vector<float> in(240), out(240);
    for (int c = 0; c < columns; ++c)
    {
        for (int i = 0; i < 240; ++i)
        {
            // The phase runs on across blocks, so no jump at a column edge disturbs the envelope.
            const float s = std::sin(0.05f * (float) (c * 240 + i));
            in[(size_t) i] = inAmp * s;
            out[(size_t) i] = outAmp * s;
        }
        h.push(in.data(), out.data(), 240);
    }
}
} // namespace

TEST(EnvelopeHistory, SilenceZeroesColumnsAndKeepsTheGain)
{
    auto h = std::make_unique<EnvelopeHistory>();
    feed(*h, 0.1f, 0.2f, 600);
    const float gain = h->gain, level = h->inLevel;
    ASSERT_NEAR(gain, 0.5f, 0.01f);
    feed(*h, 0.0f, 0.0f, 10);
    EXPECT_EQ(h->published.load(), 610);
    EXPECT_EQ(h->gain, gain);
    // The level falls by a factor of 0.99 for each silent column.
    EXPECT_NEAR(h->inLevel, level * std::pow(0.99f, 10.0f), 1e-6f);
    // writeColumn is the next column to write; adding columns before the modulo keeps the index
    // from going negative at 0.
    const int last = (h->writeColumn + h->columns - 1) % h->columns;
    EXPECT_EQ(h->inMax[(size_t) last], 0.0f);
    EXPECT_EQ(h->outMin[(size_t) last], 0.0f);
}

TEST(EnvelopeHistory, OutputIsDrawnAtTheInputsHeight)
{
    struct Case
    {
        float outAmp, expectedGain;
    };
    // 20 dB louder settles to the input's height; beyond a ratio of 20 the scale is clamped.
    for (const auto c : { Case { 1.0f, 0.1f }, Case { 0.002f, 20.0f }, Case { 10.0f, 0.05f } })
    {
        SCOPED_TRACE(c.outAmp);
        auto h = std::make_unique<EnvelopeHistory>();
        feed(*h, 0.1f, c.outAmp, 1500);
        EXPECT_NEAR(h->gain, c.expectedGain, 0.02f * c.expectedGain);
        const int last = (h->writeColumn + h->columns - 1) % h->columns;
        EXPECT_NEAR(h->outMax[(size_t) last], c.outAmp * c.expectedGain * h->inMax[(size_t) last] / 0.1f,
                    0.03f * h->inMax[(size_t) last] + 1e-4f);
        EXPECT_EQ(h->writeColumn, 1500 % 640);
    }
}

TEST(EnvelopeHistory, PushIsRealtimeSafe)
{
    auto h = std::make_unique<EnvelopeHistory>();
    std::vector<float> in(1000, 0.3f), out(1000, 0.6f);
    QV_EXPECT_REALTIME_SAFE(h->push(in.data(), out.data(), 1000));
    h->push(nullptr, out.data(), 1000);
    // 1000 samples fill 4 columns with 40 left over, and the push with a null input adds none.
    EXPECT_EQ(h->published.load(), 4);
}
