/*
 * Pushes dry and wet blocks into the scope history and checks how many entries come out and what
 * they hold. prepare fixes the group size and the length of silence that is still recorded; push
 * then averages each group into one entry, with dry in lane 0 and wet minus dry in lane 1.
 */
#include "dsp/ScopeHistory.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
TEST (ScopeHistory, DecimationTable)
{
    // The expected group size is the smallest that brings the rate down to 48000 or less, so 48001
    // already needs 2. The hold is a quarter second of entries: 48001 / 2 / 4 gives 6000.
    struct Case { double rate; int decimation; int hold; };
    for (const Case c : { Case { 44100.0, 1, 11025 }, Case { 48000.0, 1, 12000 }, Case { 48001.0, 2, 6000 },
                          Case { 96000.0, 2, 12000 }, Case { 192000.0, 4, 12000 } })
    {
        auto s = std::make_unique<dsp::ScopeHistory>();
        s->prepare (c.rate);
        EXPECT_EQ (s->getDecimation(), c.decimation) << c.rate;
        EXPECT_EQ (s->getHoldEntries(), c.hold) << c.rate;
    }
}

TEST (ScopeHistory, WritesTheNoteThenExactlyTheHoldOfSilence)
{
    auto s = std::make_unique<dsp::ScopeHistory>();
    s->prepare (48000.0);
    std::vector<float> silence (256, 0.0f), note (256, 0.5f), wet (256, 0.75f);
    s->push (silence.data(), silence.data(), 256);
    EXPECT_EQ (s->writeIndex(), 0u); // silence after prepare writes nothing

    QV_EXPECT_REALTIME_SAFE (s->push (note.data(), wet.data(), 256));
    ASSERT_EQ (s->writeIndex(), 256u);
    EXPECT_EQ (s->entry (0, 10), 0.5f);
    // Wet minus dry: 0.75 - 0.5.
    EXPECT_EQ (s->entry (1, 10), 0.25f);

    for (int i = 0; i < 200; ++i) // 51200 silent samples, far more than the hold
        s->push (silence.data(), silence.data(), 256);
    EXPECT_EQ (s->writeIndex(), 256u + 12000u);
    // A single sample of sound resumes writing at once.
    s->push (note.data(), note.data(), 1);
    EXPECT_EQ (s->writeIndex(), 256u + 12001u);
}

TEST (ScopeHistory, PartialGroupsCarryOverBetweenPushes)
{
    auto s = std::make_unique<dsp::ScopeHistory>();
    s->prepare (192000.0); // groups of four
    const float dry[3] = { 1.0f, 1.0f, 1.0f };
    const float wet[3] = { 2.0f, 2.0f, 2.0f };
    s->push (dry, wet, 3);
    EXPECT_EQ (s->writeIndex(), 0u);
    EXPECT_EQ (s->expectedIndex(), 0u);
    // The 5 completes the open group; the two zeros after it begin the next one and write nothing
    // yet.
    const float dry2[3] = { 5.0f, 0.0f, 0.0f };
    s->push (dry2, dry2, 3);
    EXPECT_EQ (s->expectedIndex(), 1u);
    ASSERT_EQ (s->writeIndex(), 1u);
    EXPECT_FLOAT_EQ (s->entry (0, 0), 2.0f); // (1 + 1 + 1 + 5) / 4
    EXPECT_FLOAT_EQ (s->entry (1, 0), 0.75f); // (1 + 1 + 1 + 0) / 4
}
} // namespace
