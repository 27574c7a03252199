#include "rigplayer/CapturedBlock.h"

#include "AudioThreadGuard.h"
#include "RigFixture.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace juce
{
// JUCE's own one-message step of the message loop (the test is the message thread).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

using dunmere::core::CapturedBlock;
using corvanel::rigplayer::ControlRole;
using corvanel::rigplayer::RigControl;

namespace
{
using Pack = CapturedBlock::Pack;

// A folder of this test's own: test programs run side by side, and a name merely free when it is
// chosen may be chosen by another at the same moment, whose end would delete this one's captures.
struct TempFolder
{
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qv-captured-" + juce::Uuid().toString());
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

struct CaptureEntry
{
    std::string file;
    std::string model; // empty: the pack lacks the file
    corvanel::rigplayer::Settings settings;
    double outputDb = 0.0;
};

// A rig folder holding the captures' model files, and its pack as the device library gives it.
Pack rigPack(const juce::File& parent, const std::string& name, const std::vector<CaptureEntry>& captures,
             std::vector<RigControl> controls = {}, const std::string& rigName = "rig")
{
    const auto folder = parent.getChildFile(name);
    folder.createDirectory();
    std::vector<rigtest::Capture> list;
    for (const auto& c : captures)
    {
        if (! c.model.empty())
            folder.getChildFile(c.file).replaceWithText(c.model);
        list.push_back({ c.file, c.model, c.settings, std::nullopt });
    }
    Pack p;
    p.name = name;
    p.alias = name + " alias";
    p.file = folder;
    p.modified = 1234;
    p.rig.name = rigName;
    auto stage = rigtest::stageOf(std::move(controls), list);
    for (size_t i = 0; i < captures.size(); ++i)
        stage.captures.captures[i].outputDb = captures[i].outputDb;
    p.rig.stages.push_back(stage);
    return p;
}

// Plays the block as the processor does: a block on the "audio thread", then the timer's steps.
struct Host
{
    CapturedBlock& block;
    juce::ThreadPool* pool = nullptr;
    juce::AudioBuffer<float> buffer { 2, 256 };
    float input = 0.25f;

    void tick()
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), input, buffer.getNumSamples());
        block.process(buffer);
        block.serveLoads(pool);
        block.serveFit(pool);
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }

    // Ticks until the condition holds (pool results arrive in their own time); false after 20 s.
    template <typename Condition>
    bool until(Condition&& condition, int atLeast = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i)
        {
            tick();
            if (i >= atLeast && condition())
                return true;
            if (pool != nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// Holds the pool's only thread until released, so that jobs queue behind it.
struct Blocker
{
    std::atomic<bool> release { false };
    explicit Blocker(juce::ThreadPool& pool)
    {
        pool.addJob([this] {
            while (! release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
};

std::string invertedDelay(int samples)
{
    std::vector<float> taps(static_cast<size_t>(samples) + 1, 0.0f);
    taps.back() = -1.0f;
    return rigtest::linearModel(taps);
}

} // namespace

TEST(CapturedBlock, ChoosesDevicesByIndexNameAndAlias)
{
    TempFolder temp;
    const auto gain = rigtest::gainModel(1.0f);
    std::vector<Pack> packs { rigPack(temp.dir, "Alpha", { { "a.nam", gain, {}, -6.0 } }),
                              rigPack(temp.dir, "Bravo", { { "b1.nam", gain }, { "b2.nam", gain } }, {}, ""),
                              rigPack(temp.dir, "Charlie", {}) };
    CapturedBlock block(packs);
    block.prepare(48000.0, 256, 2);

    EXPECT_EQ(block.indexOfDevice("Bravo"), 1);
    EXPECT_EQ(block.indexOfDevice("Bravo alias"), -1);
    EXPECT_EQ(block.indexOfDeviceOrAlias("Bravo alias"), 1);
    EXPECT_EQ(block.indexOfDeviceOrAlias("Delta"), -1);

    struct Case
    {
        int index;
        const char* device;
        bool plays;
        const char* status;
    };
    // Past the end plays the first device; a device without captures plays nothing, and nothing
    // of the device before it.
    for (const Case& c : { Case { 7, "Alpha", true, "rig:rig" }, Case { 1, "Bravo", true, "load:2" },
                           Case { 2, "Charlie", false, "" }, Case { -1, "Alpha", true, "rig:rig" } })
    {
        SCOPED_TRACE(c.index);
        block.select(c.index);
        EXPECT_EQ(block.selectedDevice(), c.index);
        EXPECT_EQ(block.currentDeviceName(), c.device);
        EXPECT_EQ(block.rigPlayer().isLoaded(), c.plays);
        EXPECT_EQ(block.statusText(), c.status);
        EXPECT_FALSE(block.isMuted());
    }

    // Restored state naming an uninstalled device mutes until a device is chosen and loaded.
    block.selectByName("Gone", 1);
    EXPECT_TRUE(block.isMuted());
    EXPECT_FALSE(block.rigPlayer().isLoaded());
    EXPECT_EQ(block.missingDeviceName(), "Gone");
    EXPECT_EQ(block.selectedDevice(), 1);
    const auto generation = block.currentLoadGeneration();
    block.selectByName("Gone", 1);
    EXPECT_EQ(block.currentLoadGeneration(), generation);
    block.selectByName("", 0);
    EXPECT_EQ(block.missingDeviceName(), "");
    EXPECT_EQ(block.selectedDevice(), -1);
    block.select(0);
    EXPECT_TRUE(block.isMuted());
    Host host { block };
    // The block unmutes on the selection; the capture reaches its lane when the load lands.
    ASSERT_TRUE(host.until([&] { return ! block.isMuted() && block.loadedName(0) == "a.nam"; }));
    EXPECT_NEAR(block.slotGain(0), std::pow(10.0f, -6.0f / 20.0f), 1e-6f) << "the capture's level trim applies";

    // A rescan that adds a device before the playing one keeps it playing under its new index.
    packs.insert(packs.begin(), rigPack(temp.dir, "Late", { { "l.nam", gain } }));
    block.setDeviceList(packs);
    EXPECT_EQ(block.selectedDevice(), 1);
    EXPECT_EQ(block.currentDeviceName(), "Alpha");
    EXPECT_TRUE(block.rigPlayer().isLoaded());
    EXPECT_EQ(block.indexOfDevice("Late"), 0);
    block.select(0);
    EXPECT_EQ(block.currentDeviceName(), "Late");

    // An empty library plays nothing and unmutes.
    CapturedBlock empty;
    empty.selectByName("Gone", 0);
    EXPECT_TRUE(empty.isMuted());
    empty.selectByName("", 0);
    empty.select(0);
    EXPECT_FALSE(empty.isMuted());
    EXPECT_FALSE(empty.rigPlayer().isLoaded());
    EXPECT_EQ(empty.currentDeviceName(), "");
}

TEST(CapturedBlock, ControlItemsChoicesStepsAndSwitching)
{
    TempFolder temp;
    const auto gain = rigtest::gainModel(1.0f);
    auto knob = rigtest::control("gain", { "0", "4", "10" }, ControlRole::Gain);
    knob.sweep = 10;
    std::vector<RigControl> controls { rigtest::control("channel", { "Clean", "Crunch", "Lead" }),
                                       rigtest::control("boost", { "On", " OFF " }, ControlRole::Boost), knob,
                                       rigtest::control("single", { "X" }) };
    std::vector<CaptureEntry> captures;
    for (const char* ch : { "Clean", "Crunch", "Lead" })
        for (const char* g : { "0", "4", "10" })
            captures.push_back({ std::string(ch) + g + ".nam", gain, { { "channel", ch }, { "boost", " OFF " }, { "gain", g }, { "single", "X" } } });
    CapturedBlock block({ rigPack(temp.dir, "Switches", captures, controls) });
    block.select(0);

    const auto items = block.controlItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "channel");
    EXPECT_EQ(items[0].choices.size(), 3u);
    EXPECT_EQ(items[0].defaultIndex, 0);
    EXPECT_EQ(items[1].name, "boost");
    EXPECT_EQ(items[1].defaultIndex, 1);

    struct Choice
    {
        int control;
        double position;
        const char* text;
    };
    for (const Choice& c : { Choice { 0, 0.0, "Clean" }, Choice { 0, 0.74, "Crunch" }, Choice { 0, 0.76, "Lead" },
                             Choice { 0, -3.0, "Clean" }, Choice { 0, 2.0, "Lead" }, Choice { 1, 1.0, " OFF " },
                             Choice { 2, 0.5, "" }, Choice { 4, 0.5, "" }, Choice { -1, 0.5, "" } })
        EXPECT_EQ(block.choiceText(c.control, c.position), c.text) << c.control << " at " << c.position;

    EXPECT_EQ(block.steppedControlName(), "gain");
    for (const auto& [x, step] : { std::pair { 1.9, 0.0 }, { 2.0, 0.0 }, { 2.1, 4.0 }, { 8.0, 10.0 }, { 50.0, 10.0 } })
        EXPECT_EQ(block.nearestStep(x), step) << x;
    EXPECT_TRUE(block.switching()); // the channel switch has captures of its own

    // A knob alone switches only when its captures cannot cover its sweep.
    struct Knob
    {
        std::vector<std::string> values;
        int sweep;
        bool switches;
    };
    for (const Knob& k : { Knob { { "0", "5", "10" }, 10, false }, Knob { { "0", "5", "10" }, 12, true }, Knob { { "5" }, 10, true } })
    {
        auto only = rigtest::control("drive", k.values);
        only.sweep = k.sweep;
        std::vector<CaptureEntry> set;
        for (const auto& v : k.values)
            set.push_back({ "drive" + v + ".nam", gain, { { "drive", v } } });
        CapturedBlock knobBlock({ rigPack(temp.dir, "Knob" + std::to_string(k.sweep) + std::to_string(k.values.size()), set, { only }) });
        knobBlock.select(0);
        EXPECT_EQ(knobBlock.switching(), k.switches) << k.sweep << "/" << k.values.size();
        EXPECT_EQ(knobBlock.nearestStep(3.0), 5.0);
    }
    EXPECT_EQ(CapturedBlock().nearestStep(3.3), 3.3);
}

// The processor's timer either hands loads and fits to its pool or runs them on itself.
class CapturedBlockPump : public testing::TestWithParam<bool>
{
};

TEST_P(CapturedBlockPump, LoadsCapturesAndFitsTheirCleanMatchesOnce)
{
    TempFolder temp;
    juce::ThreadPool threads(2);
    juce::ThreadPool* pool = GetParam() ? &threads : nullptr;

    std::vector<CaptureEntry> captures { { "amp.nam", invertedDelay(30), {}, 6.0 }, { "stored.nam", invertedDelay(5) } };
    auto pack = rigPack(temp.dir, "Amp", captures);
    auto& stored = pack.rig.stages[0].captures.captures[1];
    stored.cleanMatch = corvanel::rigplayer::StoredCleanMatch { 5, -1, {} };
    auto allStored = rigPack(temp.dir, "AllStored", { { "known.nam", invertedDelay(5) } });
    allStored.rig.stages[0].captures.captures[0].cleanMatch = stored.cleanMatch;
    CapturedBlock block({ pack, rigPack(temp.dir, "Other", { { "other.nam", rigtest::gainModel(1.0f) } }), allStored });
    block.prepare(48000.0, 256, 2);
    Host host { block, pool };

    block.select(0);
    EXPECT_EQ(block.fitsPending(), 0u); // not wanted yet
    block.setFitsWanted(true);
    block.queueFits();
    EXPECT_EQ(block.fitsPending(), 1u); // the stored match needs no fit
    ASSERT_EQ(block.storedMatches().count("stored.nam"), 1u);

    ASSERT_TRUE(host.until([&] { return block.loadedName(0) == "amp.nam" && block.fittedMatches().count("amp.nam") == 1; }));
    EXPECT_FALSE(block.fitRunning());
    EXPECT_FLOAT_EQ(block.slotGain(0), std::pow(10.0f, 6.0f / 20.0f));
    const auto match = block.fittedMatches().at("amp.nam");
    EXPECT_EQ(match.lagSamples, 30 + rigtest::stageLatencyAt48k());
    EXPECT_TRUE(match.invert);
    EXPECT_EQ(match.allpassHz1, 0.0);
    EXPECT_EQ(match.sampleRate, 48000.0);
    // The player aligns with the fitted match and the stored one.
    const auto& inPlayer = block.rigPlayer().alignmentTable().cleanMatches;
    ASSERT_EQ(inPlayer.size(), 2u);
    EXPECT_EQ(inPlayer.at("amp.nam").lagSamples, match.lagSamples);
    EXPECT_EQ(inPlayer.at("stored.nam").lagSamples, 5);

    // The inverted capture plays at its output level once settled.
    ASSERT_TRUE(host.until([] { return true; }, 40));
    float dry[64], wet[64];
    ASSERT_TRUE(block.readRecent(dry, wet, 64));
    EXPECT_FLOAT_EQ(dry[63], 0.25f);
    EXPECT_NEAR(wet[63], -0.25f * std::pow(10.0f, 6.0f / 20.0f), 1e-3f);

    // Back to a device fitted before: its fits come from the cache, no job runs.
    block.select(1);
    EXPECT_TRUE(block.fittedMatches().empty());
    block.select(0);
    EXPECT_EQ(block.fitsPending(), 0u);
    EXPECT_FALSE(block.fitRunning());
    EXPECT_EQ(block.fittedMatches().count("amp.nam"), 1u);
    EXPECT_EQ(block.rigPlayer().alignmentTable().cleanMatches.count("amp.nam"), 1u);

    // Every capture with a stored match: nothing to fit.
    block.select(2);
    EXPECT_EQ(block.fitsPending(), 0u);
    EXPECT_FALSE(block.fitRunning());
    EXPECT_EQ(block.storedMatches().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PoolOrInline, CapturedBlockPump, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pool" : "Inline"; });

TEST(CapturedBlock, StaleLoadsAndFitsAreNeverPublished)
{
    TempFolder temp;
    juce::ThreadPool pool(1);
    CapturedBlock block({ rigPack(temp.dir, "First", { { "first.nam", invertedDelay(10) } }),
                          rigPack(temp.dir, "Second", { { "second.nam", invertedDelay(20) } }) });
    block.prepare(48000.0, 256, 2);
    block.setFitsWanted(true);
    Host host { block, &pool };

    auto blocker = std::make_unique<Blocker>(pool);
    block.select(0);
    host.tick(); // the audio thread asks for the first capture; the pump queues its load and its fit
    ASSERT_TRUE(block.fitRunning());
    block.select(1); // both results of the first device are now of an old generation
    blocker->release.store(true);

    bool stalePublished = false;
    ASSERT_TRUE(host.until([&] {
        stalePublished = stalePublished || block.loadedName(0) == "first.nam" || block.loadedName(1) == "first.nam"
                         || block.fittedMatches().count("first.nam") != 0;
        return block.loadedName(0) == "second.nam" && block.fittedMatches().count("second.nam") == 1 && ! block.fitRunning();
    }));
    EXPECT_FALSE(stalePublished);
    EXPECT_EQ(block.fittedMatches().size(), 1u);
    pool.removeAllJobs(true, 5000);
}

TEST(CapturedBlock, ResultsPostedAfterTheBlockIsGoneAreDropped)
{
    TempFolder temp;
    juce::ThreadPool pool(1);
    auto blocker = std::make_unique<Blocker>(pool);
    {
        CapturedBlock block({ rigPack(temp.dir, "Amp", { { "amp.nam", invertedDelay(10) } }) });
        block.prepare(48000.0, 256, 2);
        block.setFitsWanted(true);
        block.select(0);
        Host { block, &pool }.tick();
        ASSERT_TRUE(block.fitRunning());
    }
    blocker->release.store(true);
    // Both jobs finish and post to the message thread after the block is destroyed.
    for (int i = 0; i < 2000 && pool.getNumJobs() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pool.getNumJobs(), 0);
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

TEST(CapturedBlock, ProcessesWithoutAllocationAndFeedsTheRingsAndHistory)
{
    TempFolder temp;
    CapturedBlock block({ rigPack(temp.dir, "Unity", { { "unity.nam", rigtest::gainModel(1.0f) } }) });
    block.prepare(48000.0, 128, 2);
    block.select(0);
    Host host { block };
    host.buffer.setSize(2, 128);
    ASSERT_TRUE(host.until([&] { return block.loadedName(0) == "unity.nam"; }));

    // Input trim and output level, each taken to its steady gain.
    struct Level
    {
        float trim, db, gain;
    };
    for (const Level& l : { Level { 1.0f, 0.0f, 1.0f }, Level { 0.5f, 0.0f, 0.5f }, Level { 1.0f, -6.0206f, 0.5f },
                            Level { 2.0f, -6.0206f, 1.0f }, Level { 1.0f, -100.0f, 0.0f } })
    {
        block.setInputGain(l.trim);
        block.setLevelDb(l.db);
        ASSERT_TRUE(host.until([] { return true; }, 60));
        EXPECT_NEAR(host.buffer.getSample(0, 127), 0.25f * l.gain, 1e-4f) << l.trim << " " << l.db;
    }
    block.setInputGain(1.0f);
    block.setLevelDb(0.0f);

    // Blocks shorter than, equal to and longer than the prepared size.
    const int published = block.envelopeHistory().published.load();
    const int filled = block.envelopeHistory().filled;
    for (const int n : { 64, 128, 300 })
    {
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, 0.001f * static_cast<float>(i));
        QV_EXPECT_REALTIME_SAFE(block.process(buffer));
        std::vector<float> dry(static_cast<size_t>(n)), wet(static_cast<size_t>(n));
        ASSERT_TRUE(block.readRecent(dry.data(), wet.data(), n));
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(dry[static_cast<size_t>(i)], 0.001f * static_cast<float>(i)) << n << " at " << i;
            ASSERT_EQ(wet[static_cast<size_t>(i)], buffer.getSample(0, i)) << n << " at " << i;
        }
    }
    EXPECT_EQ(block.envelopeHistory().published.load(), published + (filled + 64 + 128 + 300) / 240);

    // A missing device mutes: silence, and the buffer says so.
    block.selectByName("Gone", 0);
    juce::AudioBuffer<float> buffer(2, 128);
    for (int b = 0; b < 3; ++b)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 128);
        QV_EXPECT_REALTIME_SAFE(block.process(buffer));
    }
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getMagnitude(0, 128), 0.0f);
}

TEST(CapturedBlock, ProcessorControlsReachThePlayerOnceEach)
{
    TempFolder temp;
    const auto unity = rigtest::gainModel(1.0f);
    auto pack = rigPack(temp.dir, "Channels",
                        { { "a.nam", unity, { { "channel", "A" } }, 0.0 }, { "b.nam", unity, { { "channel", "B" } }, -6.0 } },
                        { rigtest::control("channel", { "A", "B" }) });
    corvanel::rigplayer::ToneControl bass;
    bass.name = "bass";
    bass.sweep = 10;
    bass.reference = "5";
    pack.rig.stages[0].tones.push_back(bass);
    CapturedBlock block({ pack });
    block.prepare(48000.0, 256, 2);
    block.select(0);
    Host host { block };
    ASSERT_TRUE(host.until([&] { return block.loadedName(0) == "a.nam"; }));
    EXPECT_EQ(block.slotGain(0), 1.0f);

    block.applySelection(0, 5); // clamped to the last choice
    EXPECT_EQ(block.rigPlayer().currentChoices().at("channel"), "B");
    const auto playing = [&] {
        const int slot = block.rigPlayer().selectedCapture(0) == 1 ? 0 : 1;
        return block.loadedName(slot) == "b.nam" && block.slotGain(slot) == std::pow(10.0f, -6.0f / 20.0f);
    };
    ASSERT_TRUE(host.until(playing));

    block.applyControl(0, 0.3f);
    EXPECT_EQ(block.rigPlayer().currentToneChoices().at("bass"), "3");
    // The same value again is not applied: a control moved meanwhile keeps its place.
    block.rigPlayer().setControl("bass", 7.0);
    block.applyControl(0, 0.3f);
    EXPECT_EQ(block.rigPlayer().currentToneChoices().at("bass"), "7");
    block.applySelection(0, 1);
    block.applyControl(3, 0.5f); // the rig has one tone control
    EXPECT_EQ(block.rigPlayer().currentChoices().at("channel"), "B");

    // After a device change every cached value is applied again.
    block.select(0);
    block.applyControl(0, 0.3f);
    EXPECT_EQ(block.rigPlayer().currentToneChoices().at("bass"), "3");
}

// A device change heard as a player would: the first capture of the new device loads in the pump
// that follows (the pool is held, so nothing may wait for it) and comes in over the switch fade;
// the old one is cut to silence, never beyond its own level, and nothing is lost.
TEST(CapturedBlock, ANewDeviceIsHeardWithinTheSwitchFade)
{
    TempFolder temp;
    juce::ThreadPool pool(1);
    CapturedBlock block({ rigPack(temp.dir, "Loud", { { "loud.nam", rigtest::gainModel(1.0f) } }),
                          rigPack(temp.dir, "Soft", { { "soft.nam", rigtest::gainModel(0.5f) } }) });
    block.setFirstLoadAtOnce(true);
    constexpr int n = 256;
    block.prepare(48000.0, n, 2);
    Blocker blocker(pool);
    Host host { block, &pool };
    host.buffer.setSize(2, n);

    block.select(0);
    host.tick();
    EXPECT_EQ(block.loadedName(0), "loud.nam") << "loaded in the first pump, not on the pool";
    for (int i = 0; i < 20; ++i)
        host.tick();
    EXPECT_NEAR(host.buffer.getSample(0, n - 1), 0.25f, 1e-4f);

    block.select(1);
    std::vector<float> heard;
    float last = host.buffer.getSample(0, n - 1), largestJump = 0.0f;
    for (int b = 0; b < 12; ++b)
    {
        host.tick();
        for (int i = 0; i < n; ++i)
        {
            const float y = host.buffer.getSample(0, i);
            ASSERT_TRUE(std::isfinite(y));
            largestJump = std::max(largestJump, std::abs(y - last));
            last = y;
            heard.push_back(y);
        }
    }
    EXPECT_EQ(block.loadedName(0), "soft.nam");
    size_t full = heard.size();
    while (full > 0 && std::abs(heard[full - 1] - 0.125f) < 1e-3f)
        --full;
    // The fade itself, the block cut at the change, and the block in which the model warms up.
    EXPECT_LE(full, size_t(720 + 2 * n)) << "samples from the change to the new device at full level";
    EXPECT_GT(full, size_t(600)) << "it fades in, it does not jump";
    EXPECT_LE(largestJump, 0.25f + 1e-4f);
    blocker.release.store(true);
    pool.removeAllJobs(true, 5000);
}

// The new device's first capture is late (its load waits on a busy pool): the old device plays
// on meanwhile instead of leaving silence, for a tenth of a second at most, and leaves over the
// fade once the new one is heard or the wait runs out.
TEST(CapturedBlock, TheOldDevicePlaysOnUntilTheNewOneIsHeard)
{
    TempFolder temp;
    juce::ThreadPool pool(1);
    CapturedBlock block({ rigPack(temp.dir, "Loud", { { "loud.nam", rigtest::gainModel(1.0f) } }),
                          rigPack(temp.dir, "Soft", { { "soft.nam", rigtest::gainModel(0.5f) } }) });
    constexpr int n = 256;
    block.prepare(48000.0, n, 2);
    Host host { block, &pool };
    host.buffer.setSize(2, n);
    // The audio side of the hold and the crossfade is real-time safe.
    const auto play = [&](int blocks) {
        std::vector<float> heard;
        heard.reserve(static_cast<size_t>(blocks * n));
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(host.buffer.getWritePointer(c), host.input, n);
            QV_EXPECT_REALTIME_SAFE(block.process(host.buffer));
            block.serveLoads(&pool);
            while (juce::dispatchNextMessageOnSystemQueue(true))
            {
            }
            for (int i = 0; i < n; ++i)
                heard.push_back(host.buffer.getSample(0, i));
        }
        return heard;
    };

    for (const bool loadArrives : { true, false })
    {
        SCOPED_TRACE(loadArrives ? "the load arrives" : "the load never arrives");
        block.setFirstLoadAtOnce(true);
        block.select(0);
        play(20);
        ASSERT_EQ(block.loadedName(0), "loud.nam");
        ASSERT_NEAR(host.buffer.getSample(0, n - 1), 0.25f, 1e-4f);

        block.setFirstLoadAtOnce(false);
        auto blocker = std::make_unique<Blocker>(pool);
        block.select(1);
        const auto waiting = play(10); // 53 ms
        EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](float y) { return std::abs(y - 0.25f) < 1e-3f; }))
            << "the old device holds while the new one loads";
        if (loadArrives)
        {
            blocker->release.store(true);
            ASSERT_TRUE(host.until([&] { return block.loadedName(0) == "soft.nam"; }));
            const auto after = play(8);
            float lowest = 1.0f;
            for (float y : after)
                lowest = std::min(lowest, y);
            EXPECT_GT(lowest, 0.1f) << "the two cross over, with no gap between them";
            EXPECT_NEAR(after.back(), 0.125f, 1e-3f);
        }
        else
        {
            const auto rest = play(20);
            EXPECT_LT(std::abs(rest.back()), 1e-6f) << "a load that never comes ends the hold";
            blocker->release.store(true);
        }
        pool.removeAllJobs(true, 5000);
    }
}
