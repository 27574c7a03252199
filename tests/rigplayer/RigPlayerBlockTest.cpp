/*
 * Tests what RigPlayer does to audio block by block: lining up delayed captures with the clean and
 * dry paths, tone and blend controls, bypass, level switches, lane parking, and the figures it
 * publishes. Most tests describe a rig, start it through Driver, play enough blocks for loads and
 * ramps to finish, and then send an impulse to read delays or a sine to read gains. Controls keep
 * their setting between steps, so the order of the cases inside a test matters. Loading happens in
 * the tick after a block, apart from the processing itself.
 */
#include "RigFixture.h"

#include "AudioThreadGuard.h"
#include "Probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace rigtest;
using namespace corvanel::rigplayer;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Two captures along a knob, recorded with different delays (10 and 50 samples) and lags to match.
std::vector<Capture> delayedSteps()
{
    // Each lag states the true delay of its model, so the player can line the two up from the
    // lags.
    return { { "near", delayModel(10), { { "gain", "0" } }, 10 }, { "far", delayModel(50), { { "gain", "1" } }, 50 } };
}

RigStage delayedRig() { return stageOf({ control("gain", { "0", "1" }, ControlRole::Gain) }, delayedSteps()); }

// A single capture that passes its input through, so whatever a test measures comes from the
// player around it.
std::vector<Capture> identity() { return { { "id", gainModel(1.0f), { { "channel", "a" } }, {} } }; }

RigStage identityRig() { return stageOf({ control("channel", { "a" }) }, identity()); }

// The response to an impulse sent at the start of a block.
std::vector<float> impulse(Driver& d, int blocks = 2)
{
    // play advances d.pos, so the start is copied first and the lambda keeps its own value.
    const long at = d.pos;
    return d.play(blocks, [at](long n) { return n == at ? 1.0f : 0.0f; });
}

size_t peakOf(const std::vector<float>& v)
{
    // Compares magnitudes, so a negative peak counts too; of equal ones the first is returned.
    return static_cast<size_t>(std::max_element(v.begin(), v.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - v.begin());
}

double restOf(const std::vector<float>& v, size_t peak, size_t spread = 0)
{
    double worst = 0.0;
    // Written as i + spread < peak because peak - spread would wrap around for an early peak,
    // these being unsigned.
    for (size_t i = 0; i < v.size(); ++i)
        if (i + spread < peak || i > peak + spread)
            worst = std::max(worst, std::fabs(static_cast<double>(v[i])));
    return worst;
}

// The knob runs from 0 to 10 and is neutral at its reference, 5. On either side the gain moves
// towards that end of the range, so 7 gives 2/5 of 12 = 4.8 dB. Identical sections add up in
// decibels.
ToneControl knob(const std::string& name, const char* placement, int type, double hz, int sections = 1)
{
    ToneControl t;
    t.name = name;
    t.sweep = 10;
    t.reference = "5";
    t.placement = placement;
    for (int i = 0; i < sections; ++i)
    {
        ToneSection s;
        s.type = static_cast<EqType>(type);
        s.hz = hz;
        s.q = 0.707;
        s.rangeDb = { -12.0, 12.0 };
        t.sections.push_back(s);
    }
    return t;
}

// Calls process directly with one channel, so d.pos stays where it was. The 60 settling blocks
// also tick, which gives loads and curve changes time to take effect before the 20 measured ones.
double gainThrough(Driver& d, double hz)
{
    return toDb(sineGain(
        [&](float* x, int n) {
            EXPECT_TRUE(d.player.process(&x, 1, n));
            d.tick();
        },
        hz, 48000.0, d.block, 60, 20));
}
} // namespace

TEST(RigPlayerBlock, ModelsOfDifferentDelaysAndTheCleanPathLineUp)
{
    Driver d;
    d.start(delayedRig(), delayedSteps());
    // Names the control whose position picks the captures and the blend between them.
    d.player.setSteppedControl("gain");
    ASSERT_TRUE(d.player.setControl("gain", 0.5));
    d.play(200, silence);
    // Ids count from 1 in list order, and 0 means that a lane has no capture.
    ASSERT_EQ(d.player.slotState().loadedIds[0], 1u);
    ASSERT_EQ(d.player.slotState().loadedIds[1], 2u);
    ASSERT_EQ(d.player.publishedBlend(), 0.5);

    // Half of each capture: the nearer one is held back 40 samples, so one impulse at 50 remains.
    auto out = impulse(d);
    EXPECT_EQ(peakOf(out), 50u);
    EXPECT_NEAR(out[50], 1.0f, 1e-5);
    EXPECT_LT(restOf(out, 50), 1e-6);

    // Half of the clean input, each lane's clean path delayed by its capture's lag and the lane's
    // alignment: still one impulse.
    d.player.setCleanBlend(0.5f, 20000.0f);
    d.play(200, silence);
    out = impulse(d);
    EXPECT_EQ(peakOf(out), 50u);
    EXPECT_NEAR(out[50], 1.0f, 1e-4);
    EXPECT_LT(restOf(out, 50), 1e-4);
}

TEST(RigPlayerBlock, DryPathsAreDelayedByTheModelLatency)
{
    Driver d;
    auto stage = identityRig();
    BlendControl mix;
    mix.name = "mix";
    mix.reference = "x";
    // The last two numbers are the dry and the wet level in decibels.
    mix.positions = { BlendPosition { "x", "", 0.0, 0.0, 0.0 } }; // dry and wet at 0 dB
    stage.blends.push_back(mix);
    // The model runs at 48 kHz, so a player at 44.1 kHz has to resample, and that is where the
    // latency comes from.
    d.start(stage, identity(), 44100.0);
    d.play(200, silence);
    const int latency = d.player.latencySamples();
    EXPECT_EQ(latency, 61);

    // Wet/dry mix: the resampled capture and the dry input peak together.
    auto out = impulse(d);
    EXPECT_EQ(peakOf(out), static_cast<size_t>(latency));
    EXPECT_GT(out[static_cast<size_t>(latency)], 1.5f) << "the dry 1.0 on top of the band-limited wet impulse";

    // Bypassed, once the ramp has run: the input delayed by the same latency, exactly.
    d.player.setBypassed(true);
    d.play(10, silence);
    out = impulse(d);
    // Compared exactly, because a bypassed player should pass the samples on untouched, just
    // later.
    EXPECT_EQ(out[static_cast<size_t>(latency)], 1.0f);
    EXPECT_EQ(restOf(out, static_cast<size_t>(latency)), 0.0);
}

TEST(RigPlayerBlock, ToneControlsMoveTheResponseAsTheirBandsSay)
{
    Driver d;
    d.channels = 1;
    auto stage = identityRig();
    stage.tones.push_back(knob("treble", "post", 2, 3000.0));
    ToneControl bright;
    bright.name = "bright";
    bright.placement = "pre";
    bright.reference = "off";
    TonePosition off, on;
    off.value = "off";
    on.value = "on";
    // A bell at 1 kHz with +6 dB, which leaves 100 Hz practically alone.
    on.bands = { EqBand { EqType::Bell, 1000.0, 1.0, 6.0, 0.5 } };
    bright.positions = { off, on };
    stage.tones.push_back(bright);
    d.start(stage, identity());
    d.play(10, silence);

    struct Case
    {
        const char* control;
        const char* pick;
        double hz, expectDb;
    };
    // The cases run in order on one player. "treble" is back at 5 before "bright" is measured, so
    // the two don't add up.
    const Case cases[] = {
        { "treble", "5", 12000.0, 0.0 },  { "treble", "10", 12000.0, 12.0 }, { "treble", "10", 100.0, 0.0 },
        { "treble", "0", 12000.0, -12.0 }, { "treble", "7", 12000.0, 4.8 },  { "treble", "5", 12000.0, 0.0 },
        { "bright", "on", 1000.0, 6.0 },   { "bright", "on", 100.0, 0.0 },   { "bright", "off", 1000.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(d.player.setControl(c.control, std::string(c.pick)));
        EXPECT_NEAR(gainThrough(d, c.hz), c.expectDb, 0.5) << c.control << " at " << c.pick << ", " << c.hz << " Hz";
    }
}

TEST(RigPlayerBlock, BandsBeyondTwentyFourAreListedButNotPlayed)
{
    Driver d;
    d.channels = 1;
    auto stage = identityRig();
    stage.tones.push_back(knob("boom", "post", 1, 1000.0, 25));
    // With the reference at the bottom, the upper half of the range spreads over the whole sweep:
    // position 1 gives 1/10 of 12 = 1.2 dB a section.
    stage.tones.back().reference = "0";
    d.start(stage, identity());
    ASSERT_TRUE(d.player.setControl("boom", 1.0));
    // The published list still holds all 25 bands; the counter tells that one of them is not
    // played.
    EXPECT_EQ(d.player.publishedBandsOf(1).size(), 25u);
    EXPECT_EQ(d.player.bandsDroppedCount(), 1);
    // A tenth of the knob: 25 bells of +1.2 dB at 1 kHz, of which 24 play: 28.8 dB, not 30.
    EXPECT_NEAR(gainThrough(d, 1000.0), 28.8, 0.1);
}

TEST(RigPlayerBlock, EverythingOnStaysRealTimeSafeAndClearsBadValues)
{
    Driver d;
    auto stage = delayedRig();
    // The rig combines steep filters, 24 sections before and 24 after the model, a swept wet/dry
    // mix with its own dry curve, and two measured curves, so that one block passes through as
    // many paths as possible.
    stage.highPass = { 40.0, 48, "pre" };
    stage.lowPass = { 9000.0, 48, "post" };
    stage.inputDb = -3.0;
    stage.outputDb = 2.0;
    stage.tones.push_back(knob("low", "pre", 0, 200.0, 24));
    stage.tones.push_back(knob("high", "post", 2, 4000.0, 24));
    BlendControl mix;
    mix.name = "mix";
    mix.sweep = 10;
    mix.reference = "5";
    mix.positions = { BlendPosition { "0", "", 0.0, -120.0, 0.0 }, BlendPosition { "10", "", 1.0, -6.0, -1.0 } };
    mix.points = 121;
    for (int i = 0; i < 121; ++i)
        mix.dry.push_back(i < 60 ? 0.0 : -6.0);
    stage.blends.push_back(mix);
    stage.tones.push_back(curveTone("body", "pre", [](double f) { return f < 300.0 ? 3.0 : 0.0; }));
    stage.tones.push_back(curveTone("air", "post", [](double f) { return f > 5000.0 ? 4.0 : 0.0; }));
    d.player.setAnalysisRing(2048);
    d.player.setAnalysisGain(0.7f);
    // Running at 44.1 kHz brings the resampler into the processing as well.
    d.start(stage, delayedSteps(), 44100.0);
    d.player.setSteppedControl("gain");
    ASSERT_TRUE(d.player.setControl("low", 8.0));
    ASSERT_TRUE(d.player.setControl("high", 3.0));
    d.player.setCleanBlend(0.5f, 150.0f);
    ASSERT_TRUE(d.player.setControl("body", std::string("on")));
    ASSERT_TRUE(d.player.setControl("air", std::string("on")));

    std::vector<float> left(256), right(256);
    float* ptrs[2] = { left.data(), right.data() };
    long pos = 0;
    for (int b = 0; b < 400; ++b)
    {
        for (int i = 0; i < 256; ++i, ++pos)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(0.05 * pos));
        // One channel gets a NaN and the other an infinity. The test goes on for 249 more blocks,
        // so a bad value lodged in a filter's memory would still show at the end.
        if (b == 150)
        {
            left[3] = std::numeric_limits<float>::quiet_NaN();
            right[7] = std::numeric_limits<float>::infinity();
        }
        // True at blocks 25, 75, 125 and so on, where the knob alternates between 0.2 and 0.9.
        if (b % 50 == 25)
        {
            ASSERT_TRUE(d.player.setControl("gain", (b / 50) % 2 == 0 ? 0.2 : 0.9)); // captures crossfade and reload
        }
        bool ok = false;
        // The guard surrounds process alone; the tick stays outside, since loading a model
        // allocates memory. The result goes through ok so that it can be checked afterwards.
        QV_EXPECT_REALTIME_SAFE(ok = d.player.process(ptrs, 2, 256));
        EXPECT_TRUE(ok);
        d.tick();
    }
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
    // Finite output could also be silence, so this makes sure that the player recovered and still
    // sounds.
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
}

TEST(RigPlayerBlock, RefusedCallsChangeNothingButTheEpoch)
{
    RigPlayer p;
    float x[4] = {};
    float* ptrs[2] = { x, x };
    EXPECT_FALSE(p.process(ptrs, 1, 4)) << "not prepared";
    // Prepared for one channel, which is why two channels are refused below.
    p.prepare(48000.0, 64, 1);
    struct Case
    {
        float* const* channels;
        int numChannels, numSamples;
        bool ok;
    };
    // Zero channels or zero samples are accepted as an empty block, whereas negative counts, a
    // null channel list and too many channels are refused.
    for (const Case c : { Case { ptrs, 2, 4, false }, Case { nullptr, 1, 4, false }, Case { ptrs, -1, 4, false },
                          Case { ptrs, 1, -4, false }, Case { ptrs, 1, 0, true }, Case { ptrs, 0, 4, true } })
    {
        const uint64_t before = p.currentEpoch();
        EXPECT_EQ(p.process(c.channels, c.numChannels, c.numSamples), c.ok) << c.numChannels << " x " << c.numSamples;
        // The epoch moves on by one whether the call was accepted or refused.
        EXPECT_EQ(p.currentEpoch(), before + 1);
    }
}

TEST(RigPlayerBlock, ReplacedAlignmentTablesWaitForTheAudioThread)
{
    Driver d;
    d.start(delayedRig(), delayedSteps());
    // No block has been processed yet, so collecting frees nothing that was replaced during start.
    d.player.collectRetired();
    const size_t waiting = d.player.alignment().retiredCount();
    EXPECT_GT(waiting, 0u) << "tables replaced before any block ran";
    // A new table comes with every rebuild; the one the audio thread may hold stays.
    d.player.prepare(48000.0, 256, 2);
    d.player.collectRetired();
    EXPECT_GT(d.player.alignment().retiredCount(), waiting);
    float x[1] = {};
    float* p[1] = { x };
    // A single block of one sample is enough to let the replaced tables go at the next collection.
    ASSERT_TRUE(d.player.process(p, 1, 1));
    d.player.collectRetired();
    EXPECT_EQ(d.player.alignment().retiredCount(), 0u);
    // The table is indexed by position in the capture list, from 0, unlike the ids, which start at
    // 1.
    EXPECT_EQ(d.player.alignment().current()->delays[0], 10);
    EXPECT_EQ(d.player.alignment().current()->delays[1], 50);
    EXPECT_GE(d.player.alignment().current()->capacity(), 16);
}

TEST(RigPlayerBlock, DelayFiguresAtTheirLimits)
{
    // A rate of 0 gives the same figure as 48 kHz, so a player that is not prepared still reports
    // a usable latency.
    EXPECT_EQ(reportedLatency(0.0), 65);
    EXPECT_EQ(reportedLatency(48000.0), 65);
    // 30 kHz lies above half the sample rate, and the coefficient stops at 1 there.
    EXPECT_EQ(allpassCoefficient(30000.0, 48000.0), 1.0f);
    EXPECT_LT(allpassCoefficient(1000.0, 48000.0), 0.0f);

    // A capture 300 samples earlier than the latest is held back by the most a lane delay can do.
    Driver d;
    // Both models pass their input straight through; the lags alone set the delays that are asked
    // for here.
    const std::vector<Capture> caps = { { "early", gainModel(1.0f), { { "gain", "0" } }, 0 },
                                        { "late", gainModel(1.0f), { { "gain", "1" } }, 300 } };
    d.start(stageOf({ control("gain", { "0", "1" }, ControlRole::Gain) }, caps), caps);
    corvanel::neural::NeuralStage unloaded;
    // Lining up with the late capture would take 300 samples, but a lane can hold back at most
    // 128. The latest capture needs none, and id 0 stands for no capture.
    EXPECT_EQ(d.player.delayOfModel(1, unloaded), 128);
    EXPECT_EQ(d.player.delayOfModel(2, unloaded), 0);
    EXPECT_EQ(d.player.delayOfModel(0, unloaded), 0);
    EXPECT_FALSE(d.player.rawDelaysShort());
}

TEST(RigPlayerBlock, MeasuredCurvesShapeTheResponseAndSurviveAPrepare)
{
    Driver d;
    d.channels = 1;
    auto stage = identityRig();
    // About -6.02 dB, the level of half the amplitude.
    const double half = 20.0 * std::log10(0.5);
    stage.tones.push_back(curveTone("level", "post", [half](double) { return half; }));
    // A cut above 2 kHz: -12 dB from 4 kHz up.
    stage.tones.push_back(curveTone("dark", "pre", [](double f) { return f <= 2000.0 ? 0.0 : f >= 4000.0 ? -12.0 : -12.0 * std::log2(f / 2000.0); }));
    d.start(stage, identity());
    d.play(10, silence);
    struct Step
    {
        const char* control;
        const char* pick;
        bool reprepare;
        double hz, expectDb;
    };
    // Settings add up from row to row: "level" stays on while "dark" is measured, so 10 kHz shows
    // -6 - 12 = -18 dB. The repeated row checks that a new prepare keeps both choices.
    const Step steps[] = {
        { "level", "on", false, 200.0, half },      { "dark", "on", false, 200.0, half },
        { "dark", "on", false, 10000.0, half - 12.0 }, { "dark", "on", true, 10000.0, half - 12.0 },
        { "level", "flat", false, 200.0, 0.0 },      { "dark", "flat", false, 10000.0, 0.0 },
    };
    for (const auto& s : steps)
    {
        ASSERT_TRUE(d.player.setControl(s.control, std::string(s.pick)));
        if (s.reprepare)
            d.player.prepare(44100.0, d.block, d.channels); // curves are designed again at the new rate
        EXPECT_NEAR(gainThrough(d, s.hz), s.expectDb, 0.3) << s.control << " " << s.pick << " at " << s.hz;
    }
}

TEST(RigPlayerBlock, AFrequencySwitchDrivesAKnobsSection)
{
    Driver d;
    d.channels = 1;
    auto stage = identityRig();
    stage.tones.push_back(knob("mid", "pre", 1, 1000.0));
    stage.tones.back().sections[0].q = 1.0;
    // Links the section to the switch by name, so the frequency comes from the switch's position
    // and the section's own 1000 Hz gives way.
    stage.tones.back().sections[0].hzBy = "mid freq";
    ToneControl freq;
    freq.name = "mid freq";
    freq.defaultValue = "lo";
    freq.positions.resize(2);
    freq.positions[0].value = "lo";
    freq.positions[0].hz = 500.0;
    freq.positions[0].q = 2.0;
    freq.positions[1].value = "hi";
    freq.positions[1].hz = 2000.0;
    freq.positions[1].q = 2.0;
    stage.tones.push_back(freq);
    d.start(stage, identity());
    ASSERT_TRUE(d.player.setControl("mid", 10.0));

    struct Case
    {
        const char* pick;
        double hz, expectDb;
    };
    // The other frequency is two octaves away, where little of the 12 dB is left; 0.6 with a
    // tolerance of 0.6 accepts anything from 0 to 1.2 dB.
    for (const Case c : { Case { "lo", 500.0, 12.0 }, Case { "lo", 2000.0, 0.6 }, Case { "hi", 2000.0, 12.0 }, Case { "hi", 500.0, 0.6 } })
    {
        ASSERT_TRUE(d.player.setControl("mid freq", std::string(c.pick)));
        EXPECT_NEAR(gainThrough(d, c.hz), c.expectDb, 0.6) << c.pick << " at " << c.hz;
    }
}

// The interface's view of a block: the analysis ring (the input after its own gain, beside the
// output), the lanes' ids and ready flags, the counters, and the wet/dry mix's gains.
TEST(RigPlayerBlock, PublishesTheAnalysisRingLanesCountersAndMixGains)
{
    Driver d;
    auto stage = identityRig();
    BlendControl mix;
    mix.name = "mix";
    mix.reference = "x";
    mix.positions = { BlendPosition { "x", "", 0.0, -6.0, -2.0 } };
    stage.blends.push_back(mix);
    EXPECT_FALSE(d.player.readAnalysis(nullptr, nullptr, 1)) << "off until it is given a size";
    d.player.setAnalysisRing(1024);
    d.player.setAnalysisGain(0.5f);
    d.start(stage, identity(), 44100.0); // resampled: the capture has a latency to warm up over
    const auto signal = [](long n) { return static_cast<float>(0.4 * std::sin(0.01 * static_cast<double>(n))); };
    const auto out = d.play(40, signal);

    std::vector<float> in(600), played(600);
    ASSERT_TRUE(d.player.readAnalysis(in.data(), played.data(), 600));
    // The ring returns the newest samples, oldest first, so 600 of them begin 600 before the
    // current position.
    const long first = d.pos - 600;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // The recorded input carries the analysis gain of 0.5, but the output beside it is exactly
        // what play returned.
        ASSERT_FLOAT_EQ(in[i], 0.5f * signal(first + static_cast<long>(i))) << i;
        ASSERT_EQ(played[i], out[out.size() - 600 + i]) << i;
    }
    EXPECT_FALSE(d.player.readAnalysis(in.data(), played.data(), 1025)) << "more than the ring holds";

    EXPECT_EQ(d.player.laneId(0), 1u);
    EXPECT_TRUE(d.player.laneIsReady(0));
    EXPECT_EQ(d.player.laneId(1), 0u);
    EXPECT_FALSE(d.player.laneIsReady(1));
    EXPECT_FALSE(d.player.laneBAudible());
    const auto counts = d.player.blockCounters();
    EXPECT_EQ(counts.readyEvents[0], 1u);
    EXPECT_EQ(counts.readyEvents[1], 0u);
    EXPECT_EQ(counts.jumpBlocks, 0u) << "one capture: the blend stays put";
    // Not all 40 blocks count, since the first ones run before the capture is loaded and warm.
    EXPECT_GT(counts.laneABlocks, 30u);
    EXPECT_EQ(counts.bothLanesBlocks, 0u);
    // Wet is about 0.794 for -2 dB, and dry about 0.501 for -6 dB.
    EXPECT_NEAR(d.player.publishedWetGain(), std::pow(10.0, -2.0 / 20.0), 1e-3);
    EXPECT_NEAR(d.player.publishedDryGain(), std::pow(10.0, -6.0 / 20.0), 1e-3);

    // A second capture warms up in the other lane, then the blend moves over in steps.
    Driver e;
    // Short blocks spread the warm-up over several blocks, so that the counter can show it.
    e.block = 32;
    e.start(delayedRig(), delayedSteps(), 44100.0);
    e.player.setSteppedControl("gain");
    e.play(40, silence);
    // Read after the first capture has settled, so the comparisons below leave its start-up out.
    const auto before = e.player.blockCounters();
    ASSERT_TRUE(e.player.setControl("gain", 1.0));
    e.play(60, dc);
    const auto after = e.player.blockCounters();
    EXPECT_EQ(e.player.laneId(1), 2u);
    EXPECT_TRUE(e.player.laneIsReady(1));
    EXPECT_TRUE(e.player.laneBAudible());
    EXPECT_EQ(after.readyEvents[1], before.readyEvents[1] + 1);
    EXPECT_GT(after.warmingBlocks, before.warmingBlocks) << "the capture warms up before it is heard";
    EXPECT_GT(after.bothLanesBlocks, before.bothLanesBlocks) << "both lanes play while the blend moves";
    // The blend goes 0.25, 0.5, 0.75, 1, which makes four blocks with a jump.
    EXPECT_EQ(after.jumpBlocks, before.jumpBlocks + 4) << "0 to 1 at most a quarter a block";
    EXPECT_FLOAT_EQ(after.largestJump, 0.25f);
}

// The capture's level (its file gain) and the model's own level (from its loudness) are each
// applied only while their switch is on.
TEST(RigPlayerBlock, LevelSwitchesChooseWhatTheLanesApply)
{
    nlohmann::json loud = nlohmann::json::parse(gainModel(1.0f));
    loud["metadata"] = { { "loudness", -12.0 } }; // the model's own level: -18 - (-12) = -6 dB
    const std::vector<Capture> captures { { "id", loud.dump(), { { "channel", "a" } }, {} } };
    // The file gain is +6 dB and the model's own level -6 dB, so with both switches on they
    // cancel, and with both off neither applies.
    const struct
    {
        bool fileGains, levels;
        double gainDb;
    } cases[] = { { true, true, 0.0 }, { false, true, -6.0 }, { true, false, 6.0 }, { false, false, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "file gains " << c.fileGains << ", levels " << c.levels);
        Driver d;
        auto stage = identityRig();
        stage.captures.captures[0].inputDb = 6.0;
        // Both switches are set before start, so they already hold when the capture is loaded.
        d.player.setUseFileGains(c.fileGains);
        d.player.setApplyLevel(c.levels);
        d.start(stage, captures);
        // A constant input lets the last output sample alone show the gain.
        const auto out = d.play(60, [](long) { return 0.1f; });
        EXPECT_NEAR(toDb(out.back() / 0.1), c.gainDb, 0.05);
    }
}

// A lane the blend parked (inaudible for the hold time) runs again once restarted, and parks
// again after the hold.
TEST(RigPlayerBlock, ARestartedLaneLeavesItsParking)
{
    Driver d;
    d.start(delayedRig(), delayedSteps());
    d.player.setSteppedControl("gain");
    d.play(20, silence);
    ASSERT_TRUE(d.player.setControl("gain", 1.0));
    // At 256 samples a block two seconds are 375 blocks; the 20 extra leave time for the second
    // capture to load and the blend to move.
    const int hold = 2 * 48000 / d.block + 20;
    d.play(hold, dc);
    ASSERT_TRUE(d.player.slotState().idle[0]) << "slot 0 is silent and parked";
    const auto parked = d.player.blockCounters().laneABlocks;
    d.play(4, dc);
    // The counter stands still during these four blocks, so a parked lane really isn't processed.
    EXPECT_EQ(d.player.blockCounters().laneABlocks, parked);

    d.player.restartLane(0);
    d.play(4, dc);
    EXPECT_FALSE(d.player.slotState().idle[0]);
    // The blend has not moved, so the lane is still silent, yet it runs in each of the four blocks
    // after the restart.
    EXPECT_EQ(d.player.blockCounters().laneABlocks, parked + 4);
    d.play(hold, dc);
    EXPECT_TRUE(d.player.slotState().idle[0]);
}
