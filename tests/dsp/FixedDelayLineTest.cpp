/*
 * Feeds numbered samples through a fixed delay line and compares the output with exact values,
 * since whole-sample delays need no rounding. A line is first prepared with channels, largest
 * block and capacity; each process call then writes the ring and leaves the delayed signal in
 * output(). The ring carries over between calls until clear().
 */
#include "dsp/FixedDelayLine.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST (FixedDelayLine, DelayTable)
{
    // capacity 8: delays beyond the ring act as capacity - 1; negative as 0.
    struct Case { int delay, effective; };
    for (const Case c : { Case { 0, 0 }, Case { 1, 1 }, Case { 5, 5 }, Case { 7, 7 }, Case { 8, 7 }, Case { 100, 7 }, Case { -3, 0 } })
    {
        dsp::FixedDelayLine line;
        line.prepare (2, 16, 8);
        std::vector<float> a (16), b (16);
        for (int i = 0; i < 16; ++i)
        {
            // No input sample is 0, so a zero in the output means that the delay has not yet
            // elapsed. Channel b is the negative of a, which would expose mixed-up channels.
            a[static_cast<size_t> (i)] = 1.0f + i;
            b[static_cast<size_t> (i)] = -1.0f - i;
        }
        const float* in[] = { a.data(), b.data() };
        int wraps = 0;
        QV_EXPECT_REALTIME_SAFE (wraps = line.process (in, 2, 16, c.delay));
        // Sixteen samples through a ring of 8 wrap it twice, whatever the delay.
        EXPECT_EQ (wraps, 2);
        for (int i = 0; i < 16; ++i)
        {
            // Delay 5, sample 7: 1 + (7 - 5) = 3, the input's sample 2.
            const float want = i >= c.effective ? 1.0f + (i - c.effective) : 0.0f;
            ASSERT_EQ (line.output (0)[i], want) << "delay " << c.delay << " sample " << i;
            ASSERT_EQ (line.output (1)[i], -want) << "delay " << c.delay << " sample " << i;
        }
    }
}

TEST (FixedDelayLine, ContinuesAcrossCallsAndJumpsOnChange)
{
    dsp::FixedDelayLine line;
    line.prepare (1, 4, 1); // capacity 1 becomes a ring of 2
    EXPECT_EQ (line.getCapacity(), 2);
    float block[4] = { 1, 2, 3, 4 };
    const float* in[] = { block };
    line.process (in, 1, 4, 1);
    EXPECT_EQ (line.output (0)[0], 0.0f);
    EXPECT_EQ (line.output (0)[3], 3.0f);
    float next[4] = { 5, 6, 7, 8 };
    const float* in2[] = { next };
    line.process (in2, 1, 4, 0); // delay 1 -> 0: jumps, no interpolation
    EXPECT_EQ (line.output (0)[0], 5.0f);
    line.process (in, 1, 4, 5); // acts as 1
    // The 8 was written during the call with delay 0, so the ring must be filled even when nothing
    // is delayed.
    EXPECT_EQ (line.output (0)[0], 8.0f);
    EXPECT_EQ (line.output (0)[1], 1.0f);
}

TEST (FixedDelayLine, ClampsCountsAndClears)
{
    dsp::FixedDelayLine line;
    line.prepare (1, 4, 16);
    std::vector<float> a (10, 1.0f);
    const float* in[] = { a.data(), a.data() };
    line.process (in, 2, 10, 0); // one channel, four samples processed
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (line.output (0)[i], 1.0f);
    line.clear();
    // Had the ring kept its old ones, the first two outputs would be 1 and not 0.
    line.process (in, 1, 4, 2);
    EXPECT_EQ (line.output (0)[0], 0.0f);
    EXPECT_EQ (line.output (0)[1], 0.0f);
    EXPECT_EQ (line.output (0)[2], 1.0f);
}
} // namespace
