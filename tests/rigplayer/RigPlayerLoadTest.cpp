/*
 * Plays a constant or a sine through rigs of very simple models and reads back both the sound and
 * the slot state. Since the captures are plain gains, the output level for a constant input of 1.0
 * tells which capture is heard, and a level in between means a blend or a fade. A typical test
 * starts a rig on the Driver, moves a control, plays some blocks and then compares levels, capture
 * ids or fetch counts. Loading and fading take time, so the tests look at the last sample of a run
 * for the settled level and at the whole run for dips, jumps or leaks.
 */
#include "RigFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace rigtest;
using namespace corvanel::rigplayer;

namespace
{
// Three captures along a gain knob: gains 0.25, 0.5 and 1.0.
std::vector<Capture> gainSteps()
{
    // Ids follow this order and start at 1, so "g1" is id 2 and "g2" is id 3 in the checks; an id
    // of 0 means that a slot has no capture.
    return { { "g0", gainModel(0.25f), { { "gain", "0" } }, {} },
             { "g1", gainModel(0.5f), { { "gain", "1" } }, {} },
             { "g2", gainModel(1.0f), { { "gain", "2" } }, {} } };
}

RigStage gainRig()
{
    return stageOf({ control("gain", { "0", "1", "2" }, ControlRole::Gain) }, gainSteps());
}

// Two captures chosen by a channel switch: gains 0.25 and 1.0.
std::vector<Capture> channelCaptures(const std::string& cleanModel = gainModel(0.25f))
{
    // The clean model can be replaced, which lets one test put in text that does not parse and
    // another a gain of 1.0.
    return { { "clean", cleanModel, { { "channel", "clean" } }, {} }, { "lead", gainModel(1.0f), { { "channel", "lead" } }, {} } };
}

RigStage channelRig(const std::vector<Capture>& captures)
{
    return stageOf({ control("channel", { "clean", "lead" }, ControlRole::Channel) }, captures);
}

// The settled level of a run; the vector must not be empty.
float last(const std::vector<float>& v) { return v.back(); }

// The largest jump between neighbouring samples, used to detect clicks. Fewer than two samples
// give 0. The cast makes the subtraction run in double, so float rounding does not blur the tight
// limits.
double largestStep(const std::vector<float>& v)
{
    double worst = 0.0;
    for (size_t i = 1; i < v.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(v[i]) - v[i - 1]));
    return worst;
}
} // namespace

TEST(RigPlayerLoads, SteppedControlCrossfadesNeighbouringCapturesInDifferentSlots)
{
    Driver d;
    d.start(gainRig(), gainSteps());
    d.player.setSteppedControl("gain");
    // Step 1 (an odd entry) plays in slot 1; its upper neighbour waits in slot 0.
    EXPECT_EQ(d.player.wantedId(0), 3u);
    EXPECT_EQ(d.player.wantedId(1), 2u);
    EXPECT_EQ(d.player.wantedShare(), 1.0);
    EXPECT_FLOAT_EQ(last(d.play(20, dc)), 0.5f);

    // Halfway between steps 1 and 2 both are heard; the move never dips towards silence.
    ASSERT_TRUE(d.player.setControl("gain", 1.5));
    // The target is 0.5 * 0.5 + 0.5 * 1.0 = 0.75. The run starts at the old level of 0.5, so any
    // sample below that would be a dip.
    auto out = d.play(10, dc);
    EXPECT_NEAR(last(out), 0.75f, 1e-6);
    EXPECT_GE(*std::min_element(out.begin(), out.end()), 0.5f - 1e-6f);
    // The two gains differ by 0.5 and the share moves by 0.25 per block of 256 samples, so one
    // sample may change by 0.125 / 256, about 0.0005.
    EXPECT_LE(largestStep(out), 0.25 * 0.5 / 256 + 1e-6) << "the blend moves by at most a quarter per block, ramped";

    // On to step 2: slot 0 (already holding it) takes over and slot 1 reloads behind it.
    ASSERT_TRUE(d.player.setControl("gain", 2.0));
    out = d.play(20, dc);
    EXPECT_FLOAT_EQ(last(out), 1.0f);
    // The move starts at 0.75 and ends at 1.0. A lower sample would mean that slot 1 was still
    // heard while it reloaded.
    EXPECT_GE(*std::min_element(out.begin(), out.end()), 0.75f - 1e-6f);
    EXPECT_EQ(d.player.slotState().loadedIds[1], 3u);
    EXPECT_EQ(d.player.lastLoadFailure(), 0);
}

TEST(RigPlayerLoads, SwitchModeChangesTheCaptureThroughSilence)
{
    Driver d;
    const auto captures = channelCaptures();
    d.player.setSwitchMode(true);
    d.start(channelRig(captures), captures);
    EXPECT_FLOAT_EQ(last(d.play(20, dc)), 0.25f);

    // Both choices are single captures with nothing to blend between, so the change has to go down
    // to zero and up again.
    ASSERT_TRUE(d.player.setControl("channel", std::string("lead")));
    const auto out = d.play(30, dc);
    EXPECT_FLOAT_EQ(last(out), 1.0f);
    const auto firstSilent = std::find(out.begin(), out.end(), 0.0f);
    ASSERT_NE(firstSilent, out.end()) << "the old capture fades out completely before the new one is heard";
    // The fade-out lasts the 15 ms switch fade (720 samples): no click.
    EXPECT_GE(firstSilent - out.begin(), 700);
    // The steepest ramp is the fade-in of the lead capture, 0 to 1.0 in 720 samples; the fade-out
    // covers only 0.25 in the same time.
    EXPECT_LE(largestStep(out), 1.0 / 720 + 1e-6);
}

TEST(RigPlayerLoads, DeviceChangeNeverPassesTheDryInput)
{
    Driver d;
    const auto first = channelCaptures();
    d.start(channelRig(first), first);
    EXPECT_FLOAT_EQ(last(d.play(20, dc)), 0.25f);

    // A new rig: the emptied slots fall silent instead of playing the unprocessed input (1.0).
    const std::vector<Capture> second = { { "other", gainModel(0.5f), { { "channel", "clean" } }, {} } };
    // Installed on a running player, so a capture of the old rig is still sounding at this moment.
    d.install(channelRig(second), second);
    const auto out = d.play(30, dc);
    // The old rig gives 0.25 and the new one 0.5, so a level above 0.5 can only come from input
    // that passed by the models.
    EXPECT_LE(*std::max_element(out.begin(), out.end()), 0.5f + 1e-6f);
    EXPECT_FLOAT_EQ(last(out), 0.5f);
}

TEST(RigPlayerLoads, FailedLoadIsHeldAndDoesNotStallThePlayer)
{
    Driver d;
    const auto captures = channelCaptures("{ not a model");
    d.player.setSwitchMode(true);
    d.start(channelRig(captures), captures, 48000.0, true);
    const auto out = d.play(40, dc);
    EXPECT_EQ(d.player.lastLoadFailure(), 1);
    // The play call above gives the player 40 blocks in which it could ask again, yet the count
    // stays at one.
    EXPECT_EQ(d.fetches, 1) << "a refused capture is not fetched and rebuilt on every tick";
    // The slot never held a working model, so the result is exact silence and not the input.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    EXPECT_EQ(d.player.pendingLoadRequest(), 0u);

    ASSERT_TRUE(d.player.setControl("channel", std::string("lead")));
    EXPECT_FLOAT_EQ(last(d.play(30, dc)), 1.0f);
    // The second fetch is for the lead capture, which had not been asked for before.
    EXPECT_EQ(d.fetches, 2);
    // Back to the broken capture: tried once more from the bytes kept, refused, and the slot plays
    // what it had.
    ASSERT_TRUE(d.player.setControl("channel", std::string("clean")));
    EXPECT_FLOAT_EQ(last(d.play(40, dc)), 1.0f);
    EXPECT_EQ(d.fetches, 2);
    EXPECT_EQ(d.player.lastLoadFailure(), 1);
}

TEST(RigPlayerLoads, ResultsOfAnOlderRigAreDropped)
{
    Driver d;
    const auto captures = channelCaptures();
    // Without automatic ticks the test holds the load job itself and can install a rig between
    // taking the job and handing back its result.
    d.autoTick = false;
    d.start(channelRig(captures), captures);
    d.play(1, dc);
    auto job = d.player.takeLoadJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_FALSE(d.player.takeLoadJob().has_value()) << "one job at a time";
    // Called on the class and not on the player: the job carries what the build needs, and the
    // model reaches the player only through applyLoaded.
    auto result = RigPlayer::runLoadJob(std::move(*job));
    ASSERT_NE(result.model, nullptr);

    // The same captures are installed again, so ids and contents match the old job. The result
    // must therefore be refused because of the new install, not because its id is unknown.
    d.install(channelRig(captures), captures);
    d.player.applyLoaded(std::move(result));
    // A dropped result does not count as a failed load.
    EXPECT_EQ(d.player.lastLoadFailure(), 0);
    float silenceIn = 1.0f;
    float* p[2] = { &silenceIn, nullptr };
    EXPECT_TRUE(d.player.process(p, 1, 1));
    EXPECT_EQ(d.player.slotState().loadedIds[0], 0u) << "nothing was switched in";
}

TEST(RigPlayerLoads, ControlsAnswerAsTheyAccept)
{
    Driver d;
    RigPlayer& p = d.player;
    // Before a rig is started even a control name that will exist later is refused.
    EXPECT_FALSE(p.setControl("gain", 1.0)) << "not loaded";
    auto stage = gainRig();
    ToneControl bright;
    bright.name = "bright";
    bright.placement = "pre";
    bright.positions.resize(2);
    bright.positions[0].value = "off";
    bright.positions[1].value = "on";
    stage.tones.push_back(bright);
    d.start(stage, gainSteps());
    p.setSteppedControl("gain");

    // Numbers are clamped to the range of steps, while text has to match a listed value: 7.0 lands
    // on "2", but "-1" is refused.
    EXPECT_TRUE(p.setControl("gain", 7.0));
    EXPECT_EQ(p.currentChoices().at("gain"), "2") << "clamped to the highest step";
    EXPECT_FALSE(p.setControl("gain", std::string("-1")));
    EXPECT_TRUE(p.setControl("gain", std::string("0")));
    EXPECT_EQ(p.currentChoices().at("gain"), "0");
    EXPECT_FALSE(p.setControl("volume", 1.0));
    EXPECT_FALSE(p.setControl("bright", std::string("loud")));
    // The refused "loud" leaves no trace; the choice stays empty until a listed position is set.
    EXPECT_EQ(p.currentToneChoices().at("bright"), "");
    EXPECT_TRUE(p.setControl("bright", std::string("on")));
    EXPECT_EQ(p.currentToneChoices().at("bright"), "on");
}

TEST(RigPlayerLoads, StepsModeKeepsTheLastEntryNearTheMiddle)
{
    Driver d;
    d.player.setBlendMode(1);
    d.start(gainRig(), gainSteps());
    d.player.setSteppedControl("gain");
    // The order of the cases matters, since each result depends on the entry chosen before it.
    // Near the middle the current entry stays: 1.55 keeps step 1 when coming from below and 1.45
    // keeps step 2 when coming from above. Only 1.65 and 1.3 are far enough to move. An expected 0
    // means the other slot wants nothing.
    struct Step
    {
        double value;
        uint64_t slot0, slot1;
    };
    // From step 1 (odd: slot 1): 1.55 keeps it, 1.65 takes step 2 (even: slot 0).
    for (const Step s : { Step { 1.0, 0, 2 }, Step { 1.55, 0, 2 }, Step { 1.65, 3, 0 }, Step { 1.45, 3, 0 }, Step { 1.3, 0, 2 } })
    {
        ASSERT_TRUE(d.player.setControl("gain", s.value));
        EXPECT_EQ(d.player.wantedId(0), s.slot0) << s.value;
        EXPECT_EQ(d.player.wantedId(1), s.slot1) << s.value;
    }
}

TEST(RigPlayerLoads, FiltersFollowTheStageRecord)
{
    struct Case
    {
        int dbPerOct;
        const char* placement;
        double at50HzDb; // with a 200 Hz high-pass
    };
    const double pi = 3.14159265358979323846;
    // Digital filters of this kind bend the frequency axis, so the ratio is taken between
    // tangents; it comes to about 4, as 200 / 50 would.
    const double ratio = std::tan(pi * 200.0 / 48000.0) / std::tan(pi * 50.0 / 48000.0);
    // The expected level is that of a Butterworth high-pass, with the exponent twice the order: 18
    // dB/oct is order 3, giving 1 + 4^6 = 4097 or about -36.1 dB, and 12 dB/oct is order 2, giving
    // 257 or about -24.1 dB. A slope of 20 and the placement "middle" are not accepted, so the
    // sine passes at 0 dB.
    for (const Case c : { Case { 18, "pre", -10.0 * std::log10(1.0 + std::pow(ratio, 6.0)) }, Case { 20, "pre", 0.0 },
                          Case { 12, "post", -10.0 * std::log10(1.0 + std::pow(ratio, 4.0)) }, Case { 12, "middle", 0.0 } })
    {
        Driver d;
        d.channels = 1;
        auto stage = channelRig(channelCaptures(gainModel(1.0f)));
        stage.highPass = { 200.0, c.dbPerOct, c.placement };
        d.start(stage, channelCaptures(gainModel(1.0f)));
        // Gives the capture time to load, so the sine below meets a model with a gain of 1.0 and
        // only the filter changes its level.
        d.play(10, silence);
        std::vector<float> buf(256);
        double peak = 0.0;
        for (int b = 0; b < 80; ++b)
        {
            // The position runs on across blocks, which keeps the sine free of phase jumps that
            // would excite the filter.
            for (int i = 0; i < 256; ++i, ++d.pos)
                buf[static_cast<size_t>(i)] = static_cast<float>(0.25 * std::sin(2.0 * pi * 50.0 * d.pos / 48000.0));
            float* p = buf.data();
            ASSERT_TRUE(d.player.process(&p, 1, 256));
            // The first 40 blocks, about 213 ms, let the filter settle. The remaining 40 hold more
            // than ten periods of 50 Hz, enough to find the true peak.
            if (b >= 40)
                for (float v : buf)
                    peak = std::max(peak, std::fabs(static_cast<double>(v)) / 0.25);
        }
        EXPECT_NEAR(20.0 * std::log10(peak), c.at50HzDb, 0.1) << c.dbPerOct << " dB/oct " << c.placement;
    }
}
