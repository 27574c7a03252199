#include "ConsoleTestKit.h"

#include "console/ParameterFollower.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <thread>

using dunmere::face::ParameterFollower;

// A change on the message thread is shown at once; one from another thread (the host's
// automation on the audio thread) costs that thread no allocation and is shown at the next look.
TEST (ParameterFollower, ShowsMessageThreadChangesAtOnceAndOtherThreadsAtTheNextLook)
{
    juce::AudioParameterFloat param (juce::ParameterID { "level", 1 }, "Level", 0.0f, 10.0f, 2.0f);
    float shown = -1.0f;
    int calls = 0;
    ParameterFollower follower (param, [&] (float plain) { shown = plain; ++calls; });
    follower.sendInitialUpdate();
    EXPECT_FLOAT_EQ (shown, 2.0f);

    param.setValueNotifyingHost (param.convertTo0to1 (5.0f));
    EXPECT_FLOAT_EQ (shown, 5.0f);

    std::uint64_t allocations = 1, locks = 2;
    std::thread audio ([&]
    {
        qvtest::AudioThreadGuard guard;
        param.setValueNotifyingHost (param.convertTo0to1 (8.0f));
        allocations = guard.allocations();
        locks = guard.locks();
    });
    audio.join();
    if (qvtest::AudioThreadGuard::countsAllocations())
        EXPECT_EQ (allocations, 0u);
    if (qvtest::AudioThreadGuard::countsLocks())
        EXPECT_LE (locks, 1u) << "more than the parameter's own listener lock: a message was posted";
    EXPECT_FLOAT_EQ (shown, 5.0f) << "shown on the other thread";
    const int before = calls;
    qvtest::pump (3000 / ParameterFollower::pollHz);
    EXPECT_FLOAT_EQ (shown, 8.0f);
    EXPECT_EQ (calls, before + 1) << "one call for one change";

    // The control's own gesture reaches the parameter, and shows once.
    follower.setValueAsCompleteGesture (1.0f);
    EXPECT_FLOAT_EQ (param.get(), 1.0f);
    EXPECT_FLOAT_EQ (shown, 1.0f);
}
