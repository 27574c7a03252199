/*
 * Drives the gate learner by hand instead of waiting for its timer: the fixture writes an input
 * level into a shared atomic, calls timerCallback once per tick and collects what the callbacks
 * report. A finished run either sets the gate threshold from the loudest counted reading and turns
 * the gate on, or reports that nothing was heard and leaves both parameters alone. Other tests end
 * runs early, by a call or by moving a parameter, and check that the timer stops.
 */
#include "processor/GateLearner.h"

#include "ProcessorTestKit.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace
{
using dunmere::GateLearner;

// Counts the gestures a host would see on one parameter.
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
    int begun = 0, ended = 0;
};

class GateLearnerTest : public ::testing::Test
{
protected:
    GateLearnerTest()
    {
        learner.onStart = [this] { ++starts; };
        learner.onResult = [this] (GateLearner::Take take) { takes.push_back (take); };
    }

    juce::RangedAudioParameter& param (const char* id) { return *holder.tree.getParameter (id); }
    float threshold() { return param ("gate_threshold").convertFrom0to1 (param ("gate_threshold").getValue()); }
    bool gateOn() { return param ("gate_on").getValue() > 0.5f; }

    // Starts a run and ticks it through, with the input level of each tick (counted from 1).
    void run (const std::function<float (int)>& levelAt, int tickCount = GateLearner::ticksPerRun)
    {
        // ASSERT in a helper returns only from the helper, so a refused start skips the ticks but
        // the calling test goes on.
        ASSERT_TRUE (learner.start());
        for (int tick = 1; tick <= tickCount; ++tick)
        {
            // The level has to be in place before the tick that reads it.
            level = levelAt (tick);
            learner.timerCallback();
        }
    }

    // The learner is handed the tree and the level, so both are declared before it: they are built
    // first and destroyed after it.
    qvtest::LayoutHolder holder { dunmere::createParameterLayout ({}, "Quorvela Amp") };
    std::atomic<float> level { -90.0f };
    GateLearner learner { holder.tree, level };
    int starts = 0;
    std::vector<GateLearner::Take> takes;
};

// Ticks 16 to 75 of the 90 are counted, and the threshold is the loudest of those readings plus 6
// dB, at most -10. A steady -75 gives -69. Playing at -12 from tick 70 would give -6 and is held
// at -10, while from tick 77 it comes too late and the -72 noise gives -66.
TEST_F (GateLearnerTest, LearnsAMarginAboveTheLoudestCountedReading)
{
    struct Case
    {
        const char* name;
        float floorDb;      // every tick
        int spikeTick;      // 0: none
        float spikeDb;
        int playingFrom;    // from this tick on the level is -12 dB; 0: never
        int outcome;
        float thresholdDb;  // take and parameter, when learned
    };
    const Case cases[] {
        { "floor of -90 dB", -90.0f, 0, 0.0f, 0, GateLearner::nothingHeard, 0.0f },
        { "steady -80 dB", -80.0f, 0, 0.0f, 0, GateLearner::nothingHeard, 0.0f },
        { "steady -75 dB is heard", -75.0f, 0, 0.0f, 0, GateLearner::learned, -69.0f },
        { "one -70 dB reading", -90.0f, 40, -70.0f, 0, GateLearner::learned, -64.0f },
        { "steady -5 dB clamps", -5.0f, 0, 0.0f, 0, GateLearner::learned, -10.0f },
        { "spike at the first counted tick", -85.0f, 16, -20.0f, 0, GateLearner::learned, -14.0f },
        { "spike at the last counted tick", -85.0f, 75, -20.0f, 0, GateLearner::learned, -14.0f },
        { "spike in the first half second", -85.0f, 15, -20.0f, 0, GateLearner::nothingHeard, 0.0f },
        { "spike after the counted span", -85.0f, 76, -20.0f, 0, GateLearner::nothingHeard, 0.0f },
        { "spike at the last tick", -72.0f, 90, -20.0f, 0, GateLearner::learned, -66.0f },
        { "noise, then playing after the counted span", -72.0f, 0, 0.0f, 77, GateLearner::learned, -66.0f },
        { "playing starts inside the counted span", -72.0f, 0, 0.0f, 70, GateLearner::learned, -10.0f },
        { "non-finite readings count as the floor", -90.0f, 30, std::numeric_limits<float>::quiet_NaN(),
          0, GateLearner::nothingHeard, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A learned case changes both parameters, so each case starts again from gate off and -50
        // dB, the values that a run hearing nothing must leave.
        param ("gate_on").setValueNotifyingHost (0.0f);
        param ("gate_threshold").setValueNotifyingHost (param ("gate_threshold").convertTo0to1 (-50.0f));
        takes.clear();

        run ([&] (int tick)
             {
                 if (tick == c.spikeTick)
                     return c.spikeDb;
                 return c.playingFrom > 0 && tick >= c.playingFrom ? -12.0f : c.floorDb;
             });

        ASSERT_EQ (takes.size(), 1u);
        EXPECT_FALSE (learner.isRunning());
        EXPECT_FALSE (learner.isTimerRunning());
        // Readings are kept for the whole run, including the ticks outside the counted span.
        EXPECT_EQ (learner.getReadings().size(), (size_t) GateLearner::ticksPerRun);
        EXPECT_EQ (takes[0].outcome, c.outcome);
        if (c.outcome == GateLearner::learned)
        {
            EXPECT_FLOAT_EQ (takes[0].thresholdDb, c.thresholdDb);
            EXPECT_FLOAT_EQ (threshold(), c.thresholdDb);
            EXPECT_TRUE (gateOn());
        }
        else
        {
            // -999 stands in a take that has no threshold, whether nothing was heard or the run
            // was cancelled.
            EXPECT_FLOAT_EQ (takes[0].thresholdDb, -999.0f);
            EXPECT_FLOAT_EQ (threshold(), -50.0f);
            EXPECT_FALSE (gateOn());
        }
    }
    EXPECT_EQ (starts, (int) std::size (cases));
}

TEST_F (GateLearnerTest, SetsBothParametersAsCompleteGestures)
{
    GestureCounter on, thresholdGestures;
    param ("gate_on").addListener (&on);
    param ("gate_threshold").addListener (&thresholdGestures);

    // Stops one tick short, so the gestures can be tied to the last tick.
    run ([] (int) { return -70.0f; }, GateLearner::ticksPerRun - 1);
    EXPECT_EQ (on.begun + thresholdGestures.begun, 0);  // nothing is touched before the end
    EXPECT_TRUE (takes.empty());
    learner.timerCallback();

    EXPECT_EQ (on.begun, 1);
    EXPECT_EQ (on.ended, 1);
    EXPECT_EQ (thresholdGestures.begun, 1);
    EXPECT_EQ (thresholdGestures.ended, 1);
    // The counters are locals, while the parameters belong to the fixture and outlive them.
    param ("gate_on").removeListener (&on);
    param ("gate_threshold").removeListener (&thresholdGestures);
}

TEST_F (GateLearnerTest, AControlMovedDuringTheRunCancelsAtTheNextTick)
{
    for (const char* id : { "gate_threshold", "gate_on" })
    {
        SCOPED_TRACE (id);
        param ("gate_on").setValueNotifyingHost (0.0f);
        param ("gate_threshold").setValueNotifyingHost (param ("gate_threshold").convertTo0to1 (-50.0f));
        takes.clear();

        run ([] (int) { return -40.0f; }, 30);
        const float moved = std::string (id) == "gate_on" ? 1.0f : param (id).convertTo0to1 (-30.0f);
        param (id).setValueNotifyingHost (moved);
        // Moving the control reports nothing by itself. The next tick notices the change and ends
        // the run without adding a reading, so 30 remain.
        EXPECT_TRUE (takes.empty());
        learner.timerCallback();

        ASSERT_EQ (takes.size(), 1u);
        EXPECT_EQ (takes[0].outcome, GateLearner::cancelled);
        EXPECT_FLOAT_EQ (takes[0].thresholdDb, -999.0f);
        EXPECT_FALSE (learner.isRunning());
        EXPECT_FALSE (learner.isTimerRunning());
        EXPECT_EQ (learner.getReadings().size(), 30u);
        EXPECT_FLOAT_EQ (param (id).getValue(), moved);  // the user's value stays

        learner.timerCallback();  // a late tick does nothing more
        EXPECT_EQ (takes.size(), 1u);
    }
}

TEST_F (GateLearnerTest, CancelAndRestart)
{
    run ([] (int) { return -60.0f; }, 50);
    // The loudest level and the proposal can be read while the run is still going: -60 + 6 = -54.
    EXPECT_FLOAT_EQ (learner.getLoudestDb(), -60.0f);
    EXPECT_FLOAT_EQ (learner.proposedThresholdDb(), -54.0f);
    learner.cancel();
    ASSERT_EQ (takes.size(), 1u);
    EXPECT_EQ (takes[0].outcome, GateLearner::cancelled);
    EXPECT_FALSE (learner.isTimerRunning());
    EXPECT_FALSE (gateOn());
    learner.cancel();  // not running: nothing
    EXPECT_EQ (takes.size(), 1u);

    // A new run forgets the old one.
    ASSERT_TRUE (learner.start());
    EXPECT_TRUE (learner.isRunning());
    EXPECT_TRUE (learner.isTimerRunning());
    EXPECT_EQ (learner.getTimerInterval(), 1000 / GateLearner::ticksPerSecond);
    EXPECT_TRUE (learner.getReadings().empty());
    EXPECT_FLOAT_EQ (learner.getLoudestDb(), GateLearner::startLoudestDb);
    // Stops the timer that start set going before the fixture is torn down.
    learner.cancel();
}

// An empty layout has no gate parameters. start then returns false without calling onStart or
// starting the timer, and a tick that comes anyway starts nothing.
TEST (GateLearnerTree, WithoutTheGateParametersNothingStarts)
{
    qvtest::LayoutHolder holder { {} };
    std::atomic<float> level { -20.0f };
    GateLearner learner (holder.tree, level);
    bool started = false;
    learner.onStart = [&] { started = true; };
    EXPECT_FALSE (learner.start());
    learner.timerCallback();
    EXPECT_FALSE (started);
    EXPECT_FALSE (learner.isRunning());
    EXPECT_FALSE (learner.isTimerRunning());
}
} // namespace
